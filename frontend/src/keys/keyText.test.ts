import { describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import * as A from "./actions";
import type { ActionRecord } from "./actions";
import { bindingsOf } from "./keyText";
import type { KeyBinding } from "./keyText";
import { KEYS, keyHit, keyTable } from "./shortcuts";
import type { KeyContext } from "./shortcuts";

const plain = (key: string): KeyBinding => ({ key, command: false, shift: false });

describe("shortcut texts read back as keys", () => {
  it.each<[string, KeyBinding[] | null]>([
    ["Ctrl+Shift+Z", [{ key: "z", command: true, shift: true }]],
    ["Ctrl+'", [{ key: "'", command: true, shift: false }]],
    ["\\", [plain("\\")]],
    ["Esc", [plain("escape")]],
    ["0 – 5", ["0", "1", "2", "3", "4", "5"].map(plain)],
    ["P / U / X", ["p", "u", "x"].map(plain)],
    ["← →", [plain("arrowleft"), plain("arrowright")]],
    // What names no key is refused whole.
    ["Alt+Z", null],
    ["Ctrl+Home", null],
    ["5 – 0", null],
    ["G /  D", null],
  ])("%s", (text, want) => {
    expect(bindingsOf(text)).toEqual(want);
  });
});

describe("the key table of the records", () => {
  // A state in which every keyed record can run.
  const ALL: KeyContext = { module: "develop", activeId: "a", selectedCount: 2, hasClipboard: true, targetCount: 2, dialogOpen: false };

  it("runs each record by exactly the keys its shortcut text shows", () => {
    expect(KEYS.faults).toEqual([]);
    const keyed = A.ACTIONS.filter((a) => a.shortcut !== undefined);
    expect(keyed.length).toBeGreaterThanOrEqual(18);
    for (const record of keyed) {
      for (const b of bindingsOf(record.shortcut!)!) {
        const e = { key: b.key, ctrlKey: b.command, metaKey: false, altKey: false, shiftKey: b.shift, target: null };
        const hit = keyHit(e, ALL);
        expect(hit === null || hit === "none" ? hit : hit.record.name, `${record.shortcut} (${b.key})`).toBe(record.name);
      }
    }
  });

  it("reports a key two records claim, a text naming no key and keys with no key action", () => {
    const one: ActionRecord = { name: "one", label: "One", shortcut: "Ctrl+K", keyAction: () => ({ kind: "none" }), history: "none", perform: () => undefined };
    const two: ActionRecord = { ...one, name: "two", shortcut: "Q", moreKeys: "Ctrl+K" };
    const odd: ActionRecord = { ...one, name: "odd", shortcut: "Hyper+K" };
    const mute: ActionRecord = { ...one, name: "mute", shortcut: "M", keyAction: undefined };
    expect(keyTable([one, two, odd, mute]).faults).toEqual([
      "Ctrl+k: one and two",
      'odd: "Hyper+K" names no key',
      "mute: keys without a key action",
    ]);
  });
});
