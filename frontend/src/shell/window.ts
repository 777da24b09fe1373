// The page's own window.
import { currentWindowLabel, invoke } from "./core";

export type AppWindow = { label: string; setTitle(title: string): Promise<void> };

export function getCurrentWindow(): AppWindow {
  const label = currentWindowLabel();
  return {
    label,
    async setTitle(title: string) {
      await invoke("plugin:window|set_title", { label, value: title });
    },
  };
}

type WindowGlobals = {
  __QM_WINDOW__?: { reloadedAfterFault?: boolean };
  __QM_BEFORE_CLOSE__?: () => Promise<void>;
};

/** True when the window loaded this page again because the page's process had died. */
export function reloadedAfterFault(): boolean {
  if (typeof window === "undefined") return false;
  return (window as unknown as WindowGlobals).__QM_WINDOW__?.reloadedAfterFault === true;
}

/** What the window runs, and waits a moment for, when it is asked to close. */
export function beforeWindowCloses(work: () => Promise<void>): void {
  if (typeof window === "undefined") return;
  (window as unknown as WindowGlobals).__QM_BEFORE_CLOSE__ = work;
}
