// The page's part in the window's life: the window waits a moment for a
// pending catalog save when it is asked to close, and it tells the page when
// it had to load it again because the page's process died.
import { IN_APP } from "../backend";
import * as store from "../store";

export const FAULT_NOTICE = "The window had to reload after a fault; nothing was lost.";

/** Run once when the frame mounts, with the catalog load it started. */
export async function joinWindow(catalogLoaded: Promise<void>): Promise<void> {
  if (!IN_APP) return;
  let shell: typeof import("../shell/window");
  try {
    shell = await import("../shell/window");
  } catch {
    return; // without the module the window closes and reloads as it would for any page
  }
  shell.beforeWindowCloses(store.writePendingSave);
  if (!shell.reloadedAfterFault()) return;
  await catalogLoaded;
  // A message of the catalog's own says more than this one.
  if (store.getState().toast === null) store.toast(FAULT_NOTICE);
}
