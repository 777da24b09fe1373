import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { defaultSettings } from "../develop/settings";
import type { Photo } from "../store";
import { newToolState } from "../tools";
import type { ToolState } from "../tools";
import { MaskHandles } from "./MaskHandles";
import { newMask } from "../masks/model";
import type { ShapeType } from "../masks/model";

function render(kind: ShapeType, tool: Partial<ToolState>, frameW = 600) {
  const mask = newMask(kind, defaultSettings(), 3000, 2000, []);
  const settings = { ...defaultSettings(), masks: [mask] };
  const photo = { id: "p", path: "/a.jpg", name: "a.jpg", width: 3000, height: 2000, edits: settings } as Photo;
  return renderToStaticMarkup(
    <MaskHandles
      photo={photo}
      settings={settings}
      frame={{ x: 0, y: 0, w: frameW, h: 400 }}
      tool={{ ...newToolState(), id: mask.id, ...tool }}
      setTool={() => undefined}
      busy={false}
      onLive={() => undefined}
      onPick={() => undefined}
    />,
  );
}

const labels = (html: string) => [...html.matchAll(/aria-label="([^"]*)"/g)].map((m) => m[1]);

describe("MaskHandles", () => {
  it("shows the dots of the selected gradient or oval", () => {
    expect(labels(render("linear", {}))).toEqual(["Gradient start: full effect", "Gradient end: no effect", "Move the gradient"]);
    expect(labels(render("radial", {}))).toEqual(["Move the oval", "Oval width", "Oval width", "Oval height", "Oval height"]);
  });

  it("turns the photo into a painting surface for a brush part", () => {
    expect(labels(render("brush", {}))).toEqual(["Paint the mask here"]);
  });

  it("shows the click surface of a range part only while the picker is armed", () => {
    expect(render("luma", { pick: false })).toBe("");
    expect(labels(render("colour", { pick: true }))).toEqual(["Click the photo to pick"]);
  });

  it("lays the tap surface over the photo for a subject part", () => {
    expect(labels(render("subject", {}))).toContain("Tap the photo to correct the cut-out");
  });

  it("renders nothing without a frame or a selected mask", () => {
    expect(render("linear", {}, 0)).toBe("");
    expect(render("linear", { id: "another" })).toBe("");
  });
});
