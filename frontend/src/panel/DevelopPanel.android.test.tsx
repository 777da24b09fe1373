import { describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../develop/settings";
import { developPanelMarkup } from "../testing/panels";

vi.mock("../backend/bridge", async (original) => ({ ...(await original<object>()), HAS_SUBJECT: false }));

describe("DevelopPanel without the subject tools", () => {
  it("leaves out the Background and Add an object sections", () => {
    const out = developPanelMarkup({
      id: "p", path: "/a.jpg", name: "a.jpg", rating: 0, flag: 0, label: "", keywords: [], edits: defaultSettings(), snapshots: [],
    });
    expect(out).toContain(">Masks<");
    expect(out).not.toContain("Add an object");
    expect(out).not.toContain(">Background<");
  });
});
