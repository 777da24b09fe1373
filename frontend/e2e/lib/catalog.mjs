// The catalog file of a served app as a test reads it. The page saves a burst
// of changes a moment after its last one, and later still on a busy machine,
// so a test waits for the file to hold what it expects, or for the page's own
// save delay to run out, never for a guessed time.
import { readFileSync } from "node:fs";
import { join } from "node:path";

const POLL_MS = 100;

/** The catalog file of an app started by startServe or openApp. */
export const catalogFile = (app) => join(app.dataDir, "catalog.json");

/** The file's text, or null while there is none. */
function readText(file) {
  try {
    return readFileSync(file, "utf8");
  } catch (err) {
    if (err.code === "ENOENT") return null;
    throw err;
  }
}

function parsed(text) {
  try {
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * Polls the catalog file of `app` until `ready(catalog, text)` holds for it
 * (the document parsed, or null while there is none or it is no JSON, and its
 * text), then answers the catalog. Fails, quoting the file's start, once
 * `timeout` ms have gone by without it.
 */
export async function savedCatalog(app, ready, { timeout = 30_000, what = "what the test expects" } = {}) {
  const file = catalogFile(app);
  const until = Date.now() + timeout;
  for (;;) {
    const text = readText(file);
    const catalog = parsed(text);
    if (await ready(catalog, text)) return catalog;
    if (Date.now() > until) {
      const shown = text === null ? "no file" : text.length > 300 ? text.slice(0, 300) + "…" : text;
      throw new Error(`the catalog file did not come to hold ${what} within ${timeout} ms; it holds: ${shown}`);
    }
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}

/**
 * Waits until the catalog file holds exactly the document the page would save
 * now, that is until the page's changes so far have been saved, and answers it.
 * `run` is what openApp answers.
 */
export function catalogSaved({ page, app }, options = {}) {
  return savedCatalog(app, async (_, text) => text === (await page.evaluate(() => window.__quillmere.store.catalogText())), {
    what: "what the page holds",
    ...options,
  });
}

/**
 * Counts the catalog saves the page starts, from its next load on (call before
 * a goto or reload). Answers count(), how many it has started so far.
 */
export async function countSaves(page) {
  await page.addInitScript(() => {
    const fetch = window.fetch;
    window.__qmSavesStarted = 0;
    window.fetch = function (input, init) {
      if (String(input instanceof Request ? input.url : input).endsWith("/ipc/save_catalog")) window.__qmSavesStarted++;
      return fetch.call(this, input, init);
    };
  });
  return { count: () => page.evaluate(() => window.__qmSavesStarted) };
}

/**
 * Resolves once the page's save delay has run out on the page's own clock, so
 * a save the page scheduled before the call (a timer due earlier) has started.
 */
export function saveDelayPassed(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, window.__quillmere.store.SAVE_DELAY_MS + 50)));
}
