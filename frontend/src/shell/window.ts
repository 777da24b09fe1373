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
