import { describe, expect, it } from "vitest";
import { readGraph } from "./testing/moduleGraph";
import type { ImportEdge } from "./testing/moduleGraph";

// The front end's layers, lowest first: a folder imports only from folders of
// a lower rank, and only through their index.ts unless it is listed in
// FILE_BY_FILE. docs/architecture.md draws the same table; keep them together.
const LAYERS: readonly (readonly string[])[] = [
  ["base"], // error texts, the product's name and maker
  ["shell"], // platform calls (IPC, paths, dialogs, window)
  ["tools"], // the on-photo tool state
  ["widgets"], // generic React widgets that know no app type
  ["develop"], // the engine: settings, curve, geometry, renderer
  ["masks"], // mask model, handles arithmetic, rasters, the matte store
  ["backend"], // commands, pictures, exports, catalog file reads and writes
  ["store"], // photos, the catalog state, persistence, history, importing
  ["subject"], // the models engine, prompts, mattes, taps and their small controls
  ["objects"], // added objects: placement, caches, edits, sprites
  ["export"], // thumbnails and exports, the export run and dialog
  ["library"], // grid, filters, details, folders, photo thumbnails
  ["presets"], // presets, snapshots, history lists, filmstrip
  ["panel"], // develop, masks, objects panels and the object dialogs
  ["view"], // the develop view and its on-photo overlays
  ["keys"], // keyboard shortcuts and their dialog
  ["update"], // the update check and notice
  ["frame"], // the App and its parts
  [""], // main.tsx
  ["testing"], // test support, imported by tests only
];

/** Folders with no index: other folders import their files one by one. */
const FILE_BY_FILE = ["shell", "frame", "testing"];

const RANKS: Record<string, number> = Object.fromEntries(LAYERS.flatMap((names, rank) => names.map((n) => [n, rank])));

const glob = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx"], { query: "?raw", import: "default", eager: true });
const SOURCES = Object.fromEntries(Object.entries(glob).map(([path, text]) => [path.replace(/^\.\//, ""), text]));

const line = (e: ImportEdge): string => `${e.from} -> ${e.to}`;

describe("module graph", () => {
  const all = readGraph(SOURCES, RANKS, FILE_BY_FILE);

  it("reads the real sources", () => {
    expect(all.files).toContain("develop/settings.ts");
    expect(all.files).toContain("main.tsx");
    expect(all.files.some((f) => f.endsWith(".test.ts"))).toBe(false);
    expect(all.edges.length).toBeGreaterThan(200);
  });

  it("gives every folder a rank", () => {
    const folders = [...new Set(all.files.map((f) => (f.includes("/") ? f.slice(0, f.indexOf("/")) : "")))];
    expect(folders.filter((f) => RANKS[f] === undefined)).toEqual([]);
  });

  it("has no import from a folder into one of the same or a higher rank", () => {
    expect(all.upward.map(line)).toEqual([]);
  });

  it("reaches other folders only through their index", () => {
    expect(all.inner.map(line)).toEqual([]);
  });

  it("has no cycle between folders or between files", () => {
    expect(all.folderCycles).toEqual([]);
    expect(all.fileCycles).toEqual([]);
  });

});

describe("graph reader", () => {
  const ranks = { low: 0, mid: 1, high: 2 };
  it.each([
    ["an upward import", { "low/a.ts": 'import { b } from "../high/b";', "high/b.ts": "", "high/index.ts": 'export * from "./b";' }, "upward", 1],
    ["an import past the index", { "high/a.ts": 'import { b } from "../low/b";', "low/b.ts": "", "low/index.ts": 'export * from "./b";' }, "inner", 1],
    ["a dynamic import past the index", { "high/a.ts": 'const m = await import("../low/b");', "low/b.ts": "", "low/index.ts": "" }, "inner", 1],
    ["a re-export past the index", { "high/a.ts": 'export type { B } from "../low/b";', "low/b.ts": "", "low/index.ts": "" }, "inner", 1],
    ["an import through the index", { "high/a.ts": 'import { b } from "../low";', "low/b.ts": "", "low/index.ts": "" }, "inner", 0],
    ["a commented-out import", { "high/a.ts": '// import { b } from "../low/b";', "low/b.ts": "", "low/index.ts": "" }, "inner", 0],
    ["an import of a folder unknown to the table", { "high/a.ts": 'import "../odd/x";', "odd/x.ts": "" }, "upward", 1],
    ["a test file's import", { "high/a.test.ts": 'import { b } from "../low/b";', "low/b.ts": "", "low/index.ts": "" }, "inner", 0],
  ] as const)("counts %s", (_name, files, kind, count) => {
    expect(readGraph(files, ranks)[kind]).toHaveLength(count);
  });

  it("finds cycles between folders and between files", () => {
    const g = readGraph(
      {
        "low/a.ts": 'import "./b";',
        "low/b.ts": 'import "./a"; import "../mid";',
        "mid/index.ts": 'import "../low/a";',
      },
      ranks,
      ["low"],
    );
    expect(g.folderCycles).toEqual([["low", "mid"]]);
    expect(g.fileCycles).toEqual([["low/a.ts", "low/b.ts", "mid/index.ts"]]);
  });

  it("takes a folder without an index file by file", () => {
    expect(readGraph({ "high/a.ts": 'import "../low/b";', "low/b.ts": "" }, ranks).inner).toEqual([]);
  });
});
