// The develop view's on-photo tools: which tool overlay is on, the shown mask,
// the mattes and object sprites the renderer reads without waiting, and the
// labels shown while they are made.

import { useEffect, useRef, useState } from "react";
import type { ReactNode, RefObject } from "react";
import type { Rect, Renderer, DevelopSettings } from "../develop";
import { MaskHandles } from "./MaskHandles";
import { pickFromPhoto } from "./picker";
import { subjectsOf } from "../masks";
import type { Mask, PromptSet } from "../develop";
import { objectIdOf, activeObjects, ensureObjects, objectsReady } from "../objects";
import { ObjectHandles } from "./ObjectHandles";
import { errorText as messageOf } from "../base";
import * as store from "../store";
import type { Photo } from "../store";
import { FIND_FAILED, ensureMattes, mattesReady, useWorkRunning, TapOverlay } from "../subject";
import { BACKDROP_TOOL, type ToolState } from "../tools";

export const FINDING = "Finding the subject…";
export const CUTTING = "Cutting out the object…";
export { FIND_FAILED } from "../subject";

export interface ViewToolsInput {
  photo: Photo;
  current: DevelopSettings;
  cropping: boolean;
  before: boolean;
  tool: ToolState;
  setTool: (t: ToolState) => void;
  bump: () => void;
  rendererRef: RefObject<Renderer | null>;
  frame: Rect;
  onLive: (masks: Mask[] | null) => void;
}

export interface ViewTools {
  /** Index of the mask whose coverage is tinted, −1 for none. */
  shownMask: number;
  /** A tool overlay owns the pointer. */
  toolOn: boolean;
  overlays: ReactNode;
  label: string | null;
}


/** Which on-photo tool is on for these settings; before and cropping turn every tool off. */
export function toolsOn(current: DevelopSettings, tool: ToolState, cropping: boolean, before: boolean) {
  const open = !cropping && !before && tool.id !== null;
  const maskIndex = open ? (current.masks ?? []).findIndex((m) => m.id === tool.id) : -1;
  const mask = maskIndex >= 0;
  const backdrop = open && tool.id === BACKDROP_TOOL && current.backdrop?.on === true;
  const objectId = objectIdOf(tool);
  const object = open && objectId !== undefined && (current.objects ?? []).some((o) => o.id === objectId);
  return { mask, backdrop, object, shownMask: mask && tool.show ? maskIndex : -1 };
}

/** The history label of a new backdrop prompt set: its newest tap keeps (label 1) or removes (label 0). */
export function tapEditLabel(q: PromptSet): string {
  const pts = Array.isArray(q.points) ? q.points : [];
  return pts.length > 0 && pts[pts.length - 1] !== 0 ? "Keep in cut-out" : "Remove from cut-out";
}

/** The text of what the mattes depend on: a change of it asks for them again. */
export function matteWorkKey(current: DevelopSettings): string {
  return JSON.stringify(subjectsOf(current).map((q) => [q.auto, q.points]));
}

/** The text of what the object sprites depend on. */
export function objectWorkKey(current: DevelopSettings): string {
  return JSON.stringify((current.objects ?? []).map((o) => [o.on, o.src, o.q?.auto, o.q?.points]));
}

export function useViewTools(input: ViewToolsInput): ViewTools {
  const { photo, current, cropping, before, tool, setTool, bump, rendererRef, frame, onLive } = input;
  const [finding, setFinding] = useState(false);
  const [cutting, setCutting] = useState(false);
  // A tap on an automatic cut-out may run the encoder and the search before its matte is asked for.
  const [tapping, setTapping] = useState(false);
  const currentRef = useRef(current);
  currentRef.current = current;

  const matteKey = matteWorkKey(current);
  useEffect(() => {
    const settings = currentRef.current;
    if (mattesReady(photo.path, settings)) {
      setFinding(false);
      return;
    }
    let live = true;
    setFinding(true);
    ensureMattes(photo.path, settings).then(
      () => {
        if (live) bump();
      },
      (err) => {
        if (live) store.toast(FIND_FAILED + messageOf(err));
      },
    ).finally(() => {
      if (live) setFinding(false);
    });
    return () => {
      live = false;
    };
  }, [photo.path, matteKey, bump]);

  const objectKey = objectWorkKey(current);
  useEffect(() => {
    const settings = currentRef.current;
    if (activeObjects(settings).length === 0 || objectsReady(photo.path, settings)) {
      setCutting(false);
      return;
    }
    let live = true;
    setCutting(true);
    ensureObjects(photo.path, settings).then(
      () => {
        if (live) bump();
      },
      (err) => {
        if (live) store.toast(messageOf(err));
      },
    ).finally(() => {
      if (live) setCutting(false);
    });
    return () => {
      live = false;
    };
  }, [photo.path, objectKey, bump]);

  const on = toolsOn(current, tool, cropping, before);
  // Work a control started before changing the settings shows like the view's own.
  const findingFirst = useWorkRunning(photo.path, "finding");
  const cuttingFirst = useWorkRunning(photo.path, "cutting");
  const label = finding || findingFirst || tapping ? FINDING : cutting || cuttingFirst ? CUTTING : null;

  const onPick = (x: number, y: number) => {
    const r = rendererRef.current;
    if (!r || !r.hasSource) return;
    if (pickFromPhoto(photo, tool, r.sampleRef(current, x, y))) setTool({ ...tool, pick: false, show: true });
  };

  let overlays: ReactNode = null;
  if (on.mask) {
    overlays = (
      <MaskHandles
        photo={photo}
        settings={current}
        frame={frame}
        tool={tool}
        setTool={setTool}
        busy={finding}
        onLive={onLive}
        onPick={onPick}
      />
    );
  } else if (on.backdrop) {
    overlays = (
      <TapOverlay
        photo={photo}
        settings={current}
        frame={frame}
        q={current.backdrop}
        remove={tool.erase}
        busy={finding}
        onWorking={setTapping}
        onChange={(q) => store.edit(photo.id, { backdrop: { auto: q.auto, points: q.points } }, tapEditLabel(q))}
      />
    );
  } else if (on.object) {
    overlays = <ObjectHandles photo={photo} settings={current} frame={frame} tool={tool} setTool={setTool} />;
  }
  return { shownMask: on.shownMask, toolOn: on.mask || on.backdrop || on.object, overlays, label };
}
