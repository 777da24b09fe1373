import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import * as store from "../store";
import type { Photo } from "../store/types";
import { newToolState } from "../tools";
import { handleKey, installShortcuts } from "./install";
import type { KeyFrame } from "./install";
import { SHORTCUT_ROWS, shortcutFor } from "./shortcuts";
import type { KeyAction, KeyContext, KeyPress } from "./shortcuts";
import { testPhoto } from "../testing/photos";

const el = (tagName: string, type = "") => ({ tagName, type }) as unknown as EventTarget;
const BODY = el("BODY");

type Mods = Partial<Omit<KeyPress, "key">>;
const press = (key: string, mods: Mods = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  target: BODY,
  ...mods,
});

const LIB: KeyContext = { module: "library", activeId: "a", selectedCount: 1, hasClipboard: false, targetCount: 1, dialogOpen: false };
const DEV: KeyContext = { ...LIB, module: "develop" };
const EMPTY: KeyContext = { ...LIB, activeId: null, selectedCount: 0, targetCount: 0 };
const NONE: KeyAction = { kind: "none" };

describe("key mapping", () => {
  it.each<[string, KeyPress, KeyContext, KeyAction | null]>([
    // Command keys, Ctrl or Meta alike.
    ["Ctrl+Z undoes in the Library too", press("z", { ctrlKey: true }), LIB, { kind: "undo" }],
    ["Meta+Shift+Z redoes", press("Z", { metaKey: true, shiftKey: true }), DEV, { kind: "redo" }],
    ["Ctrl+Y redoes", press("y", { ctrlKey: true }), LIB, { kind: "redo" }],
    ["Ctrl+Z without a photo is swallowed", press("z", { ctrlKey: true }), EMPTY, NONE],
    ["Ctrl+Shift+C copies", press("C", { ctrlKey: true, shiftKey: true }), LIB, { kind: "copy" }],
    ["Ctrl+C is left to the page", press("c", { ctrlKey: true }), LIB, null],
    ["Ctrl+V is left to the page", press("v", { ctrlKey: true }), { ...LIB, hasClipboard: true }, null],
    ["Ctrl+S is left to the page", press("s", { ctrlKey: true }), LIB, null],
    ["Ctrl+Shift+V pastes", press("V", { ctrlKey: true, shiftKey: true }), { ...LIB, hasClipboard: true }, { kind: "dialog", dialog: "paste" }],
    ["Ctrl+Shift+V with no clipboard is swallowed", press("V", { ctrlKey: true, shiftKey: true }), LIB, NONE],
    ["Ctrl+Shift+S syncs two", press("S", { ctrlKey: true, shiftKey: true }), { ...LIB, selectedCount: 2, targetCount: 2 }, { kind: "dialog", dialog: "sync" }],
    ["Ctrl+Shift+S with one selected is swallowed", press("S", { ctrlKey: true, shiftKey: true }), LIB, NONE],
    ["Ctrl+A selects all, Shift or not", press("A", { ctrlKey: true, shiftKey: true }), EMPTY, { kind: "selectAll" }],
    ["Ctrl+E exports", press("e", { ctrlKey: true }), LIB, { kind: "dialog", dialog: "export" }],
    ["Ctrl+E with no target is swallowed", press("e", { ctrlKey: true }), EMPTY, NONE],
    ["Ctrl+' makes a virtual copy", press("'", { ctrlKey: true }), LIB, { kind: "virtualCopy" }],
    ["Ctrl+5 does not rate", press("5", { ctrlKey: true }), LIB, null],
    // Plain keys.
    ["G goes to the Library", press("g"), DEV, { kind: "module", module: "library" }],
    ["Shift+G acts like G", press("G", { shiftKey: true }), DEV, { kind: "module", module: "library" }],
    ["Alt+G does nothing", press("g", { altKey: true }), DEV, null],
    ["D opens Develop", press("d"), LIB, { kind: "module", module: "develop" }],
    ["D without a photo is swallowed", press("d"), EMPTY, NONE],
    ["Enter in the Library opens Develop", press("Enter"), LIB, { kind: "module", module: "develop" }],
    ["Enter in Develop does nothing", press("Enter"), DEV, null],
    ["Right arrow steps on", press("ArrowRight"), LIB, { kind: "step", delta: 1 }],
    ["Down arrow steps on", press("ArrowDown"), LIB, { kind: "step", delta: 1 }],
    ["Up arrow steps back", press("ArrowUp"), DEV, { kind: "step", delta: -1 }],
    ["Left arrow steps back even with no photo", press("ArrowLeft"), EMPTY, { kind: "step", delta: -1 }],
    ["an arrow on a focused slider moves the slider", press("ArrowLeft", { target: el("INPUT", "range") }), LIB, null],
    ["an arrow on a check box is left to it", press("ArrowDown", { target: el("INPUT", "checkbox") }), LIB, null],
    ["an arrow on a button steps", press("ArrowRight", { target: el("BUTTON") }), LIB, { kind: "step", delta: 1 }],
    // Target keys.
    ["0 clears the stars", press("0"), LIB, { kind: "rating", stars: 0 }],
    ["5 gives five stars", press("5"), DEV, { kind: "rating", stars: 5 }],
    ["a digit on a focused slider still rates", press("3", { target: el("INPUT", "range") }), LIB, { kind: "rating", stars: 3 }],
    ["6 is red", press("6"), LIB, { kind: "label", label: "red" }],
    ["9 is blue", press("9"), LIB, { kind: "label", label: "blue" }],
    ["P picks", press("P", { shiftKey: true }), LIB, { kind: "flag", flag: 1 }],
    ["U unflags", press("u"), LIB, { kind: "flag", flag: 0 }],
    ["X rejects", press("x"), LIB, { kind: "flag", flag: -1 }],
    ["Delete asks to remove", press("Delete"), LIB, { kind: "dialog", dialog: "remove" }],
    ["Backspace asks to remove", press("Backspace"), DEV, { kind: "dialog", dialog: "remove" }],
    ["digits do nothing without photos", press("5"), EMPTY, null],
    ["flags do nothing without photos", press("p"), EMPTY, null],
    ["Delete does nothing without photos", press("Delete"), EMPTY, null],
    ["Shift+5 is another character", press("%", { shiftKey: true }), LIB, null],
    // Develop keys.
    ["backslash toggles before/after", press("\\"), DEV, { kind: "before" }],
    ["R toggles cropping", press("r"), DEV, { kind: "crop" }],
    ["Escape lets go of the tool", press("Escape"), DEV, { kind: "release" }],
    ["R does nothing in the Library", press("r"), LIB, null],
    ["backslash does nothing in the Library", press("\\"), LIB, null],
    ["Escape does nothing in the Library", press("Escape"), LIB, null],
    ["R in Develop needs a target", press("r"), { ...EMPTY, module: "develop" }, null],
  ])("%s", (_name, e, c, action) => {
    expect(shortcutFor(e, c)).toEqual(action);
  });

  it("leaves every key to text fields and to open dialogs", () => {
    const fields = [el("INPUT", "text"), el("INPUT", "search"), el("INPUT", ""), el("INPUT", "number"), el("TEXTAREA"), el("SELECT")];
    const keys = [press("d"), press("5"), press("ArrowRight"), press("Delete"), press("z", { ctrlKey: true }), press("a", { ctrlKey: true })];
    for (const target of fields) for (const e of keys) expect(shortcutFor({ ...e, target }, DEV)).toBeNull();
    for (const e of [...keys, press("Escape"), press("g")]) expect(shortcutFor(e, { ...DEV, dialogOpen: true })).toBeNull();
  });

  it("lists the seventeen dialog rows with en-dash ranges", () => {
    expect(SHORTCUT_ROWS).toHaveLength(17);
    expect(SHORTCUT_ROWS.map((r) => r[0])).toContain("0 – 5");
    expect(SHORTCUT_ROWS.map((r) => r[0])).toContain("6 – 9");
  });
});

const photo = (id: string, extra: Partial<Photo> = {}): Photo => testPhoto(id, { folder: "/p", ...extra });

function keyEvent(key: string, mods: Mods = {}) {
  const e = { ...press(key, mods), defaultPrevented: false, preventDefault: () => (e.defaultPrevented = true) };
  return e;
}

describe("key handler", () => {
  let frame: KeyFrame;
  beforeEach(() => {
    vi.useFakeTimers();
    store.resetStoreForTests();
    store.addPhotos([photo("a", { label: "red" }), photo("b"), photo("c")]);
    frame = {
      dialog: null,
      openDialog: vi.fn(),
      workspace: {
        cropping: true,
        setCropping: vi.fn(),
        before: false,
        setBefore: vi.fn(),
        tool: { ...newToolState(), id: "mask-1", pick: true, size: 0.1 },
        setTool: vi.fn(),
      },
    };
  });
  const run = (key: string, mods: Mods = {}) => {
    const e = keyEvent(key, mods);
    const taken = handleKey(e as unknown as KeyboardEvent, frame);
    return { taken, prevented: e.defaultPrevented };
  };
  const labels = () => store.getState().photos.map((p) => p.label);

  it("6 toggles red across a mixed selection", () => {
    store.selectAll();
    expect(run("6")).toEqual({ taken: true, prevented: true });
    expect(labels()).toEqual(["", "red", "red"]);
    run("6");
    expect(labels()).toEqual(["red", "", ""]);
  });

  it("rates and flags the targets, and leaves other photos alone", () => {
    store.toggleSelect("b");
    run("4");
    run("x");
    const p = store.getState().photos;
    expect(p.map((x) => x.rating)).toEqual([4, 4, 0]);
    expect(p.map((x) => x.flag)).toEqual([-1, -1, 0]);
  });

  it("Ctrl+Z undoes the active photo's edit in the Library", () => {
    store.edit("a", { exposure: 1 }, "Exposure");
    expect(store.getState().module).toBe("library");
    run("z", { ctrlKey: true });
    expect(store.getState().photos[0].edits.exposure).toBe(0);
    run("z", { ctrlKey: true, shiftKey: true });
    expect(store.getState().photos[0].edits.exposure).toBe(1);
  });

  it("swallows Ctrl+Shift+V with an empty clipboard without opening anything", () => {
    expect(run("V", { ctrlKey: true, shiftKey: true })).toEqual({ taken: true, prevented: true });
    expect(frame.openDialog).not.toHaveBeenCalled();
    store.copySettings();
    run("V", { ctrlKey: true, shiftKey: true });
    expect(frame.openDialog).toHaveBeenCalledWith("paste");
  });

  it("in Develop, Escape ends cropping and lets go of the tool but keeps the brush", () => {
    store.setModule("develop");
    run("Escape");
    expect(frame.workspace.setCropping).toHaveBeenCalledWith(false);
    expect(frame.workspace.setTool).toHaveBeenCalledWith({ ...frame.workspace.tool, id: null, pick: false });
    run("\\");
    expect(frame.workspace.setBefore).toHaveBeenCalledWith(true);
    run("r");
    expect(frame.workspace.setCropping).toHaveBeenLastCalledWith(false);
  });

  it("keeps the default of keys it does not take, and does nothing while a dialog is open", () => {
    expect(run("c", { ctrlKey: true })).toEqual({ taken: false, prevented: false });
    frame.dialog = "export";
    expect(run("Delete")).toEqual({ taken: false, prevented: false });
    expect(run("d")).toEqual({ taken: false, prevented: false });
    expect(store.getState().module).toBe("library");
  });

  it("the arrow keys move through the visible photos", () => {
    run("ArrowRight");
    run("ArrowDown");
    run("ArrowDown");
    expect(store.getState().activeId).toBe("c");
    expect(store.getState().selected).toEqual(["c"]);
    run("ArrowLeft");
    expect(store.getState().activeId).toBe("b");
  });

  it("the installed listener reads the frame at each key press and goes away on removal", () => {
    const listeners = new Map<string, (e: KeyboardEvent) => void>();
    const win = {
      addEventListener: (t: string, f: (e: KeyboardEvent) => void) => listeners.set(t, f),
      removeEventListener: (t: string) => listeners.delete(t),
    } as unknown as Window;
    const remove = installShortcuts(win, () => frame);
    listeners.get("keydown")!(keyEvent("Delete") as unknown as KeyboardEvent);
    expect(frame.openDialog).toHaveBeenCalledWith("remove");
    remove();
    expect(listeners.size).toBe(0);
  });
});
