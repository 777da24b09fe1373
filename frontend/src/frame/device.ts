import { ANDROID, IN_APP } from "../backend";

const userAgent = typeof navigator !== "undefined" ? navigator.userAgent : "";

/** A phone or tablet app: photos come in as files, there is no folder to pick. */
export const IS_MOBILE: boolean =
  IN_APP &&
  (ANDROID ||
    /iPhone|iPad|iPod/.test(userAgent) ||
    (userAgent.includes("Macintosh") && typeof navigator !== "undefined" && navigator.maxTouchPoints > 1));
