// The update notice bar and the small status card, built straight into the
// document with their own style sheet so they work whatever the page draws.
// Server texts only ever go in as text nodes.

import type { UpdateChecker, UpdateInfo } from "./types";

export const STYLE_ID = "cvu-css";

const FONT = 'Inter,system-ui,-apple-system,"Segoe UI",Roboto,sans-serif';

export const CSS = `
.cvu-bar{position:fixed;left:50%;transform:translateX(-50%);bottom:calc(16px + env(safe-area-inset-bottom,0px));z-index:2147482000;width:min(640px,calc(100vw - 32px));box-sizing:border-box;background:#013F6A;color:#F6F9FC;border:1px solid rgba(226,194,124,.45);border-radius:14px;padding:14px 16px;box-shadow:0 12px 40px rgba(0,0,0,.45);font:14px/1.45 ${FONT};display:flex;flex-wrap:wrap;align-items:center;gap:10px 16px}
.cvu-text{flex:1 1 260px;min-width:0}
.cvu-bar .cvu-text strong{display:block;color:#E2C27C;font-weight:700;font-size:14.5px}
.cvu-bar .cvu-text p{margin:4px 0 0;color:#D6E2EE;font-size:13px;white-space:pre-line;overflow-wrap:anywhere;word-break:break-word}
.cvu-bar .cvu-text p.cvu-note{color:#F3E6C4}
.cvu-acts{display:flex;gap:8px;flex:none}
.cvu-btn{border-radius:10px;padding:8px 16px;font:600 13.5px ${FONT};border:1px solid #E2C27C;cursor:pointer}
.cvu-go{background:#E2C27C;color:#011F36}
.cvu-later{background:transparent;color:#E2C27C}
.cvu-btn:focus-visible{outline:2px solid #F6F9FC;outline-offset:2px}
.cvu-btn:disabled{opacity:.6;cursor:default}
.cvu-card{background:#012B4A;border:1px solid rgba(226,194,124,.22);border-radius:14px;padding:16px;color:#F6F9FC;display:flex;flex-wrap:wrap;align-items:center;gap:10px 16px;font-family:${FONT}}
.cvu-card .cvu-card-text{flex:1 1 220px;min-width:0}
.cvu-card h3{margin:0 0 4px;font-size:1.05rem}
.cvu-card p{margin:0;font-size:.9rem;color:#B4C7DA}
@media (max-width:480px){.cvu-bar .cvu-acts{flex-basis:100%}.cvu-bar .cvu-acts .cvu-btn{flex:1 1 0}}
`;

function addStyle(doc: Document): void {
  if (doc.getElementById(STYLE_ID) || !doc.head) return;
  const style = doc.createElement("style");
  style.id = STYLE_ID;
  style.textContent = CSS;
  doc.head.appendChild(style);
}

function button(doc: Document, label: string, classes: string, onClick: () => void): HTMLButtonElement {
  const b = doc.createElement("button");
  b.type = "button";
  b.className = classes;
  b.textContent = label;
  b.addEventListener("click", onClick);
  return b;
}

export interface NoticeOptions {
  app: string;
  openUrl: (url: string) => unknown;
}

/** Shows the bar for a newer version; answers a function that removes it, or null when the document has no body. */
export function showNotice(doc: Document, info: UpdateInfo, { app, openUrl }: NoticeOptions): (() => void) | null {
  if (!doc.body) return null;
  for (const old of Array.from(doc.querySelectorAll(".cvu-bar"))) old.remove();
  addStyle(doc);

  const body = info.notes.trim();
  const note = info.required
    ? info.requiredNote !== ""
      ? info.requiredNote
      : "This update is required: install " + app + " " + info.version + " to keep using " + app + "."
    : "";

  const bar = doc.createElement("div");
  bar.className = "cvu-bar";
  bar.setAttribute("role", info.required ? "alertdialog" : "status");
  bar.setAttribute("aria-live", "polite");
  const remove = () => bar.remove();

  const block = doc.createElement("div");
  block.className = "cvu-text";
  const title = doc.createElement("strong");
  title.textContent = app + " " + info.version + " is available";
  block.appendChild(title);
  if (body !== "") {
    const p = doc.createElement("p");
    p.textContent = body;
    block.appendChild(p);
  }
  if (note !== "") {
    const p = doc.createElement("p");
    p.className = "cvu-note";
    p.textContent = note;
    block.appendChild(p);
  }
  bar.appendChild(block);

  const acts = doc.createElement("div");
  acts.className = "cvu-acts";
  const url = info.url;
  if (url) {
    acts.appendChild(
      button(doc, "Download", "cvu-btn cvu-go", () => {
        try {
          const opened = openUrl(url);
          if (opened instanceof Promise) opened.catch(() => undefined);
        } catch {
          // The opener's failure leaves the notice as it is.
        }
        if (!info.required) remove();
      }),
    );
  }
  if (!info.required) acts.appendChild(button(doc, "Later", "cvu-btn cvu-later", remove));
  bar.appendChild(acts);

  doc.body.appendChild(bar);
  return remove;
}

/** Adds a card with the checker's status and a "Check for Updates" button; answers its remover. */
export function updateCard(
  container: HTMLElement | null | undefined,
  checker: UpdateChecker | null | undefined,
  { title = "Updates" }: { title?: string } = {},
): () => void {
  if (!container || !checker || !checker.enabled()) return () => undefined;
  const doc = container.ownerDocument;
  addStyle(doc);

  const card = doc.createElement("div");
  card.className = "cvu-card";
  const block = doc.createElement("div");
  block.className = "cvu-card-text";
  const heading = doc.createElement("h3");
  heading.textContent = title;
  const status = doc.createElement("p");
  status.textContent = checker.status();
  block.append(heading, status);

  const run = button(doc, "Check for Updates", "cvu-btn cvu-go", () => {
    run.disabled = true;
    checker.check(true).finally(() => {
      run.disabled = false;
    });
  });
  card.append(block, run);
  container.appendChild(card);

  const unsubscribe = checker.onStatus((text) => {
    status.textContent = text;
  });
  return () => {
    unsubscribe();
    card.remove();
  };
}
