import { describe, expect, it, vi } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { defaultSettings } from "../develop/settings";
import { newToolState } from "../tools";
import { DevelopPanel } from "./DevelopPanel";

vi.mock("../backend/bridge", async (original) => ({ ...(await original<object>()), HAS_SUBJECT: false }));

describe("DevelopPanel without the subject tools", () => {
  it("leaves out the Background and Add an object sections", () => {
    const out = renderToStaticMarkup(
      <DevelopPanel
        photo={{ id: "p", path: "/a.jpg", name: "a.jpg", rating: 0, flag: 0, label: "", keywords: [], edits: defaultSettings(), snapshots: [] }}
        hist={null}
        cropping={false}
        setCropping={() => {}}
        aspect={null}
        setAspect={() => {}}
        tool={newToolState()}
        setTool={() => {}}
        onAddObject={() => {}}
      />,
    );
    expect(out).toContain(">Masks<");
    expect(out).not.toContain("Add an object");
    expect(out).not.toContain(">Background<");
  });
});
