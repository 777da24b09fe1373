// The product's fixed information and two small services other modules use:
// the platform name and a safe way to open an outside link.

import { ANDROID, IN_APP, invokeCommand, openLink } from "../backend";
import { APP_NAME, DOWNLOAD_SERVER } from "../base";

export { PRODUCT, VERSION } from "../base";
export const APP = APP_NAME;

const DEFAULT_UPDATE_SERVER = DOWNLOAD_SERVER;

/**
 * The download server the update check asks, an HTTPS origin. A build may set
 * VITE_QM_UPDATE_SERVER; anything but an https origin keeps the default, so the
 * check never talks to a server in the clear.
 */
export const UPDATE_SERVER: string = httpsOrigin(import.meta.env?.VITE_QM_UPDATE_SERVER) ?? DEFAULT_UPDATE_SERVER;

export function httpsOrigin(text: unknown): string | null {
  if (typeof text !== "string" || text === "") return null;
  try {
    const url = new URL(text);
    return url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

/** The platform name sent with the update check; tested in this order because an Android agent also names Linux. */
export function platform(userAgent: string = typeof navigator !== "undefined" ? navigator.userAgent : ""): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("android")) return "android";
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ipod")) return "ios";
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac OS X")) return "macos";
  if (userAgent.includes("Linux") || userAgent.includes("CrOS")) return "linux";
  return "web";
}

/** Whether a link may leave the page at all: https and mail links only. */
export function isOpenable(url: unknown): url is string {
  return typeof url === "string" && /^(https:|mailto:)/i.test(url);
}

function openWindow(url: string): void {
  try {
    window.open(url, "_blank", "noopener,noreferrer");
  } catch {
    // Nothing more can be done for this link.
  }
}

/** Opens an https or mailto link outside the page; every other link is ignored and nothing is ever reported. */
export function openExternal(url: string): void {
  if (!isOpenable(url)) return;
  if (ANDROID) {
    openLink(url).catch(() => undefined);
  } else if (IN_APP) {
    // The backend's rule is stricter than this one; what it refuses still opens in a fresh browsing context.
    invokeCommand("open_url", { url }).catch(() => openWindow(url));
  } else {
    openWindow(url);
  }
}
