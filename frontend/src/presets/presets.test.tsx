import { beforeEach, describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import * as store from "../store";
import type { Photo, Preset } from "../store";
import { Filmstrip } from "./Filmstrip";
import { PresetsPanel, applyToTargets } from "./PresetsPanel";
import { historyRows, presetGroups } from "./lists";
import { testPhoto } from "../testing/photos";

const photo = (id: string, extra: Partial<Photo> = {}): Photo => testPhoto(id, { folder: "/p", ...extra });
const preset = (id: string, group: string, builtin = false): Preset => ({ id, name: id, group, patch: { exposure: 1 }, ...(builtin ? { builtin } : {}) });
const panel = (p: Photo) => renderToStaticMarkup(createElement(PresetsPanel, { photo: p, onSavePreset: () => undefined }));
const now = (id: string) => store.photoById(id)!;

beforeEach(() => {
  vi.useFakeTimers();
  store.resetStoreForTests();
});

describe("preset groups", () => {
  it("groups follow their first preset, the user's first, and presets keep their order", () => {
    const user = [preset("u1", "My presets"), preset("u2", "My presets")];
    const builtin = [preset("a", "Colour", true), preset("b", "Film", true), preset("c", "Colour", true)];
    const groups = presetGroups(user, builtin);
    expect([...groups.keys()]).toEqual(["My presets", "Colour", "Film"]);
    expect(groups.get("Colour")!.map((p) => p.id)).toEqual(["a", "c"]);
    expect([...presetGroups([], builtin).keys()]).toEqual(["Colour", "Film"]);
  });

  it("without user presets only built-in groups are listed, none deletable", () => {
    store.addPhotos([photo("a")]);
    const html = panel(now("a"));
    expect(html).not.toContain("My presets");
    expect(html).not.toContain("Delete preset");
    expect(html).toContain(store.BUILTIN_PRESETS[0].name);
  });

  it("a user preset is listed first with its delete button", () => {
    store.addPhotos([photo("a")]);
    store.selectOnly("a");
    store.savePreset("Wedding warm", ["Light"]);
    const html = panel(now("a"));
    expect(html.indexOf("My presets")).toBeLessThan(html.indexOf(store.BUILTIN_PRESETS[0].group));
    expect(html).toContain('aria-label="Delete preset Wedding warm"');
  });
});

describe("applying a preset", () => {
  it("to one photo says nothing; to four it names the count", () => {
    store.addPhotos(["a", "b", "c", "d"].map((id) => photo(id)));
    const punch = store.BUILTIN_PRESETS[0];
    store.selectOnly("a");
    applyToTargets(punch);
    expect(store.getState().toast).toBeNull();
    for (const id of ["b", "c", "d"]) store.toggleSelect(id);
    applyToTargets(punch);
    expect(store.getState().toast).toBe(punch.name + " applied to 4 photos");
    expect(["a", "b", "c", "d"].every((id) => !store.isDefault(now(id).edits))).toBe(true);
  });
});

describe("snapshots and history", () => {
  it("the snapshots section is closed without snapshots and open with them", () => {
    store.addPhotos([photo("a")]);
    expect(panel(now("a"))).not.toContain("Name this look");
    store.addSnapshot("a", "Warm");
    store.addSnapshot("a", "Cool");
    store.addSnapshot("a", "  ");
    expect(now("a").snapshots.map((s) => s.name)).toEqual(["Warm", "Cool", "Snapshot 3"]);
    const html = panel(now("a"));
    expect(html).toContain('placeholder="Name this look"');
    expect(html).toContain('aria-label="Delete snapshot Snapshot 3"');
  });

  it("after two undos the two newest steps are dimmed and the third from the top is current", () => {
    store.addPhotos([photo("a")]);
    for (const v of [1, 2, 3]) {
      store.edit("a", { exposure: v }, "Exposure " + v);
      vi.advanceTimersByTime(2000);
    }
    store.undo("a");
    store.undo("a");
    const rows = historyRows(store.historyOf("a"));
    expect(rows.map((r) => [r.label, r.look])).toEqual([
      ["Exposure 3", "undone"],
      ["Exposure 2", "undone"],
      ["Exposure 1", "current"],
      ["Imported", "done"],
    ]);
    expect(panel(now("a"))).toMatch(/text-accent" aria-current="step">Exposure 1</);
    store.jumpHistory("a", rows[0].index);
    expect(now("a").edits.exposure).toBe(3);
  });
});

describe("filmstrip", () => {
  it("shows the visible photos in the grid's order with their ids, names and marks", () => {
    store.addPhotos([photo("b", { rating: 2 }), photo("a", { flag: 1 }), photo("c", { rating: 4 })]);
    store.selectOnly("b");
    store.toggleSelect("c");
    store.setFilter({ minRating: 1 });
    const html = renderToStaticMarkup(createElement(Filmstrip));
    expect([...html.matchAll(/data-id="(\w)"/g)].map((m) => m[1])).toEqual(["b", "c"]);
    expect(html).toContain('title="c.jpg"');
    const button = (id: string) => html.match(new RegExp(`<button[^>]*data-id="${id}"[^>]*>`))![0];
    expect(store.getState().activeId).toBe("c");
    expect(button("c")).toContain("border-accent");
    expect(button("b")).toContain("border-white/45");
    expect(html).toContain("font-size:9px");
  });
});
