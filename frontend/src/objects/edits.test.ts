import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

// Cutting an object out is replaced by a switch: it succeeds, or fails as the models do when their files are missing.
const cut = vi.hoisted(() => ({ fail: null as string | null, asked: [] as unknown[] }));
vi.mock("./sprites", async (original) => ({
  ...(await original<typeof import("./sprites")>()),
  ensureObjects: vi.fn(async (_path: string, settings: { objects: unknown[] }) => {
    cut.asked.push(settings.objects);
    if (cut.fail !== null) throw new Error(cut.fail);
  }),
}));

import { defaultSettings, newObject } from "../develop/settings";
import { viewToPic } from "../masks/geometry";
import * as store from "../store";
import type { Photo } from "../store/types";
import { newToolState } from "../tools";
import type { SetTool, ToolState } from "../tools";
import { dragEdit, duplicateOf, objectIdOf, objectName, pickerPhotos, toFront } from "./edits";
import { addObject } from "../panel/ObjectPicker";
import { cutoutOverlay, tapDots } from "../panel/CutoutDialog";
import { knobAt } from "../view/ObjectHandles";
import { testPhoto } from "../testing/photos";

const photo = (id: string, extra: Partial<Photo> = {}): Photo => testPhoto(id, extra);

const close = (a: readonly number[], b: readonly number[], d = 4) => b.forEach((v, i) => expect(a[i]).toBeCloseTo(v, d));

beforeEach(() => {
  vi.useFakeTimers();
  store.resetStoreForTests();
});

describe("dragging the handles", () => {
  const o = { x: 0.5, y: 0.5 };
  it("moves by the grab offset and stops half a picture outside", () => {
    expect(dragEdit({ kind: "move", dx: 0.1, dy: -0.1 }, o, 0.3, 0.3, 300, 200, 1, 1)).toEqual({ patch: { x: 0.2, y: 0.4 }, label: "Move object" });
    expect(dragEdit({ kind: "move", dx: 0, dy: 0 }, o, 2.7, -3, 300, 200, 1, 1).patch).toEqual({ x: 1.5, y: -0.5 });
    expect(dragEdit({ kind: "move", dx: 0, dy: 0 }, o, 0.1234567, 0.5, 300, 200, 1, 1).patch.x).toBe(0.12346);
  });

  it("sizes by the corner's distance from the centre, held to 0.01..3", () => {
    const size = (px: number, py: number, sw: number, sh: number, W = 1000) => dragEdit({ kind: "size", dx: 0, dy: 0 }, o, px, py, W, 1000, sw, sh);
    expect(size(0.6, 0.5, 200, 100)).toEqual({ patch: { size: 0.17889 }, label: "Object size" });
    expect(size(0.5, 0.5, 1, 1).patch.size).toBe(0.01);
    expect(size(5, 5, 1, 1).patch.size).toBe(3);
    // A wide picture: the offset is measured in long-edge units.
    expect(size(0.5, 0.75, 1, 1, 2000).patch.size).toBeCloseTo((2 * 0.125) / Math.SQRT2, 5);
  });

  it("turns the object's top towards the pointer", () => {
    const turn = (px: number, py: number) => dragEdit({ kind: "turn", dx: 0, dy: 0 }, o, px, py, 300, 200, 1, 1);
    expect(turn(0.9, 0.5)).toEqual({ patch: { angle: 90 }, label: "Turn object" });
    expect(Math.abs(turn(0.5, 0.9).patch.angle!)).toBe(180);
    expect(turn(0.5, 0.1).patch.angle).toBe(0);
    expect(turn(0.1, 0.5).patch.angle).toBe(-90);
  });

  it("puts the turn knob beyond the top edge, away from the centre", () => {
    const { top, knob } = knobAt([[0, 0], [100, 0], [100, 50], [0, 50]]);
    expect(top).toEqual([50, 0]);
    close(knob, [50, -26]);
    close(knobAt([[100, 0], [100, 100], [0, 100], [0, 0]]).knob, [126, 50]);
  });
});

describe("the list", () => {
  const three = ["a", "b", "c"].map((n) => ({ ...newObject("/s.jpg", n, 0.5, 0.5), id: n }));

  it("brings an object to the front and duplicates it beside itself", () => {
    expect(toFront(three, "a").map((o) => o.id)).toEqual(["b", "c", "a"]);
    const d = duplicateOf({ ...three[0], x: 0.123456, y: 0.99, q: { auto: false, points: [0.1, 0.2, 1] } }, "new");
    expect(d).toMatchObject({ id: "new", name: "a copy", x: 0.17346, y: 1.02, src: "/s.jpg", q: { auto: false, points: [0.1, 0.2, 1] } });
    expect(typeof duplicateOf(three[0]).id).toBe("string");
    expect(duplicateOf(three[0]).id).not.toBe(three[0].id);
  });

  it("names an object after its file and reads the tool's object id", () => {
    expect(["IMG_0042.tar.jpg", "bird", "gull.png", ".hidden"].map(objectName)).toEqual(["IMG_0042.tar", "bird", "gull", ""]);
    expect(objectIdOf({ id: "@object:x1" })).toBe("x1");
    expect([null, "@backdrop", "mask-1"].map((id) => objectIdOf({ id }))).toEqual([undefined, undefined, undefined]);
  });

  it("lists photos by name or keyword in any case, without virtual copies, at most 240", () => {
    const photos = [
      photo("Bird-1"),
      photo("other", { keywords: ["Seabird"] }),
      photo("copy", { name: "bird.jpg", copyOf: "Bird-1" }),
      photo("plain"),
      ...Array.from({ length: 300 }, (_, i) => photo(`n${i}`)),
    ];
    expect(pickerPhotos(photos, "  BIRD ").map((p) => p.id)).toEqual(["Bird-1", "other"]);
    const all = pickerPhotos(photos, "");
    expect(all).toHaveLength(240);
    expect(all.some((p) => p.copyOf)).toBe(false);
    expect(pickerPhotos(photos, "zebra")).toEqual([]);
  });
});

describe("adding an object", () => {
  let tool: ToolState;
  const setTool: SetTool = (t) => (tool = typeof t === "function" ? t(tool) : t);
  beforeEach(() => {
    tool = { ...newToolState(), erase: true, size: 0.2 };
    cut.fail = null;
    cut.asked = [];
  });

  it("centres it in the developed view, names it after the source and selects it", async () => {
    const edits = { ...defaultSettings(), crop: { x: 0, y: 0, w: 0.5, h: 0.5 }, rot: 1 };
    store.addPhotos([photo("target", { width: 3000, height: 2000, edits }), photo("src", { name: "IMG_0042.tar.jpg" })]);
    const [target, source] = store.getState().photos;
    await addObject(target, source, tool, setTool);
    const objects = store.photoById("target")!.edits.objects;
    // The object was cut out before it went into the settings.
    expect(cut.asked).toEqual([objects]);
    expect(objects).toHaveLength(1);
    // A quarter turn shows the picture's left part at the top: the view's middle of the top-left crop quarter.
    expect(objects[0]).toMatchObject({ name: "IMG_0042.tar", src: "/p/src.jpg", x: 0.25, y: 0.75 });
    expect(store.historyOf("target").stack.at(-1)!.label).toBe("Add IMG_0042.tar");
    expect(tool).toMatchObject({ id: "@object:" + objects[0].id, pick: false, erase: false, size: 0.2 });
  });

  it("selects it on the tool as it is once cut out, keeping what the user changed meanwhile", async () => {
    store.addPhotos([photo("t"), photo("s")]);
    const [t, s] = store.getState().photos;
    const adding = addObject(t, s, tool, setTool);
    // While it is cut out: the tint off, a bigger brush, a part of a mask chosen.
    setTool({ ...tool, show: false, size: 0.3, id: "mask-1", part: 2 });
    await adding;
    const o = store.photoById("t")!.edits.objects[0];
    expect(tool).toEqual({ ...newToolState(), id: "@object:" + o.id, show: false, size: 0.3, erase: false, pick: false });
  });

  it("takes an unknown picture size as 3 × 2, and refuses a seventh object", async () => {
    // Straightened around an off-centre crop, the view's middle depends on the picture's proportions.
    const edits = { ...defaultSettings(), angle: 10, crop: { x: 0, y: 0, w: 0.5, h: 0.5 } };
    store.addPhotos([photo("t", { edits }), photo("s")]);
    const [t, s] = store.getState().photos;
    await addObject(t, s, tool, setTool);
    const o = store.photoById("t")!.edits.objects[0];
    const at = (W: number, H: number) => viewToPic(0.5, 0.5, edits, W, H).map((v) => Math.round(v * 1e5) / 1e5);
    expect([o.x, o.y]).toEqual(at(3, 2));
    for (const [W, H] of [[1, 1], [2, 3], [4000, 3000]]) expect(at(W, H)).not.toEqual(at(3, 2));
    const six = Array.from({ length: 6 }, (_, i) => newObject("/s.jpg", `o${i}`, 0.5, 0.5));
    store.edit("t", { objects: six }, "six");
    const before = tool;
    await addObject(store.photoById("t")!, s, tool, setTool);
    expect(store.photoById("t")!.edits.objects).toHaveLength(6);
    expect(store.getState().toast).toContain("A photo can hold up to 6 added objects.");
    expect(tool).toBe(before);
  });

  it("an object that cannot be cut out changes nothing and says why", async () => {
    store.addPhotos([photo("t"), photo("s")]);
    const [t, s] = store.getState().photos;
    const missing = '"s" could not be added: The subject model is missing (/m/subject_encoder.onnx): No such file or directory (os error 2)';
    cut.fail = missing;
    const before = tool;
    const edits = store.photoById("t")!.edits;
    const steps = store.historyOf("t").stack.length;
    await addObject(t, s, tool, setTool);
    expect(store.photoById("t")!.edits).toBe(edits);
    expect(store.historyOf("t").stack).toHaveLength(steps);
    expect(tool).toBe(before);
    expect(store.getState().toast).toBe(missing);
  });
});

describe("cut-out dialog drawing", () => {
  it("dims what the matte leaves out and shows only keep and remove taps", () => {
    const matte = { data: Uint8Array.from([255, 0, 128, 255]), w: 2, h: 2 };
    const px = cutoutOverlay(matte);
    expect(Array.from(px.subarray(0, 4))).toEqual([10, 12, 30, 0]);
    expect(px[(0 * 256 + 200) * 4 + 3]).toBe(199);
    expect(px[(200 * 256 + 10) * 4 + 3]).toBe(99);
    expect(tapDots({ auto: true, points: [0.5, 0.5, 1] })).toEqual([]);
    expect(tapDots({ auto: false, points: [0.1, 0.1, 2, 0.9, 0.9, 3, 0.5, 0.4, 1, 0.2, 0.3, 0] })).toEqual([
      { x: 0.5, y: 0.4, keep: true },
      { x: 0.2, y: 0.3, keep: false },
    ]);
  });
});
