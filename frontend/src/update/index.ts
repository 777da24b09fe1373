// Product information, the daily update check and its notice.
//
// The frame starts the check once when it mounts (it does nothing outside the
// installed app), by adding to App's mount effect in frontend/src/frame/App.tsx:
//
//   import { startUpdateCheck } from "../update";
//   startUpdateCheck();
//
// The About box (frame/about.ts) shows the status card with its "Check for
// Updates" button; the card can be put in any element:
//   updateCard(element, updateNotice())  // answers its remover

import { IN_APP } from "../backend";
import { createUpdateChecker } from "./check";
import type { UpdateChecker } from "./types";

export { APP, PRODUCT, UPDATE_SERVER, VERSION, isOpenable, openExternal, platform } from "./appinfo";
export { createUpdateChecker } from "./check";
export type { CheckerOptions, CheckStorage, StatusListener, UpdateChecker, UpdateInfo, UpdateQuery } from "./types";
export { updateCard } from "./notice";

let pageChecker: UpdateChecker | null = null;

/** Starts the page's one checker (made on the first call) and answers it; null in the browser preview. */
export function startUpdateCheck(): UpdateChecker | null {
  if (!IN_APP) return null;
  if (!pageChecker) {
    // The product information, this page's platform, openExternal and the download server.
    pageChecker = createUpdateChecker();
  }
  pageChecker.start();
  return pageChecker;
}

/** The page's checker, or null before startUpdateCheck made one. */
export function updateNotice(): UpdateChecker | null {
  return pageChecker;
}
