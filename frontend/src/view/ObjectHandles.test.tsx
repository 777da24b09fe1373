import { describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import type { Rect } from "../develop/rect";
import { defaultSettings, newObject } from "../develop/settings";
import type { Photo } from "../store/types";
import { OBJECT_TOOL, newToolState } from "../tools";
import { setSprite, spriteKey, EMPTY_SPRITE } from "../objects/cache";
import { ObjectHandles } from "./ObjectHandles";
import type { AddedObject } from "../develop";
import { testPhoto } from "../testing/photos";

function handles(objects: AddedObject[], selected: string, frame: Rect = { x: 0, y: 0, w: 300, h: 200 }): string {
  const edits = { ...defaultSettings(), objects };
  const photo: Photo = testPhoto("a", { edits, width: 3000, height: 2000 });
  const tool = { ...newToolState(), id: OBJECT_TOOL + selected };
  return renderToStaticMarkup(createElement(ObjectHandles, { photo, settings: edits, frame, tool, setTool: () => undefined }));
}

const obj = (id: string, extra: Partial<AddedObject> = {}) => ({ ...newObject(`/s/${id}.jpg`, "Obj " + id, 0.5, 0.5), id, ...extra });

describe("object handles", () => {
  it("draw nothing without the selected object or a frame", () => {
    expect(handles([obj("a")], "b")).toBe("");
    expect(handles([obj("a")], "a", { x: 0, y: 0, w: 0, h: 0 })).toBe("");
  });

  it("outline the selected object by its sprite's shape, or as a square without one", () => {
    // Size 0.25 of the long edge: 75 × 75 CSS pixels on a 300 × 200 frame, centred.
    const square = handles([obj("a")], "a");
    expect(square).toContain('points="112.5,62.5 187.5,62.5 187.5,137.5 112.5,137.5"');
    expect(square).toContain("<title>Drag to move Obj a</title>");
    expect(square).toContain('aria-label="Turn object" aria-valuenow="0"');
    expect(square.match(/aria-label="Object size" aria-valuenow="25"/g)).toHaveLength(4);
    const wide = obj("w");
    setSprite(spriteKey(wide), { ...EMPTY_SPRITE, empty: false, w: 200, h: 100 });
    expect(handles([wide], "w")).toContain('points="112.5,81.25 187.5,81.25 187.5,118.75 112.5,118.75"');
  });

  it("dash the other objects that are on; a hidden selected object keeps its handles", () => {
    const html = handles([obj("a", { on: false }), obj("b", { x: 0.2 }), obj("c", { on: false, x: 0.8 })], "a");
    expect(html).toContain("<title>Drag to move Obj a</title>");
    expect(html.match(/stroke-dasharray="4 4"/g)).toHaveLength(1);
    expect(html).toContain("<title>Obj b</title>");
    expect(html).not.toContain("<title>Obj c</title>");
  });
});
