// The frame's key handler: one key-down listener on the window that runs the
// action record a key press maps to.

import { useEffect, useRef } from "react";
import * as store from "../store";
import { dialogOpen } from "../widgets";
import type { ActionRecord, KeyFrame } from "./actions";
import { keyHit } from "./shortcuts";
import type { KeyContext } from "./shortcuts";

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

/** Handles one key press against the frame as it is now; answers whether the key was the frame's. */
export function handleKey(e: KeyboardEvent, frame: KeyFrame): boolean {
  // Dialogs of other components (the cut-out dialog, the About box) count too.
  const hit = keyHit(e, keyContext(frame.dialog !== null || (typeof document !== "undefined" && dialogOpen(document))));
  if (hit === null) return false;
  e.preventDefault();
  if (hit !== "none") (hit.record as ActionRecord<unknown, KeyFrame>).perform(frame, hit.arg);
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
