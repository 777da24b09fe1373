import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", () => ({
  loadCatalog: vi.fn(async () => null),
  saveCatalog: vi.fn(async () => undefined),
  setAsideCatalog: vi.fn(async () => null),
  forgetCopies: vi.fn(),
}));

import { defaultSettings } from "../develop/settings";
import * as store from "../store";
import type { Photo } from "../store";
import { newToolState } from "../tools";
import * as A from "./actions";
import type { ActionFrame, ActionRecord } from "./actions";

describe("how the records read", () => {
  it.each<[string, string]>([
    [A.titleOf(A.undo), "Undo (Ctrl+Z)"],
    [A.titleOf(A.redo), "Redo (Ctrl+Shift+Z)"],
    [A.titleOf(A.before), "Before / after (\\)"],
    [A.titleOf(A.copy), "Copy settings (Ctrl+Shift+C)"],
    [A.titleOf(A.sync), "Give the selected photos the active photo's settings (Ctrl+Shift+S)"],
    [A.titleOf(A.virtualCopy), "Second version of this photo, same file (Ctrl+')"],
    [A.titleOf(A.reset), "Back to the untouched photo"],
    [A.titleOf(A.shortcuts), "Keyboard shortcuts"],
    // Shared modifiers are written once, and only where all share them.
    [A.joinShortcuts([A.copy, A.paste]), "Ctrl+Shift+C / V"],
    [A.joinShortcuts([A.undo, A.redo]), "Ctrl+Z / Ctrl+Shift+Z"],
    [A.joinShortcuts([A.library, A.develop]), "G / D"],
    [A.joinShortcuts([A.virtualCopy, A.exportPhotos]), "Ctrl+' / E"],
  ])("%s", (got, want) => {
    expect(got).toBe(want);
  });

  it("every record has its own name", () => {
    const names = A.ACTIONS.map((a) => a.name);
    expect(new Set(names).size).toBe(names.length);
  });
});

function photo(id: string, extra: Partial<Photo> = {}): Photo {
  return { path: "/p/" + id + ".jpg", name: id + ".jpg", folder: "/p", id, rating: 0, flag: 0, label: "", keywords: [], edits: defaultSettings(), snapshots: [], ...extra };
}

/** The values the records that take one are run with. */
const ARGS: Record<string, unknown> = { step: 1, rating: 3, label: "red", flag: -1 };

describe("history policy", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    store.resetStoreForTests();
    const backdrop = { ...defaultSettings().backdrop, on: true };
    store.addPhotos([photo("a", { edits: { ...defaultSettings(), backdrop } }), photo("b")]);
    // A step to undo and one to redo.
    store.edit("a", { exposure: 1 }, "Exposure");
    store.edit("a", { contrast: 10 }, "Contrast");
    store.undo("a");
  });

  it.each(A.ACTIONS.map((a) => [a.name, a] as const))("%s keeps to its policy", (_name, action) => {
    const frame: ActionFrame = {
      dialog: null,
      openDialog: vi.fn(),
      workspace: { cropping: false, setCropping: vi.fn(), before: false, setBefore: vi.fn(), tool: newToolState(), setTool: vi.fn() },
      runImport: vi.fn(),
      includeSubfolders: true,
    };
    const h = store.historyOf("a");
    const was = { labels: h.stack.map((e) => e.label), index: h.index, version: store.getState().historyVersion };
    (action as ActionRecord<unknown, ActionFrame>).perform(frame, ARGS[action.name]);
    const now = store.historyOf("a");
    if (action.history === "none") {
      expect(store.getState().historyVersion).toBe(was.version);
      expect(now.index).toBe(was.index);
    } else if (action.history === "travel") {
      expect(now.stack.map((e) => e.label)).toEqual(was.labels);
      expect(Math.abs(now.index - was.index)).toBe(1);
    } else {
      expect(now.index).toBe(was.index + 1);
      expect(now.stack).toHaveLength(was.index + 2);
    }
  });
});
