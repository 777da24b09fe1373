import { describe, expect, it } from "vitest";
import { normalisePatch, normaliseSettings } from "./normalise";
import { defaultSettings, newObject, zeroAdj } from "./settings";
import type { DevelopSettings } from "./settings";

const text = (v: unknown) => JSON.stringify(v);

describe("normaliseSettings", () => {
  it("gives the defaults for absent and empty records", () => {
    expect(text(normaliseSettings(null))).toBe(text(defaultSettings()));
    expect(text(normaliseSettings(undefined))).toBe(text(defaultSettings()));
    expect(text(normaliseSettings({}))).toBe(text(defaultSettings()));
  });

  it("fills missing groups, keeps extra keys last and repairs lists", () => {
    const stored: Record<string, unknown> = { ...defaultSettings(), mine: "x" };
    delete stored.backdrop;
    delete stored.objects;
    stored.hsl = { h: [0, 0, 0, 0, 0, 0, 0, 0], s: [1, 2, 3, 4, 5, 6, 7], l: [1, 1, 1, 1, 1, 1, 1, 1] };
    stored.curve = { rgb: [[0.5, 0.5]], r: [[0, 0], [1, 0.5]], g: "bad", b: [] };
    const n = normaliseSettings(stored);
    const keys = Object.keys(n);
    expect(keys[keys.length - 1]).toBe("mine");
    expect(keys.slice(0, -1)).toEqual(Object.keys(defaultSettings()));
    expect(n.backdrop).toEqual(defaultSettings().backdrop);
    expect(n.objects).toEqual([]);
    expect(n.hsl.s).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(n.hsl.l).toEqual([1, 1, 1, 1, 1, 1, 1, 1]);
    expect(n.curve.rgb).toEqual([[0, 0], [1, 1]]);
    expect(n.curve.r).toEqual([[0, 0], [1, 0.5]]);
    expect(n.curve.g).toEqual([[0, 0], [1, 1]]);
    expect(n.curve.b).toEqual([[0, 0], [1, 1]]);
  });

  it("repairs masks: old single shape, dropped parts, limits and switches", () => {
    const radial = { type: "radial", cx: 0.5, cy: 0.5, rx: 0.2, ry: 0.2, angle: 0, feather: 0.5 };
    const s1 = { type: "luma", lo: 0, hi: 0.5, feather: 0.1 };
    const s2 = { type: "colour", hue: 30, range: 20, feather: 0.2 };
    const masks: unknown[] = [
      { id: "a", shape: radial, on: 0, amount: 0 },
      { id: 7, name: "numeric" },
      { id: "b", parts: [null, { mode: "subtract", shape: s1, extra: 1 }, { shape: s2 }], shape: radial, invert: 1 },
    ];
    for (let i = 0; i < 8; i++) masks.push({ id: `m${i}` });
    const n = normaliseSettings({ masks });
    expect(n.masks.map((m) => m.id)).toEqual(["a", "b", "m0", "m1", "m2", "m3", "m4", "m5"]);
    const [a, b, m0] = n.masks;
    expect(a).not.toHaveProperty("shape");
    expect(a.parts).toEqual([{ mode: "add", shape: radial }]);
    expect(a.on).toBe(true);
    expect(a.amount).toBe(0);
    expect(a.name).toBe("Mask");
    expect(b.parts).toEqual([{ mode: "add", shape: s1 }, { mode: "add", shape: s2 }]);
    expect(b.invert).toBe(true);
    expect(b).not.toHaveProperty("shape");
    expect(m0.adj).toEqual(zeroAdj());
    expect(m0.amount).toBe(100);
    expect(normaliseSettings({ masks: [{ id: "z", on: false }] }).masks[0].on).toBe(false);
  });

  it("repairs objects and the backdrop prompt", () => {
    const n = normaliseSettings({
      backdrop: { on: true, points: "none" },
      objects: [
        { id: "o1", src: "/a.jpg", x: 0.2, q: { auto: false }, shadow: { on: true, strength: 10 } },
        { id: "o2" },
        { id: "o3", src: "/b.jpg" },
      ],
    });
    expect(n.backdrop.points).toEqual([]);
    expect(n.backdrop.on).toBe(true);
    expect(n.objects.map((o) => o.id)).toEqual(["o1", "o3"]);
    const [o1, o3] = n.objects;
    expect(o1.x).toBe(0.2);
    expect(o1.y).toBe(0.5);
    expect(o1.name).toBe("Object");
    expect(o1.q).toEqual({ auto: false, points: [] });
    expect(o1.shadow).toEqual({ on: true, strength: 10, angle: 70, length: 60, soft: 40 });
    expect(o3.name).toBe("Object");
    expect(o3.q).toEqual({ auto: true, points: [] });
  });
});

/** A record with something set in every group, so the table can see that one repair keeps everything else. */
function edited(): DevelopSettings {
  const s = defaultSettings();
  s.exposure = 1.5;
  s.profile = "linear";
  s.bw = true;
  s.hsl.s = [5, 0, 0, -10, 0, 0, 0, 20];
  s.curve.rgb = [[0, 0.05], [0.5, 0.6], [1, 1]];
  s.grade.mid = { h: 30, s: 25 };
  s.crop = { x: 0.1, y: 0.05, w: 0.8, h: 0.9 };
  s.masks = [
    {
      id: "m1",
      name: "Sky",
      on: true,
      invert: false,
      amount: 80,
      parts: [
        { mode: "add", shape: { type: "radial", cx: 0.4, cy: 0.3, rx: 0.2, ry: 0.1, angle: 15, feather: 0.5 } },
        { mode: "subtract", shape: { type: "brush", strokes: [{ size: 0.05, feather: 0.5, flow: 1, erase: false, pts: [0.1, 0.2, 0.3, 0.4] }] } },
      ],
      adj: { ...zeroAdj(), exposure: 0.5 },
    },
  ];
  s.backdrop = { on: true, auto: false, points: [0.5, 0.5, 1], fill: "colour", colour: "#102030" };
  s.objects = [{ ...newObject("/p/cat.jpg", "Cat", 0.3, 0.6), id: "o1", q: { auto: false, points: [0.2, 0.2, 1] } }];
  return s;
}

// The table damages records through any: the point is values the types rule out.
type Edit = (s: any) => void;

// Lists nested this deep parse, but writing them as JSON text again overflows the stack.
const DEEP = "[".repeat(20000) + "]".repeat(20000);
/** Stands for DEEP until the stored record has been written as text. */
const deep = "(deep)";

// One damaged value per kind of field: how it is damaged, and what the repair must give.
const DAMAGE: [string, Edit, Edit][] = [
  ["number: null", (s) => (s.exposure = null), (s) => (s.exposure = 0)],
  ["number: a text", (s) => (s.grade.mid.h = "30"), (s) => (s.grade.mid.h = 40)],
  ["boolean: a number", (s) => (s.bw = 1), (s) => (s.bw = false)],
  ["text: null", (s) => (s.profile = null), (s) => (s.profile = "camera")],
  ["text inside a group: a number", (s) => (s.backdrop.colour = 7), (s) => (s.backdrop.colour = "#ffffff")],
  ["record: null", (s) => (s.crop = null), (s) => (s.crop = { x: 0, y: 0, w: 1, h: 1 })],
  ["record: a list", (s) => (s.grade.mid = [30, 25]), (s) => (s.grade.mid = { h: 40, s: 0 })],
  ["record holding lists: null", (s) => (s.hsl = null), (s) => (s.hsl = defaultSettings().hsl)],
  ["record holding lists: a number", (s) => (s.curve = 3), (s) => (s.curve = defaultSettings().curve)],
  ["record with a prompt: a text", (s) => (s.backdrop = "x"), (s) => (s.backdrop = defaultSettings().backdrop)],
  ["missing nested record", (s) => delete s.grade.sh, () => undefined],
  ["list entry: null band", (s) => (s.hsl.s[3] = null), (s) => (s.hsl.s[3] = 0)],
  ["list: wrong length", (s) => (s.hsl.s = [1, 2]), (s) => (s.hsl.s = [0, 0, 0, 0, 0, 0, 0, 0])],
  ["list entry: null curve point", (s) => (s.curve.rgb[1] = null), (s) => s.curve.rgb.splice(1, 1)],
  ["list entry: curve point of texts", (s) => (s.curve.rgb = [["0", 0], [1, 1]]), (s) => (s.curve.rgb = [[0, 0], [1, 1]])],
  ["list: null masks", (s) => (s.masks = null), (s) => (s.masks = [])],
  ["list: prompt with a null", (s) => (s.backdrop.points = [0.5, null, 1, 0.1, 0.1, 0]), (s) => (s.backdrop.points = [0.1, 0.1, 0])],
  ["mask: null name and amount", (s) => Object.assign(s.masks[0], { name: null, amount: null }), (s) => Object.assign(s.masks[0], { name: "Mask", amount: 100 })],
  ["mask slider: null", (s) => (s.masks[0].adj.exposure = null), (s) => (s.masks[0].adj.exposure = 0)],
  ["mask sliders: null", (s) => (s.masks[0].adj = null), (s) => (s.masks[0].adj = zeroAdj())],
  ["mask part: null", (s) => (s.masks[0].parts[0] = null), (s) => (s.masks[0].parts = [{ ...s.masks[0].parts[1], mode: "add" }])],
  ["mask part: shape of no known kind", (s) => (s.masks[0].parts[1].shape = { type: "blob" }), (s) => s.masks[0].parts.pop()],
  ["mask part: null coordinate", (s) => (s.masks[0].parts[0].shape.cx = null), (s) => (s.masks[0].parts[0].shape.cx = 0.5)],
  ["mask part: null mode", (s) => (s.masks[0].parts[1].mode = null), (s) => (s.masks[0].parts[1].mode = "add")],
  ["stroke: null", (s) => s.masks[0].parts[1].shape.strokes.push(null), () => undefined],
  ["stroke: null size", (s) => (s.masks[0].parts[1].shape.strokes[0].size = null), (s) => (s.masks[0].parts[1].shape.strokes[0].size = 0.06)],
  ["stroke: null point", (s) => (s.masks[0].parts[1].shape.strokes[0].pts[1] = null), (s) => (s.masks[0].parts[1].shape.strokes[0].pts = [0.3, 0.4])],
  ["stroke: a lone last number", (s) => s.masks[0].parts[1].shape.strokes[0].pts.push(0.5), () => undefined],
  ["stroke: NaN and a text", (s) => (s.masks[0].parts[1].shape.strokes[0].pts = [NaN, 0.2, 0.1, 0.2, 0.3, "0.4"]), (s) => (s.masks[0].parts[1].shape.strokes[0].pts = [0.1, 0.2])],
  ["stroke list: a record", (s) => (s.masks[0].parts[1].shape.strokes = {}), (s) => (s.masks[0].parts[1].shape.strokes = [])],
  ["object: null position", (s) => (s.objects[0].x = null), (s) => (s.objects[0].x = 0.5)],
  ["object: null shadow", (s) => (s.objects[0].shadow = null), (s) => (s.objects[0].shadow = newObject("", "", 0, 0).shadow)],
  ["object: null prompt", (s) => (s.objects[0].q = null), (s) => (s.objects[0].q = { auto: true, points: [] })],
  ["object: a number for its name", (s) => (s.objects[0].name = 3), (s) => (s.objects[0].name = "Object")],
  ["object: null entry", (s) => s.objects.unshift(null), () => undefined],
  ["deep nesting: an extra key", (s) => (s.mine = deep), () => undefined],
  ["deep nesting: inside a known record", (s) => (s.grade.mid.note = deep), () => undefined],
  ["deep nesting: a mask's own key", (s) => (s.masks[0].note = { a: deep }), () => undefined],
  ["deep nesting: a stroke point", (s) => (s.masks[0].parts[1].shape.strokes[0].pts[1] = deep), (s) => (s.masks[0].parts[1].shape.strokes[0].pts = [0.3, 0.4])],
  ["deep nesting: a band value", (s) => (s.hsl.s[3] = deep), (s) => (s.hsl.s[3] = 0)],
  ["crop: outside the picture", (s) => (s.crop.x = 1.5), (s) => (s.crop = { x: 0, y: 0, w: 1, h: 1 })],
  ["crop: no width", (s) => (s.crop.w = 0), (s) => (s.crop = { x: 0, y: 0, w: 1, h: 1 })],
  ["crop: negative height", (s) => (s.crop.h = -0.5), (s) => (s.crop = { x: 0, y: 0, w: 1, h: 1 })],
  ["crop: past an edge", (s) => (s.crop = { x: 0.5, y: -0.25, w: 0.8, h: 0.5 }), (s) => (s.crop = { x: 0.5, y: 0, w: 0.5, h: 0.25 })],
];

describe("normaliseSettings with one damaged value", () => {
  it.each(DAMAGE)("%s costs only that value", (_, damage, repair) => {
    const stored = edited();
    damage(stored);
    const want = edited();
    repair(want);
    const n = normaliseSettings(JSON.parse(text(stored).replace(JSON.stringify(deep), DEEP)));
    expect(text(n)).toBe(text(want));
    expect(text(normaliseSettings(n))).toBe(text(n));
  });

  it("keeps a sound record exactly as it is", () => {
    expect(text(normaliseSettings(edited()))).toBe(text(edited()));
  });

  it("lets a crop reach into the sensor around a known camera frame, and no further", () => {
    // The sensor spans x -0.0556..1.0556 and y -0.125..1.125 around this frame.
    const frame = { x: 0.05, y: 0.1, w: 0.9, h: 0.8 };
    const crop = (c: object) => normaliseSettings({ crop: c }, frame).crop;
    expect(crop({ x: -0.05, y: -0.1, w: 1.1, h: 1.2 })).toEqual({ x: -0.05, y: -0.1, w: 1.1, h: 1.2 });
    const past = crop({ x: -0.5, y: 0, w: 1, h: 1.5 });
    expect([past.x, past.y, past.w, past.h].map((v) => +v.toFixed(4))).toEqual([-0.0556, 0, 0.5556, 1.125]);
    expect(crop({ x: 1.2, y: 0, w: 0.5, h: 1 })).toEqual({ x: 0, y: 0, w: 1, h: 1 });
    // Turned a quarter, the sensor's long side runs down the picture.
    expect(normaliseSettings({ crop: { x: 0, y: -0.05, w: 1, h: 1.1 }, rot: 1 }, frame).crop).toEqual({ x: 0, y: -0.05, w: 1, h: 1.1 });
    // A frame of no size says nothing: the picture's own edges hold.
    expect(normaliseSettings({ crop: { x: -0.05, y: 0, w: 1.05, h: 1 } }, { x: 0, y: 0, w: 0, h: 1 }).crop).toEqual({ x: 0, y: 0, w: 1, h: 1 });
  });

  it("gives the defaults for stored settings that are no record", () => {
    for (const stored of [5, "x", [], true]) expect(text(normaliseSettings(stored))).toBe(text(defaultSettings()));
  });
});

describe("normalisePatch", () => {
  it("leaves out damaged keys and repairs what the merge reaches", () => {
    const p = normalisePatch({ hsl: null, exposure: "1", temp: 20, grade: { balance: "x", mid: { h: 10, s: null } }, crop: { x: 0.1 }, mine: 1 });
    expect(p).toEqual({ temp: 20, grade: { mid: { h: 10, s: 0 } }, crop: { x: 0.1 }, mine: 1 });
    expect(normalisePatch(null)).toEqual({});
    expect(normalisePatch({ masks: [null, { id: "a" }] }).masks?.map((m) => m.id)).toEqual(["a"]);
  });

  it("drops deep nesting and keeps a whole crop within the picture", () => {
    const stored = JSON.parse(`{"temp":5,"mine":${DEEP},"grade":{"mid":{"h":10,"s":2},"x":${DEEP}},"crop":{"x":1.5,"y":0,"w":0.5,"h":1}}`);
    const p = normalisePatch(stored);
    expect(p).toEqual({ temp: 5, grade: { mid: { h: 10, s: 2 } }, crop: { x: 0, y: 0, w: 1, h: 1 } });
    expect(() => JSON.stringify(p)).not.toThrow();
  });
});
