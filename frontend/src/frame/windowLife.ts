// The page's part in the window's life: the window waits a moment for a
// pending catalog save when it is asked to close.
import { IN_APP } from "../backend";
import * as store from "../store";

/** Run once when the frame mounts, with the catalog load it started. */
export async function joinWindow(_catalogLoaded: Promise<void>): Promise<void> {
  if (!IN_APP) return;
  let shell: typeof import("../shell/window");
  try {
    shell = await import("../shell/window");
  } catch {
    return; // without the module the window closes as it would for any page
  }
  shell.beforeWindowCloses(store.writePendingSave);
}
