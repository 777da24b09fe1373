// Reads the import graph of the front end's sources and checks it against a
// table of folder ranks: folders import only from lower ranks, and only
// through the face each folder chooses (its index, or file by file when it has
// none).

/** Sources keyed by their path under the source root, "/"-separated ("develop/settings.ts"). */
export type Sources = Record<string, string>;

export interface ImportEdge {
  /** Importing file, as keyed in the sources. */
  from: string;
  /** Imported file, same form. */
  to: string;
}

export interface GraphReport {
  files: string[];
  /** One edge per importing and imported file pair. */
  edges: ImportEdge[];
  /** Cross-folder imports from a folder to one of equal or higher rank, or to a folder missing from the table. */
  upward: ImportEdge[];
  /** Cross-folder imports that reach past a folder's index into an inner file. */
  inner: ImportEdge[];
  /** Groups of folders that import each other in a cycle (strongly connected, two or more). */
  folderCycles: string[][];
  /** Groups of files that import each other in a cycle. */
  fileCycles: string[][];
}

const TEST = /\.test\.(ts|tsx)$/;

/** The non-test TypeScript sources among files, sorted. */
export function nonTestSources(files: Sources): Sources {
  const out: Sources = {};
  for (const path of Object.keys(files).sort()) {
    if (/\.(ts|tsx)$/.test(path) && !TEST.test(path) && !path.endsWith(".d.ts")) out[path] = files[path];
  }
  return out;
}

/** The module specifiers of a file's static imports, re-exports and dynamic imports. */
export function specifiers(text: string): string[] {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const out: string[] = [];
  const patterns = [
    /\b(?:import|export)\s[^'";]*?\sfrom\s*["']([^"']+)["']/g,
    /\bimport\s*["']([^"']+)["']/g,
    /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const re of patterns) for (const m of code.matchAll(re)) out.push(m[1]);
  return out;
}

function normalise(path: string): string {
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "..") out.pop();
    else if (part !== "." && part !== "") out.push(part);
  }
  return out.join("/");
}

function resolveFile(files: Sources, fromFile: string, spec: string): string | undefined {
  const dir = fromFile.includes("/") ? fromFile.slice(0, fromFile.lastIndexOf("/")) : "";
  const base = normalise(`${dir}/${spec}`);
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((c) => c in files);
}

/** The folder a file belongs to; files at the root belong to "". */
export function folderOf(file: string): string {
  const i = file.indexOf("/");
  return i < 0 ? "" : file.slice(0, i);
}

function stronglyConnected(nodes: string[], next: Map<string, Set<string>>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  const visit = (v: string): void => {
    index.set(v, counter);
    low.set(v, counter);
    counter++;
    stack.push(v);
    onStack.add(v);
    for (const w of next.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1) groups.push(group.sort());
    }
  };
  for (const n of nodes) if (!index.has(n)) visit(n);
  return groups;
}

/**
 * Reads the graph of sources and checks it against ranks (folder → rank; a
 * higher rank may import a lower one). Folders in indexless are imported file
 * by file; every other folder with an index.ts is imported only through it.
 */
export function readGraph(sources: Sources, ranks: Record<string, number>, indexless: readonly string[] = []): GraphReport {
  const all = nonTestSources(sources);
  const files = Object.keys(all);
  const edges: ImportEdge[] = [];
  const seen = new Set<string>();
  for (const from of files) {
    for (const spec of specifiers(all[from])) {
      if (!spec.startsWith(".")) continue;
      const to = resolveFile(all, from, spec);
      if (to === undefined || seen.has(`${from} ${to}`)) continue;
      seen.add(`${from} ${to}`);
      edges.push({ from, to });
    }
  }
  const hasIndex = new Set(files.filter((f) => /^[^/]+\/index\.tsx?$/.test(f)).map(folderOf));
  const upward: ImportEdge[] = [];
  const inner: ImportEdge[] = [];
  const folderNext = new Map<string, Set<string>>();
  const fileNext = new Map<string, Set<string>>();
  for (const e of edges) {
    if (!fileNext.has(e.from)) fileNext.set(e.from, new Set());
    fileNext.get(e.from)!.add(e.to);
    const a = folderOf(e.from);
    const b = folderOf(e.to);
    if (a === b) continue;
    if (!folderNext.has(a)) folderNext.set(a, new Set());
    folderNext.get(a)!.add(b);
    const ra = ranks[a];
    const rb = ranks[b];
    if (ra === undefined || rb === undefined || rb >= ra) upward.push(e);
    if (hasIndex.has(b) && !indexless.includes(b) && !/^[^/]+\/index\.tsx?$/.test(e.to)) inner.push(e);
  }
  const folders = [...new Set(files.map(folderOf))].sort();
  return {
    files,
    edges,
    upward,
    inner,
    folderCycles: stronglyConnected(folders, folderNext),
    fileCycles: stronglyConnected(files, fileNext),
  };
}
