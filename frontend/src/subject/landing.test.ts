import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

// Finding a matte waits until the test lets it land, or fails.
const held = vi.hoisted(() => ({ land: [] as (() => void)[], fail: [] as ((err: Error) => void)[] }));
vi.mock("./mattes", () => ({
  ensureOne: vi.fn(
    () =>
      new Promise<void>((resolve, reject) => {
        held.land.push(resolve);
        held.fail.push(reject);
      }),
  ),
}));

const { newObject, zeroAdj } = await import("../develop/settings");
const { addMaskOutcome, addPartOutcome, setPartShape } = await import("../masks");
const store = await import("../store");
const { OBJECT_TOOL, newToolState } = await import("../tools");
const { applyMasksOutcome, landCutout, landMasks, landTool } = await import("./landing");
const { FIND_FAILED } = await import("./findFirst");
const { testPhoto } = await import("../testing/photos");

type Mask = import("../develop").Mask;
type ToolState = import("../tools").ToolState;
type SetTool = import("../tools").SetTool;

const radial = (id: string, cx = 0.5): Mask => ({
  id,
  name: "Radial " + id,
  on: true,
  invert: false,
  amount: 100,
  parts: [{ mode: "add", shape: { type: "radial", cx, cy: 0.5, rx: 0.2, ry: 0.2, angle: 0, feather: 50 } }],
  adj: zeroAdj(),
});
const GEOMETRY = { crop: { x: 0, y: 0, w: 1, h: 1 }, angle: 0, rot: 0, flipH: false, flipV: false };

describe("the tool a late edit chose, set on the tool as it is when it lands", () => {
  // At the click mask a is selected in Remove mode; each control chooses Keep.
  const atClick: ToolState = { ...newToolState(), id: "a", part: 0, erase: true };
  const masks = [radial("a")];
  const newMask = addMaskOutcome("subject", GEOMETRY, 3, 2, masks, atClick).tool!;
  const newPart = addPartOutcome(masks, "a", "subject", "intersect", GEOMETRY, 3, 2, atClick).tool!;
  const newObjectTool: ToolState = { ...atClick, id: OBJECT_TOOL + "o1", pick: false, erase: false };

  it.each<[string, ToolState, ToolState, ToolState]>([
    // Meanwhile the tint went off or the brush changed on mask a.
    ["a new mask is selected, keeping the tint and brush", newMask, { ...atClick, show: false, size: 0.2 }, { ...newMask, show: false, size: 0.2 }],
    ["a new part of the mask still selected", newPart, { ...atClick, show: false, flow: 0.5 }, { ...newPart, show: false, flow: 0.5 }],
    ["a new object is selected, keeping the tint", newObjectTool, { ...atClick, show: false, feather: 0.1 }, { ...newObjectTool, show: false, feather: 0.1 }],
    // The control's own Keep choice stands, and a pick armed meanwhile goes with the old selection.
    ["a new part, after a pick was armed", newPart, { ...atClick, pick: true, size: 0.3 }, { ...newPart, size: 0.3 }],
    // A new part means nothing for a mask the user has left.
    ["another mask chosen meanwhile", newPart, { ...atClick, id: "b", part: 2 }, { ...atClick, id: "b", part: 2 }],
    ["the mask let go of meanwhile", newPart, { ...atClick, id: null }, { ...atClick, id: null }],
  ])("%s", (_name, chosen, meanwhile, want) => {
    // With nothing changed meanwhile it is exactly the control's choice.
    expect(landTool(atClick, chosen, atClick)).toEqual(chosen);
    expect(landTool(atClick, chosen, meanwhile)).toEqual(want);
  });

  it("hands back the same tool when there is nothing to change", () => {
    const now = { ...newMask, size: 0.3 };
    expect(landTool(atClick, newMask, now)).toBe(now);
  });
});

describe("a masks control whose subject is still being found", () => {
  let tool: ToolState;
  const setTool: SetTool = (t) => (tool = typeof t === "function" ? t(tool) : t);
  const edits = () => store.photoById("p1")!.edits;

  beforeEach(() => {
    held.land.length = 0;
    held.fail.length = 0;
    store.resetStoreForTests();
    store.addPhotos([testPhoto("p1", {}, { masks: [radial("a")] })]);
    tool = { ...newToolState(), id: "a" };
  });

  it("lands its mask and selects it, keeping the tint and brush set meanwhile", async () => {
    const o = addMaskOutcome("subject", GEOMETRY, 3, 2, edits().masks, tool);
    const done = applyMasksOutcome(store.photoById("p1")!, tool, setTool, o);
    expect(held.land).toHaveLength(1);
    expect(tool.id).toBe("a");
    // Meanwhile: "Show mask" off, a bigger brush, and mask a's exposure.
    setTool({ ...tool, show: false, size: 0.3 });
    store.edit("p1", { masks: [{ ...radial("a"), adj: { ...zeroAdj(), exposure: 1 } }] }, "Mask exposure");
    held.land[0]();
    await expect(done).resolves.toBe(true);
    const s = o.masks!.at(-1)!;
    expect(edits().masks.map((m) => [m.id, m.adj.exposure])).toEqual([["a", 1], [s.id, 0]]);
    expect(tool).toEqual({ ...newToolState(), id: s.id, show: false, size: 0.3 });
  });

  it("changes nothing when finding fails, and leaves the tool alone when its mask was let go of", async () => {
    const before = edits();
    const failed = applyMasksOutcome(store.photoById("p1")!, tool, setTool, addMaskOutcome("subject", GEOMETRY, 3, 2, before.masks, tool));
    held.fail[0](new Error("no models"));
    await expect(failed).resolves.toBe(false);
    expect(edits()).toBe(before);
    expect(tool).toEqual({ ...newToolState(), id: "a" });
    expect(store.getState().toast).toBe(FIND_FAILED + "no models");

    const part = addPartOutcome(edits().masks, "a", "subject", "intersect", GEOMETRY, 3, 2, tool);
    const landed = applyMasksOutcome(store.photoById("p1")!, tool, setTool, part);
    setTool({ ...tool, id: null });
    held.land[1]();
    await expect(landed).resolves.toBe(true);
    expect(edits().masks[0].parts).toHaveLength(2);
    expect(tool).toEqual({ ...newToolState(), id: null });
  });
});

describe("late edits of the settings", () => {
  const labels = () => store.historyOf("p1").stack.map((s) => s.label);
  const edits = () => store.photoById("p1")!.edits;

  beforeEach(() => {
    store.resetStoreForTests();
  });

  it("a tap lands on its subject part though a part before it was removed meanwhile", () => {
    const subject = { mode: "add" as const, shape: { type: "subject" as const, auto: true, points: [] as number[] } };
    const m = { ...radial("m"), parts: [radial("x").parts[0], subject, radial("y", 0.8).parts[0]] };
    store.addPhotos([testPhoto("p1", {}, { masks: [m] })]);
    const atTap = edits().masks;
    const tapped = { type: "subject" as const, auto: false, points: [0.4, 0.4, 1] };
    store.edit("p1", { masks: [{ ...m, parts: m.parts.slice(1) }] }, "Remove part of mask");
    expect(landMasks("p1", atTap, setPartShape(atTap, "m", 1, tapped), "Keep in subject")).toBe(true);
    expect(edits().masks[0].parts.map((p) => p.shape)).toEqual([tapped, m.parts[2].shape]);
    // The part was started over meanwhile: the tap built on prompts that are gone.
    const again = edits().masks;
    store.edit("p1", { masks: setPartShape(again, "m", 0, subject.shape) }, "Find the subject afresh");
    expect(landMasks("p1", again, setPartShape(again, "m", 0, { ...tapped, points: [...tapped.points, 0.6, 0.6, 0] }), "Remove from subject")).toBe(false);
    expect(labels()).toEqual(["Opened", "Remove part of mask", "Keep in subject", "Find the subject afresh"]);
  });

  it("a cut-out correction keeps what was done to the objects meanwhile", () => {
    const cat = { ...newObject("/p/cat.jpg", "cat", 0.5, 0.5), id: "cat" };
    store.addPhotos([testPhoto("p1", {}, { objects: [cat] })]);
    // Meanwhile the cat is moved and faded, and a dog is added.
    const dog = { ...newObject("/p/dog.jpg", "dog", 0.2, 0.2), id: "dog" };
    store.edit("p1", { objects: [{ ...cat, x: 0.7, opacity: 40 }, dog] }, "Move object");
    expect(landCutout("p1", "cat", { auto: false, points: [0.3, 0.3, 1] }, "Correct object cut-out")).toBe(true);
    expect(edits().objects).toEqual([{ ...cat, x: 0.7, opacity: 40, q: { auto: false, points: [0.3, 0.3, 1] } }, dog]);
    // The object removed meanwhile: nothing to correct.
    store.edit("p1", { objects: [dog] }, "Remove cat");
    expect(landCutout("p1", "cat", { auto: true, points: [] }, "Find the object afresh")).toBe(false);
    expect(labels()).toEqual(["Opened", "Move object", "Correct object cut-out", "Remove cat"]);
  });
});
