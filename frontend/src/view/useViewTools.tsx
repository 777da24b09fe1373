// The develop view's on-photo tools: which tool overlay is on, the shown mask,
// the mattes and object sprites the renderer reads without waiting, and the
// labels shown while they are made.

import { useEffect, useRef, useState } from "react";
import type { ReactNode, RefObject } from "react";
import type { Rect } from "../develop/rect";
import type { Renderer } from "../develop/renderer";
import type { DevelopSettings } from "../develop/settings";
import { subjectsOf } from "../masks/rasters";
import type { Mask } from "../masks/types";
import { activeObjects, ensureObjects, objectsReady } from "../sprites";
import * as store from "../store";
import type { Photo } from "../store/types";
import { ensureMattes, mattesReady } from "../subject";
import { BACKDROP_TOOL, OBJECT_TOOL, type ToolState } from "../tools";

export const FINDING = "Finding the subject…";
export const CUTTING = "Cutting out the object…";
export const FIND_FAILED = "The subject could not be found: ";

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

function objectIdOfTool(tool: ToolState): string | null {
  return tool.id !== null && tool.id.startsWith(OBJECT_TOOL) ? tool.id.slice(OBJECT_TOOL.length) : null;
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

/** Which on-photo tool is on for these settings; before and cropping turn every tool off. */
export function toolsOn(current: DevelopSettings, tool: ToolState, cropping: boolean, before: boolean) {
  const open = !cropping && !before && tool.id !== null;
  const maskIndex = open ? (current.masks ?? []).findIndex((m) => m.id === tool.id) : -1;
  const mask = maskIndex >= 0;
  const backdrop = open && tool.id === BACKDROP_TOOL && current.backdrop?.on === true;
  const objectId = objectIdOfTool(tool);
  const object = open && objectId !== null && (current.objects ?? []).some((o) => o.id === objectId);
  return { mask, backdrop, object, shownMask: mask && tool.show ? maskIndex : -1 };
}

/** The text of what the mattes depend on: a change of it asks for them again. */
export function matteWorkKey(current: DevelopSettings): string {
  return JSON.stringify(subjectsOf(current).map((q) => [q.auto, q.points]));
}

/** The text of what the object sprites depend on. */
export function objectWorkKey(current: DevelopSettings): string {
  return JSON.stringify((current.objects ?? []).map((o) => [o.on, o.src, o.q?.auto, o.q?.points]));
}

export function useViewTools({ photo, current, cropping, before, tool, bump }: ViewToolsInput): ViewTools {
  const [finding, setFinding] = useState(false);
  const [cutting, setCutting] = useState(false);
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
  const label = finding ? FINDING : cutting ? CUTTING : null;
  return { shownMask: on.shownMask, toolOn: on.mask || on.backdrop || on.object, overlays: null, label };
}
