import { isValidElement, type ReactElement, type ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

// The models' files are missing: every run that needs them fails with the backend's message.
const MISSING = "The subject model is missing (/models/subject_encoder.onnx): No such file or directory (os error 2)";
vi.mock("./engine", () => ({
  MASK_SIDE: 256,
  runQueued: (job: () => unknown) => Promise.resolve().then(job),
  embeddingFor: vi.fn(async () => {
    throw new Error(MISSING);
  }),
  decodeMasks: vi.fn(),
}));

const { defaultSettings } = await import("../develop/settings");
const { matteKey, setMatte } = await import("../masks/rasters");
const store = await import("../store");
const { BACKDROP_TOOL, newToolState } = await import("../tools");
const { BackgroundPanel } = await import("./BackgroundPanel");
const { SubjectTapControls } = await import("./SubjectTapControls");
const taps = await import("./taps");
const { testPhoto } = await import("../testing/photos");

type Photo = import("../store").Photo;
type ToolState = import("../tools").ToolState;
type Backdrop = import("../develop/settings").Backdrop;

function photo(backdrop: Partial<Backdrop> = {}): Photo {
  return testPhoto("p1", { path: "/p/a.jpg", name: "a.jpg" }, { backdrop: { ...defaultSettings().backdrop, ...backdrop } });
}

const current = () => store.photoById("p1")!;
const lastLabel = () => {
  const h = store.historyOf("p1");
  return h.stack[h.index].label;
};

/** Expands function components (the panels here use no hooks) and returns every element of the tree. */
function elements(node: ReactNode): ReactElement<Record<string, unknown>>[] {
  const out: ReactElement<Record<string, unknown>>[] = [];
  const walk = (n: ReactNode): void => {
    if (Array.isArray(n)) return n.forEach(walk);
    if (!isValidElement(n)) return;
    const el = n as ReactElement<Record<string, unknown>>;
    out.push(el);
    if (typeof el.type === "function" && el.type.name !== "Section") {
      walk((el.type as (p: unknown) => ReactNode)(el.props));
      return;
    }
    walk(el.props.right as ReactNode);
    walk(el.props.children as ReactNode);
  };
  walk(node);
  return out;
}
const textOf = (n: ReactNode): string =>
  Array.isArray(n) ? n.map(textOf).join("") : isValidElement(n) ? textOf((n.props as { children?: ReactNode }).children) : n == null || typeof n === "boolean" ? "" : String(n);

function button(tree: ReactNode, text: string) {
  const found = elements(tree).find((e) => e.type === "button" && textOf(e.props.children as ReactNode).trim() === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found.props as { onClick: () => void; disabled?: boolean; className: string };
}

let tool: ToolState;
const setTool = (t: ToolState) => {
  tool = t;
};
const panel = () => BackgroundPanel({ photo: current(), tool, setTool });

beforeEach(() => {
  store.resetStoreForTests();
  store.addPhotos([photo()]);
  tool = { ...newToolState(), erase: true, pick: true, size: 0.1 };
});

describe("Background panel", () => {
  it("with the background kept offers only to remove it, with the note", () => {
    const html = renderToStaticMarkup(panel());
    expect(html).toContain("Remove background");
    expect(html).toContain("It runs on this device; the photo is not sent anywhere.");
    expect(html).not.toContain("Put the background back");
    // With the cut-out in memory the background goes at once.
    setMatte(matteKey("/p/a.jpg", current().edits.backdrop), new Uint8Array(16), 4, 4);
    button(panel(), "Remove background").onClick();
    expect(current().edits.backdrop.on).toBe(true);
    expect(lastLabel()).toBe("Remove background");
  });

  it("removing the background when the models cannot run changes nothing and says why", async () => {
    // A cut-out no earlier test has put in memory.
    store.edit("p1", { backdrop: { auto: false, points: [0.3, 0.3, 1] } }, "Keep in cut-out");
    const before = current().edits;
    const steps = store.historyOf("p1").stack.length;
    button(panel(), "Remove background").onClick();
    await vi.waitFor(() => expect(store.getState().toast).toBe("The subject could not be found: " + MISSING));
    expect(current().edits).toBe(before);
    expect(store.historyOf("p1").stack).toHaveLength(steps);
  });

  it("fixing the cut-out switches the tool and clears erase and pick, keeping the brush", () => {
    store.edit("p1", { backdrop: { on: true } }, "Remove background");
    button(panel(), "Fix cut-out").onClick();
    expect(tool).toMatchObject({ id: BACKDROP_TOOL, erase: false, pick: false, size: 0.1 });
    expect(renderToStaticMarkup(panel())).toContain("It chose the wrong thing: let me choose");
    tool = { ...tool, erase: true };
    button(panel(), "Done").onClick();
    expect(tool).toMatchObject({ id: null, erase: false });
  });

  it("white over see-through sets both fields; see-through afterwards keeps the colour", () => {
    store.edit("p1", { backdrop: { on: true } }, "Remove background");
    expect(renderToStaticMarkup(panel())).toContain("The checkerboard means see-through.");
    button(panel(), "White").onClick();
    expect(current().edits.backdrop).toMatchObject({ fill: "colour", colour: "#ffffff" });
    expect(lastLabel()).toBe("Background: white");
    expect(renderToStaticMarkup(panel())).not.toContain("The checkerboard");
    button(panel(), "See-through").onClick();
    expect(current().edits.backdrop).toMatchObject({ fill: "transparent", colour: "#ffffff" });
    expect(lastLabel()).toBe("Background: see-through");
  });

  it("putting the background back keeps the prompts and fill and lets go of the tool", () => {
    store.edit("p1", { backdrop: { on: true, auto: false, points: [0.5, 0.5, 1], fill: "colour", colour: "#123456" } }, "x");
    tool = { ...tool, id: BACKDROP_TOOL };
    button(panel(), "Put the background back").onClick();
    expect(current().edits.backdrop).toEqual({ on: false, auto: false, points: [0.5, 0.5, 1], fill: "colour", colour: "#123456" });
    expect(lastLabel()).toBe("Put the background back");
    expect(tool.id).toBeNull();
  });

  it("start over and let me choose edit the backdrop's prompts; choosing by hand returns to Keep", () => {
    store.edit("p1", { backdrop: { on: true, auto: false, points: [0.5, 0.5, 1] } }, "x");
    tool = { ...tool, id: BACKDROP_TOOL, erase: true };
    button(panel(), "Start over").onClick();
    expect(current().edits.backdrop).toMatchObject({ auto: true, points: [] });
    expect(lastLabel()).toBe("Find the subject afresh");
    button(panel(), "It chose the wrong thing: let me choose").onClick();
    expect(current().edits.backdrop).toMatchObject({ auto: false, points: [] });
    expect(lastLabel()).toBe("Choose the subject by hand");
    expect(tool.erase).toBe(false);
  });
});

describe("fill buttons", () => {
  const b = (fill: "transparent" | "colour", colour: string) => ({ ...defaultSettings().backdrop, fill, colour });
  it.each([
    [b("colour", "#000000"), ["Black"]],
    [b("colour", "#ffffff"), ["White"]],
    [b("colour", "#808080"), []],
    [b("transparent", "#000000"), ["See-through"]],
  ])("%o marks %o", (backdrop, chosen) => {
    expect(taps.BACKDROP_FILLS.filter((f) => taps.fillChosen(backdrop, f)).map((f) => f.text)).toEqual(chosen);
  });
  it("labels read 'Background: ' and the text in lower case", () => {
    expect(taps.BACKDROP_FILLS.map(taps.fillLabel)).toEqual(["Background: see-through", "Background: white", "Background: black"]);
  });
});

describe("tap controls", () => {
  const controls = (q: { auto: boolean; points: number[] }) =>
    SubjectTapControls({ tool, setTool, q, onReset: () => undefined, onManual: () => undefined });

  it("Start over is off for an automatic set; let me choose is off until the first tap by hand", () => {
    expect(button(controls({ auto: true, points: [] }), "Start over").disabled).toBe(true);
    expect(button(controls({ auto: true, points: [] }), "It chose the wrong thing: let me choose").disabled).toBe(false);
    const waiting = controls({ auto: false, points: [] });
    expect(button(waiting, "It chose the wrong thing: let me choose").disabled).toBe(true);
    expect(renderToStaticMarkup(waiting)).toContain("Tap your subject on the photo.");
    const tapped = controls({ auto: false, points: [0.2, 0.2, 1] });
    expect(button(tapped, "It chose the wrong thing: let me choose").disabled).toBe(false);
    expect(button(tapped, "Start over").disabled).toBe(false);
    expect(renderToStaticMarkup(tapped)).toContain("Shift-tap does the opposite.");
  });

  it("Keep and Remove set the tap mode and show which one is on", () => {
    const c = controls({ auto: true, points: [] });
    expect(button(c, "＋ Keep").className).not.toContain("text-accent");
    expect(button(c, "－ Remove").className).toContain("text-accent");
    button(c, "＋ Keep").onClick();
    expect(tool.erase).toBe(false);
  });
});

describe("tap overlay rules", () => {
  const settings = defaultSettings();
  const frame = { x: 10, y: 20, w: 300, h: 200 };
  const opts = { busy: false, remove: false, frame, settings, W: 3, H: 2 };
  const press = { button: 0, alt: false, shift: false, x: 160, y: 120 };

  it.each([
    ["a secondary button passes to the view", { ...press, button: 2 }, opts, { kind: "pass" }],
    ["Alt passes to the view", { ...press, alt: true }, opts, { kind: "pass" }],
    ["busy swallows the tap", press, { ...opts, busy: true }, { kind: "ignore" }],
    ["outside the frame is ignored", { ...press, x: 5 }, opts, { kind: "ignore" }],
    ["Keep mode keeps", press, opts, { kind: "tap", x: 0.5, y: 0.5, keep: true }],
    ["Shift in Keep mode removes", { ...press, shift: true }, opts, { kind: "tap", x: 0.5, y: 0.5, keep: false }],
    ["Remove mode removes", press, { ...opts, remove: true }, { kind: "tap", x: 0.5, y: 0.5, keep: false }],
    ["Shift in Remove mode keeps", { ...press, shift: true }, { ...opts, remove: true }, { kind: "tap", x: 0.5, y: 0.5, keep: true }],
  ])("%s", (_name, p, o, expected) => {
    expect(taps.decideTap(p, o)).toEqual(expected);
  });

  it("a spot beyond the picture the subject was found in is reported", () => {
    // A crop reaching past the camera frame shows sensor outside 0..1.
    const wide = { ...settings, crop: { x: -0.2, y: 0, w: 1.4, h: 1 } };
    expect(taps.decideTap({ ...press, x: 12 }, { ...opts, settings: wide })).toEqual({ kind: "outside" });
  });

  it("shows keep and remove dots of an explicit set, never box corners, and none for an automatic set", () => {
    const q = { auto: false, points: [0.1, 0.1, 2, 0.9, 0.9, 3, 0.5, 0.5, 1, 0.25, 0.75, 0] };
    expect(taps.tapDots(q, settings, frame, 3, 2)).toEqual([
      { x: 160, y: 120, keep: true },
      { x: 85, y: 170, keep: false },
    ]);
    expect(taps.tapDots({ ...q, auto: true }, settings, frame, 3, 2)).toEqual([]);
    expect(taps.pictureSize({})).toEqual([3, 2]);
    expect(taps.tapLabel([0.5, 0.5, 0])).toBe("Remove from cut-out");
    expect(taps.tapLabel([0.5, 0.5, 1])).toBe("Keep in cut-out");
  });
});
