// The About box: a small card built straight into the document, so any code can open it.

import { IN_APP } from "../backend";
import { MAKER } from "../base";
import { getVersion } from "../shell/app";
import { updateCard, updateNotice } from "../update";
import type { UpdateChecker } from "../update";

export interface AboutOptions {
  app?: string;
  version?: string;
  line?: string;
  /** The update checker whose status card the box shows; the page's own checker unless given. */
  updates?: UpdateChecker | null;
}

export function escapeMarkup(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

const CSS = `
.cv-about-back{position:fixed;inset:0;z-index:2147483000;background:rgba(1,20,36,.72);display:flex;align-items:center;justify-content:center;padding:16px;font:14px/1.45 Inter,system-ui,-apple-system,"Segoe UI",sans-serif}
.cv-about{background:#012B4A;color:#F6F9FC;border:1px solid rgba(226,194,124,.35);border-radius:16px;width:100%;max-width:560px;max-height:calc(100vh - 32px);overflow:auto;padding:22px 24px;box-shadow:0 20px 60px rgba(0,0,0,.5);box-sizing:border-box}
.cv-about h2{margin:0;font-size:20px;font-weight:700;color:#F6F9FC}
.cv-about h2 small{font-size:13px;font-weight:500;color:#E2C27C;margin-left:6px}
.cv-ab-ver{margin:4px 0 0;font-size:13px;color:#B4C7DA}
.cv-ab-co{margin:18px 0 0;font-size:12.5px;color:#D6E2EE}
.cv-ab-upd:not(:empty){margin-top:16px}
.cv-ab-foot{display:flex;justify-content:flex-end;margin-top:16px}
.cv-ab-foot button{background:#E2C27C;color:#011F36;border:0;border-radius:10px;padding:8px 18px;font:600 14px Inter,system-ui,sans-serif;cursor:pointer}
.cv-ab-foot button:focus-visible{outline:2px solid #F6F9FC;outline-offset:2px}
`;

async function shellVersion(): Promise<string> {
  if (!IN_APP) return "";
  try {
    return String(await getVersion());
  } catch {
    return "";
  }
}

export async function showAbout(options: AboutOptions = {}): Promise<void> {
  if (typeof document === "undefined" || document.querySelector(".cv-about-back")) return;
  const app = options.app ?? "";
  const line = options.line ?? "";
  const version = options.version ? options.version : await shellVersion();
  if (document.querySelector(".cv-about-back")) return;

  if (!document.getElementById("cv-about-css")) {
    const style = document.createElement("style");
    style.id = "cv-about-css";
    style.textContent = CSS;
    document.head.appendChild(style);
  }

  const back = document.createElement("div");
  back.className = "cv-about-back";
  const versionLine = [version, line].filter((t) => t !== "").join(" · ");
  back.innerHTML =
    `<div class="cv-about" role="dialog" aria-modal="true" aria-labelledby="cv-about-title">` +
    `<h2 id="cv-about-title">${escapeMarkup(app)}<small>${escapeMarkup(MAKER)}</small></h2>` +
    (versionLine ? `<p class="cv-ab-ver">${escapeMarkup("Version " + versionLine)}</p>` : "") +
    `<p class="cv-ab-co">${escapeMarkup("A product of " + MAKER)}</p>` +
    `<div class="cv-ab-upd"></div>` +
    `<div class="cv-ab-foot"><button type="button">Close</button></div>` +
    `</div>`;

  const before = document.activeElement as HTMLElement | null;
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.stopPropagation();
    e.preventDefault();
    close();
  };
  // The manual update check lives here: the card shows the checker's status and
  // its "Check for Updates" button (nothing in the browser preview, which has no checker).
  const removeCard = updateCard(back.querySelector<HTMLElement>(".cv-ab-upd"), options.updates !== undefined ? options.updates : updateNotice());
  function close() {
    removeCard();
    back.remove();
    document.removeEventListener("keydown", onKey, true);
    if (before && typeof before.focus === "function" && before.isConnected) before.focus();
  }
  back.addEventListener("click", (e) => {
    if (e.target === back) close();
  });
  const button = back.querySelector<HTMLButtonElement>(".cv-ab-foot button")!;
  button.addEventListener("click", close);
  document.addEventListener("keydown", onKey, true);
  document.body.appendChild(back);
  button.focus();
}
