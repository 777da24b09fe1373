// The frame's key handler: one key-down listener on the window that runs the
// action record a key press maps to.

import { useEffect, useRef } from "react";
import * as store from "../store";
import { dialogOpen } from "../widgets";
import * as A from "./actions";
import type { KeyFrame } from "./actions";
import { shortcutFor } from "./shortcuts";
import type { KeyAction, KeyContext } from "./shortcuts";

export type { KeyFrame, KeyWorkspace } from "./actions";

export function keyContext(dialogOpen: boolean): KeyContext {
  const s = store.getState();
  return {
    module: s.module,
    activeId: s.activeId,
    selectedCount: s.selected.length,
    hasClipboard: s.clipboard !== null,
    targetCount: store.targets().length,
    dialogOpen,
  };
}

const DIALOG_ACTIONS = { paste: A.paste, sync: A.sync, export: A.exportPhotos, remove: A.remove } as const;

/** Runs the record a key press was mapped to. */
export function runAction(action: KeyAction, frame: KeyFrame): void {
  switch (action.kind) {
    case "undo":
      return A.undo.perform(frame);
    case "redo":
      return A.redo.perform(frame);
    case "copy":
      return A.copy.perform(frame);
    case "selectAll":
      return A.selectAll.perform(frame);
    case "virtualCopy":
      return A.virtualCopy.perform(frame);
    case "dialog":
      return DIALOG_ACTIONS[action.dialog].perform(frame);
    case "module":
      return (action.module === "library" ? A.library : A.develop).perform(frame);
    case "step":
      return A.step.perform(frame, action.delta);
    case "rating":
      return A.rating.perform(frame, action.stars);
    case "label":
      return A.colourLabel.perform(frame, action.label);
    case "flag":
      return A.flag.perform(frame, action.flag);
    case "before":
      return A.before.perform(frame);
    case "crop":
      return A.crop.perform(frame);
    case "release":
      return A.release.perform(frame);
    case "none":
      return;
  }
}

/** Handles one key press against the frame as it is now; answers whether the key was the frame's. */
export function handleKey(e: KeyboardEvent, frame: KeyFrame): boolean {
  // Dialogs of other components (the cut-out dialog, the About box) count too.
  const action = shortcutFor(e, keyContext(frame.dialog !== null || (typeof document !== "undefined" && dialogOpen(document))));
  if (action === null) return false;
  e.preventDefault();
  runAction(action, frame);
  return true;
}

/** Adds the key-down listener to a window; answers its remover. `current` is read at every key press. */
export function installShortcuts(target: Pick<Window, "addEventListener" | "removeEventListener">, current: () => KeyFrame): () => void {
  const onKey = (e: KeyboardEvent) => {
    handleKey(e, current());
  };
  target.addEventListener("keydown", onKey);
  return () => target.removeEventListener("keydown", onKey);
}

/** The frame's hook: the listener lives while the frame is mounted and is put back whenever the open dialog changes. */
export function useShortcuts(frame: KeyFrame): void {
  const latest = useRef(frame);
  latest.current = frame;
  useEffect(() => installShortcuts(window, () => latest.current), [frame.dialog]);
}
