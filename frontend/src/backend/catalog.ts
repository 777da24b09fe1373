// Catalog, matte, model, link and export-file wrappers of the bridge.
// The shell's folder resolver and dialog modules are imported where first
// needed, so the page's start never waits for them.

import { ANDROID, IN_APP, answerBytes, filesPlugin, headerPath, invokeCommand } from "./bridge";
import { joinPath } from "./ids";

/** The catalog file's bytes as they stand (UTF-8 text, checked by the backend), or null while there is none. */
export async function loadCatalogBytes(): Promise<Uint8Array | null> {
  if (!IN_APP) return null;
  const answer = await invokeCommand("load_catalog", { bytes: true });
  return answer === null || answer === undefined ? null : answerBytes(answer);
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

/**
 * Keeps a catalog file that could not be read under a free name beside it
 * ("catalog-unreadable.json", numbered when taken), so the next save cannot
 * destroy it. Answers the path written, or null in the browser preview.
 */
export async function setAsideCatalog(): Promise<string | null> {
  if (!IN_APP) return null;
  const dir = await (await import("../shell/path")).appDataDir();
  const bytes = answerBytes(await invokeCommand("read_file", { path: joinPath(dir, "catalog.json") }));
  return invokeCommand("write_file", bytes, { "x-path": headerPath(joinPath(dir, "catalog-unreadable.json")) });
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
