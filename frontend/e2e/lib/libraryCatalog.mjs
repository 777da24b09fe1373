// Large catalogs for the library's benchmark and its end-to-end tests: a
// catalog.json of `count` photos with the records a photographer's library
// holds (edits with masks and brush strokes, snapshots, keywords, ratings,
// flags, labels), written where a served app or the window reads it, and the
// photo files themselves as hard links to a few small pictures, so thumbnails
// have something to decode.
import { randomUUID } from "node:crypto";
import { linkSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import vm from "node:vm";
import { bundle, srcModule } from "./browser.mjs";

const CAMERAS = ["Canon EOS R6", "Canon EOS 5D Mark IV", "Panasonic DC-S5", "Nikon Z 6_2", "Fujifilm X-T4"];
const LENSES = ["RF24-105mm F4 L IS USM", "EF70-200mm f/2.8L IS III USM", "LUMIX S 20-60/F3.5-5.6", "NIKKOR Z 50mm f/1.8 S"];
const WORDS = (
  "harbour wedding bride groom family portrait landscape sunset beach mountain forest city street night " +
  "architecture bridge river winter summer autumn spring snow rain fog dog cat horse bird flower garden " +
  "market festival concert stage travel italy norway kyoto client-a client-b print select archive"
).split(" ");
const SHUTTERS = ["1/30", "1/60", "1/125", "1/250", "1/500", "1/1000", "1/4000", "0.5"];
const APERTURES = [1.8, 2.8, 4, 5.6, 8, 11];
const LABELS = ["", "", "", "red", "yellow", "green", "blue", "purple"];

/** A small deterministic random source, so every run measures the same catalog. */
function randomSource(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
    coord: () => Math.round(next() * 100000) / 100000,
  };
}

let engine;
/** The develop engine's record makers, taken from the front end itself so the records keep its key order. */
async function developRecords() {
  if (engine) return engine;
  const code = await bundle([`export { defaultSettings, zeroAdj } from ${srcModule("develop/index.ts")};`]);
  const sandbox = { globalThis: {} };
  vm.runInNewContext(`${code}\nglobalThis.QM = QM;`, sandbox);
  engine = sandbox.globalThis.QM;
  return engine;
}

function stroke(r) {
  const pts = [];
  let x = r.coord();
  let y = r.coord();
  for (let i = r.int(40, 160); i > 0; i--) {
    x = Math.min(1, Math.max(0, Math.round((x + (r.next() - 0.5) * 0.02) * 100000) / 100000));
    y = Math.min(1, Math.max(0, Math.round((y + (r.next() - 0.5) * 0.02) * 100000) / 100000));
    pts.push(x, y);
  }
  return { size: Math.round(r.next() * 0.1 * 10000) / 10000 + 0.01, feather: 0.6, flow: 1, erase: r.chance(0.15), pts };
}

function shape(r) {
  switch (r.int(0, 5)) {
    case 0:
      return { type: "linear", x0: r.coord(), y0: r.coord(), x1: r.coord(), y1: r.coord() };
    case 1:
      return { type: "radial", cx: r.coord(), cy: r.coord(), rx: r.coord() / 2, ry: r.coord() / 2, angle: r.int(-90, 90), feather: 0.5 };
    case 2:
      return { type: "luma", lo: 0.2, hi: r.coord(), feather: 0.4 };
    case 3:
      return { type: "subject", auto: r.chance(0.5), points: [r.coord(), r.coord(), 1, r.coord(), r.coord(), 0] };
    default:
      return { type: "brush", strokes: Array.from({ length: r.int(2, 6) }, () => stroke(r)) };
  }
}

function mask(r, zeroAdj, i) {
  const adj = zeroAdj();
  for (const k of Object.keys(adj)) if (r.chance(0.3)) adj[k] = k === "exposure" ? Math.round((r.next() - 0.5) * 200) / 100 : r.int(-60, 60);
  const parts = Array.from({ length: r.int(1, 3) }, (_, j) => ({ mode: j === 0 ? "add" : r.pick(["add", "subtract", "intersect"]), shape: shape(r) }));
  return { id: randomUUID(), name: "Mask " + (i + 1), on: true, invert: r.chance(0.2), amount: r.int(40, 100), parts, adj };
}

function edits(r, { defaultSettings, zeroAdj }) {
  const e = defaultSettings();
  if (!r.chance(0.7)) return e;
  for (const k of ["temp", "tint", "contrast", "highlights", "shadows", "whites", "blacks", "texture", "clarity", "dehaze", "vibrance", "saturation"]) {
    if (r.chance(0.5)) e[k] = r.int(-50, 50);
  }
  e.exposure = Math.round((r.next() - 0.5) * 200) / 100;
  e.curve.rgb = [[0, 0], [0.25, r.coord() * 0.3 + 0.1], [0.75, r.coord() * 0.3 + 0.6], [1, 1]];
  e.hsl.s = e.hsl.s.map(() => r.int(-30, 30));
  e.grade.sh.s = r.int(0, 30);
  e.grade.hi.s = r.int(0, 20);
  if (r.chance(0.3)) e.crop = { x: 0.05, y: 0.04, w: 0.9, h: 0.9 };
  if (r.chance(0.6)) e.masks = Array.from({ length: r.int(1, 4) }, (_, i) => mask(r, zeroAdj, i));
  return e;
}

/**
 * Writes a catalog of `count` photos into the app-data folder of `home` (the
 * folder an app started with XDG_DATA_HOME=home/data reads). `pictures` are
 * JPEG files' bytes; the photos' files are hard links to them under
 * home/photos, twenty folders of shoots. Without pictures the paths name
 * files that do not exist. Answers the catalog file, its size in bytes and
 * the photos.
 */
export async function writeLibraryCatalog(home, count, { pictures = [], seed = 1 } = {}) {
  const records = await developRecords();
  const r = randomSource(seed);
  const root = join(home, "photos");
  const sources = pictures.map((bytes, i) => {
    mkdirSync(join(home, "pictures"), { recursive: true });
    const file = join(home, "pictures", `p${i}.jpg`);
    writeFileSync(file, bytes);
    return { file, size: statSync(file).size };
  });
  const photos = [];
  for (let i = 0; i < count; i++) {
    const folder = join(root, `Shoot ${String(1 + (i % 20)).padStart(3, "0")}`);
    const name = `IMG_${String(i + 1).padStart(5, "0")}.jpg`;
    const path = join(folder, name);
    const source = sources.length > 0 ? sources[i % sources.length] : null;
    if (source) {
      mkdirSync(folder, { recursive: true });
      linkSync(source.file, path);
    }
    const e = edits(r, records);
    const photo = {
      path,
      name,
      folder,
      size: source ? source.size : 24_000_000 + r.int(0, 4_000_000),
      modified: 1_690_000_000 + i * 37,
      camera: r.pick(CAMERAS),
      lens: r.pick(LENSES),
      iso: r.pick([100, 200, 400, 800, 1600, 3200]),
      shutter: r.pick(SHUTTERS),
      aperture: r.pick(APERTURES),
      focal: r.int(16, 200),
      taken: `2023:07:${String(1 + (i % 28)).padStart(2, "0")} ${String(8 + (i % 12)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}:00`,
      width: 320,
      height: 240,
      raw: false,
      id: randomUUID(),
      rating: r.int(0, 5),
      flag: r.pick([0, 0, 0, 1, -1]),
      label: r.pick(LABELS),
      keywords: [...new Set(Array.from({ length: r.int(2, 6) }, () => r.pick(WORDS)))],
      edits: e,
      snapshots: Array.from({ length: r.chance(0.5) ? r.int(1, 3) : 0 }, (_, k) => ({ name: "Look " + (k + 1), settings: edits(r, records) })),
    };
    photos.push(photo);
  }
  const dataDir = join(home, "data", "com.corvandelith.quillmere");
  mkdirSync(dataDir, { recursive: true });
  const file = join(dataDir, "catalog.json");
  const text = JSON.stringify({ version: 1, photos, presets: [] });
  writeFileSync(file, text);
  return { file, bytes: Buffer.byteLength(text), photos };
}
