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
  __QM_BEFORE_CLOSE__?: () => Promise<void>;
};

/** What the window runs, and waits a moment for, when it is asked to close. */
export function beforeWindowCloses(work: () => Promise<void>): void {
  if (typeof window === "undefined") return;
  (window as unknown as WindowGlobals).__QM_BEFORE_CLOSE__ = work;
}
