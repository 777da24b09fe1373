/** A random id for photos, uploads and preview files. */
export function newId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return String(Date.now()) + Math.random().toString(16).slice(2);
}

/** `dir` and `name` joined with the separator the folder already uses. */
export function joinPath(dir: string, name: string): string {
  if (dir.endsWith("/") || dir.endsWith("\\")) return dir + name;
  return dir + (dir.includes("\\") ? "\\" : "/") + name;
}
