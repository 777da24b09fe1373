import { afterEach, describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";

async function markup(inApp: boolean, stored?: string): Promise<string> {
  vi.resetModules();
  const { quietBridge } = await import("../testing/backend");
  vi.doMock("../backend/bridge", () => quietBridge({ IN_APP: inApp }));
  vi.stubGlobal("localStorage", { getItem: () => stored ?? null, setItem: () => undefined });
  const store = await import("../store");
  store.resetStoreForTests();
  const { ExportDialog } = await import("./ExportDialog");
  return renderToStaticMarkup(createElement(ExportDialog, { onClose: () => undefined }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.doUnmock("../backend/bridge");
});

describe("export dialog", () => {
  it("stored PNG settings open with PNG, no quality slider and the camera details kept but disabled", async () => {
    const html = await markup(true, '{"quality":75,"format":"png","meta":"nolocation"}');
    expect(html).toContain('<option value="png" selected="">PNG</option>');
    expect(html).toContain('<option value="tiff">TIFF</option>');
    expect(html).not.toContain('type="range"');
    expect(html).toMatch(/<select disabled=""><option value="all">[^]*<option value="nolocation" selected="">/);
    expect(html).toContain("PNG files carry the colour profile but no camera details.");
    expect(html).toContain("Not chosen yet");
  });

  it.each([
    ["webp", "8 bits per channel, sRGB. WebP files carry no camera details.", true],
    ["jpeg", "8 bits per channel, sRGB.", false],
  ] as const)("%s keeps its quality slider, notes %j and disables camera details: %s", async (format, note, disabled) => {
    const html = await markup(true, `{"quality":75,"format":"${format}","meta":"none"}`);
    expect(html).toContain('type="range"');
    expect(html).toContain(`<p class="text-xs text-zinc-400">${note}</p>`);
    expect(html).toMatch(new RegExp(`<select${disabled ? ' disabled=""' : ""}><option value="all">[^]*<option value="none" selected="">`));
  });

  it("with no target the title counts none, Export is disabled and the example is a dash", async () => {
    const html = await markup(true);
    expect(html).toContain('aria-label="Export 0 photo"');
    expect(html).toContain("Example: —");
    expect(html).toMatch(/<button type="button" class="btn btn-accent" disabled="">Export<\/button>/);
  });

  it("the browser preview offers no TIFF and names the Downloads folder", async () => {
    const html = await markup(false, '{"format":"jpeg","quality":80}');
    expect(html).not.toContain("TIFF");
    expect(html).toContain('type="range" min="40" max="100" value="80"');
    expect(html).toContain("In the browser preview, exports go to your Downloads folder.");
    expect(html).not.toContain("Camera details in the file");
  });
});
