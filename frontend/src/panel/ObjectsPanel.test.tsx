import { describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import { newObject } from "../develop/settings";
import type { Photo } from "../store/types";
import { OBJECT_TOOL, newToolState } from "../tools";
import { EMPTY_SPRITE, setSprite, spriteKey } from "../objects/cache";
import { ObjectsPanel } from "./ObjectsPanel";
import type { AddedObject } from "../develop";
import { testPhoto } from "../testing/photos";

function panel(objects: AddedObject[], selected?: string): string {
  const photo: Photo = testPhoto("a", {}, { objects });
  const tool = { ...newToolState(), id: selected ? OBJECT_TOOL + selected : null };
  return renderToStaticMarkup(createElement(ObjectsPanel, { photo, tool, setTool: () => undefined, onAdd: () => undefined }));
}

const obj = (id: string, src = "/s/" + id + ".jpg") => ({ ...newObject(src, "Obj " + id, 0.5, 0.5), id });
const disabled = (html: string, text: string) => new RegExp(`<button[^>]*disabled=""[^>]*>${text}</button>`).test(html);

describe("objects panel", () => {
  it("explains itself with no objects, and at six disables adding and duplicating", () => {
    const none = panel([]);
    expect(none).toContain("Puts the subject of another photo into this one");
    expect(disabled(none, "＋ Add an object from another photo")).toBe(false);
    const six = Array.from({ length: 6 }, (_, i) => obj(`o${i}`));
    const full = panel(six, "o5");
    expect(full).toContain("A photo can hold up to 6 added objects.");
    expect(disabled(full, "＋ Add an object from another photo")).toBe(true);
    expect(disabled(full, "Duplicate")).toBe(true);
    // The last object is already in front.
    expect(disabled(full, "To front")).toBe(true);
    expect(disabled(panel(six.slice(0, 5), "o0"), "Duplicate")).toBe(false);
  });

  it("shows the selected object's controls by what its sprite is", () => {
    const plain = panel([obj("x")], "x");
    expect(plain).toContain("Fix cut-out");
    expect(plain).toContain('aria-label="Trim the edge"');
    expect(plain).toContain('aria-label="Size" min="1" max="200" step="1" value="25"');
    expect(plain).not.toContain("Nothing has been cut out");
    expect(plain).not.toContain('aria-label="Strength"');

    const empty = obj("e", "/s/empty.jpg");
    setSprite(spriteKey(empty), EMPTY_SPRITE);
    expect(panel([empty], "e")).toContain("Nothing has been cut out of that photo yet. Choose Fix cut-out and tap the object.");

    const own = obj("o", "/s/own.png");
    setSprite(spriteKey(own), { ...EMPTY_SPRITE, empty: false, own: true });
    const ownHtml = panel([{ ...own, shadow: { ...own.shadow, on: true } }], "o");
    expect(ownHtml).not.toContain("Fix cut-out");
    expect(ownHtml).not.toContain("Trim the edge");
    expect(ownHtml).toContain('aria-label="Strength"');
    expect(ownHtml).toContain("Direction 90 falls towards you");
  });

  it("lists every object with its show box and remove button, controls only for the selected one", () => {
    const html = panel([obj("a"), { ...obj("b"), on: false }]);
    expect(html).toContain('aria-label="Obj a shown"');
    expect(html).toMatch(/<input type="checkbox" aria-label="Obj b shown"/);
    expect(html).toContain('aria-label="Remove Obj b"');
    expect(html).not.toContain("Done");
    expect(html).not.toContain("⇋ Flip");
    expect(panel([obj("a")], "a")).toContain("Done");
  });
});
