// The frame's key handler: one key-down listener on the window that turns the
// mapped key presses into store and workspace actions.

import { useEffect, useRef } from "react";
import * as store from "../store";
import { clearTool } from "../tools";
import { dialogOpen } from "../widgets";
import type { ToolState } from "../tools";
import { shortcutFor } from "./shortcuts";
import type { KeyAction, KeyContext, KeyDialog } from "./shortcuts";

/** The part of the develop workspace the keys change; the frame's `useWorkspace` result fits it. */
export interface KeyWorkspace {
  cropping: boolean;
  setCropping: (on: boolean) => void;
  before: boolean;
  setBefore: (on: boolean) => void;
  tool: ToolState;
  setTool: (tool: ToolState) => void;
}

/** What the frame hands the key handler. */
export interface KeyFrame {
  /** The frame's open dialog, or null; while it or any other dialog is open the keys do nothing. */
  dialog: string | null;
  openDialog: (dialog: KeyDialog) => void;
  workspace: KeyWorkspace;
}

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

export function runAction(action: KeyAction, frame: KeyFrame): void {
  const active = store.getState().activeId;
  const ws = frame.workspace;
  switch (action.kind) {
    case "undo":
      if (active !== null) store.undo(active);
      return;
    case "redo":
      if (active !== null) store.redo(active);
      return;
    case "copy":
      store.copySettings();
      return;
    case "selectAll":
      store.selectAll();
      return;
    case "virtualCopy":
      if (active !== null) store.virtualCopy(active);
      return;
    case "dialog":
      frame.openDialog(action.dialog);
      return;
    case "module":
      store.setModule(action.module);
      return;
    case "step":
      store.step(action.delta);
      return;
    case "rating":
      store.setRating(store.targets(), action.stars);
      return;
    case "label":
      store.setLabel(store.targets(), action.label);
      return;
    case "flag":
      store.setFlag(store.targets(), action.flag);
      return;
    case "before":
      ws.setBefore(!ws.before);
      return;
    case "crop":
      ws.setCropping(!ws.cropping);
      return;
    case "release":
      ws.setCropping(false);
      ws.setTool(clearTool(ws.tool));
      return;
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
