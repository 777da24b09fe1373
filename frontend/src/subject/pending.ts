// Subject work that a control has started for a photo before it changes the
// photo's settings, so that the develop view can say the work is under way
// although the settings do not ask for it yet.

import { useSyncExternalStore } from "react";

export type WorkKind = "finding" | "cutting";

const running = new Map<string, number>();
const listeners = new Set<() => void>();

const slot = (path: string, kind: WorkKind) => kind + "|" + path;

function changed(): void {
  for (const l of listeners) l();
}

/** Marks work of this kind as running for the photo until the returned function is called (once). */
export function holdWork(path: string, kind: WorkKind): () => void {
  const key = slot(path, kind);
  running.set(key, (running.get(key) ?? 0) + 1);
  changed();
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    const n = (running.get(key) ?? 1) - 1;
    if (n > 0) running.set(key, n);
    else running.delete(key);
    changed();
  };
}

export function workRunning(path: string, kind: WorkKind): boolean {
  return running.has(slot(path, kind));
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useWorkRunning(path: string, kind: WorkKind): boolean {
  return useSyncExternalStore(
    subscribe,
    () => workRunning(path, kind),
    () => false,
  );
}
