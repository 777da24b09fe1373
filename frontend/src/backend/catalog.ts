// Catalog, matte, model, link and export-file wrappers of the bridge.
// The shell's folder resolver and dialog modules are imported where first
// needed, so the page's start never waits for them.

import { ANDROID, IN_APP, answerBytes, filesPlugin, headerPath, invokeCommand, invokeCommandResponse } from "./bridge";
import { joinPath } from "./ids";

/** The catalog file's bytes as they stand (UTF-8 text, checked by the backend), or null while there is none. */
export async function loadCatalogBytes(): Promise<Uint8Array | null> {
  if (!IN_APP) return null;
  const answer = await invokeCommand("load_catalog", { bytes: true });
  return answer === null || answer === undefined ? null : answerBytes(answer);
}

/** A file's bytes as they arrive: how many there are (-1 when not told) and the pieces in order. */
export interface ArrivingBytes {
  length: number;
  chunks: ReadableStream<Uint8Array>;
}

/** The catalog asked for before the page set itself up, until `loadCatalogArriving` takes it. */
let askedEarly: Promise<ArrivingBytes | null> | null = null;

/**
 * Asks for the catalog's bytes at once, as the page starts, so that they are
 * on their way while the page sets itself up; the next `loadCatalogArriving`
 * takes this answer instead of asking again.
 */
export function askCatalogEarly(): void {
  if (!IN_APP || askedEarly !== null) return;
  askedEarly = askCatalog();
  // A failure belongs to whoever takes the answer.
  askedEarly.catch(() => undefined);
}

/**
 * The catalog file's bytes as they arrive, so a reader may start on the first
 * while the rest is on its way (a large catalog takes a while to come across);
 * null while there is none. The first call takes the answer asked for early,
 * if any; every later call asks again.
 */
export function loadCatalogArriving(): Promise<ArrivingBytes | null> {
  const early = askedEarly;
  askedEarly = null;
  return early ?? askCatalog();
}

async function askCatalog(): Promise<ArrivingBytes | null> {
  if (!IN_APP) return null;
  performance.mark("qm catalog asked");
  const response = await invokeCommandResponse("load_catalog", { bytes: true });
  performance.mark("qm catalog answered");
  // No catalog is answered as JSON null; the file itself as bytes.
  if ((response.headers.get("content-type") ?? "").startsWith("application/json")) {
    const answer: unknown = await response.json();
    return answer === null || answer === undefined ? null : whole(new TextEncoder().encode(String(answer)));
  }
  const told = Number(response.headers.get("content-length") ?? NaN);
  const length = Number.isSafeInteger(told) && told >= 0 ? told : -1;
  return response.body ? { length, chunks: response.body } : whole(new Uint8Array(await response.arrayBuffer()));
}

/** Bytes that are all there, as bytes arriving in one piece. */
function whole(bytes: Uint8Array): ArrivingBytes {
  return {
    length: bytes.length,
    chunks: new ReadableStream({
      start(c) {
        if (bytes.length > 0) c.enqueue(bytes);
        c.close();
      },
    }),
  };
}

export async function loadCatalog(): Promise<string | null> {
  const bytes = await loadCatalogBytes();
  return bytes === null ? null : new TextDecoder().decode(bytes);
}

/**
 * The document travels as the request's raw body, so the page never writes
 * the whole text out a second time as a JSON string.
 */
export async function saveCatalog(document: string | Blob): Promise<void> {
  if (!IN_APP) return;
  await invokeCommand("save_catalog", typeof document === "string" ? new Blob([document]) : document, {});
}

/** The catalog file and its backup, as the backend names them in the application-data folder. */
export type CatalogFile = "catalog.json" | "catalog.json.bak";

/** Where a file that could not be read is kept; numbered by the backend when the name is taken. */
const ASIDE_NAME: Record<CatalogFile, [stem: string, ext: string]> = {
  "catalog.json": ["catalog-unreadable", ".json"],
  "catalog.json.bak": ["catalog-backup-unreadable", ".json"],
};
/** How many earlier kept copies are compared before a new one is written. */
const KEPT_COPIES_LOOKED_AT = 20;

async function appDataPath(name: string): Promise<string> {
  return joinPath(await (await import("../shell/path")).appDataDir(), name);
}

async function readBytes(path: string): Promise<Uint8Array> {
  return answerBytes(await invokeCommand("read_file", { path }));
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The text of the catalog's backup, "catalog.json.bak": null when it cannot be
 * read (there is none, most often) and in the browser preview; rejects when
 * its bytes are not UTF-8 text, as the catalog itself does.
 */
export async function loadCatalogBackup(): Promise<string | null> {
  if (!IN_APP) return null;
  let bytes: Uint8Array;
  try {
    bytes = await readBytes(await appDataPath("catalog.json.bak"));
  } catch {
    return null;
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new Error("stream did not contain valid UTF-8");
  }
}

/**
 * Keeps the catalog file or its backup, which could not be read, under a free
 * name beside it ("catalog-unreadable.json", "catalog-backup-unreadable.json",
 * numbered when taken), so no save can destroy it. The same bytes kept at an
 * earlier start are not kept twice. Answers the path of the copy, or null in
 * the browser preview.
 */
export async function setAsideCatalog(file: CatalogFile = "catalog.json"): Promise<string | null> {
  if (!IN_APP) return null;
  const bytes = await readBytes(await appDataPath(file));
  const [stem, ext] = ASIDE_NAME[file];
  for (let n = 1; n <= KEPT_COPIES_LOOKED_AT; n++) {
    const path = await appDataPath(n === 1 ? stem + ext : `${stem}-${n}${ext}`);
    const kept = await readBytes(path).catch(() => null);
    if (kept === null) break;
    if (sameBytes(kept, bytes)) return path;
  }
  return invokeCommand("write_file", bytes, { "x-path": headerPath(await appDataPath(stem + ext)) });
}

/** Paths no photo uses any more; only the mobile build keeps copies to delete. */
export function forgetCopies(paths: string[]): void {
  if (!ANDROID || paths.length === 0) return;
  invokeCommand("forget_copies", { paths }).catch(() => undefined);
}

export async function matteGet(key: string): Promise<Uint8Array | null> {
  if (!IN_APP) return null;
  const bytes = answerBytes(await invokeCommand("matte_get", { key }));
  return bytes.length === 0 ? null : bytes;
}

export async function mattePut(key: string, bytes: Uint8Array): Promise<void> {
  if (!IN_APP) return;
  await invokeCommand("matte_put", bytes, { "x-key": key });
}

export async function modelBytes(name: string): Promise<Uint8Array> {
  if (IN_APP) return answerBytes(await invokeCommand("model_file", { name }));
  const res = await fetch("/models/" + encodeURIComponent(name));
  const type = res.headers.get("content-type") ?? "";
  if (!res.ok || type.includes("text/html")) throw new Error("The subject model is not available in this preview.");
  return new Uint8Array(await res.arrayBuffer());
}

export async function openLink(url: string): Promise<void> {
  await filesPlugin("open_link", { url });
}
