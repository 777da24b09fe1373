import { beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, open, resetShell } from "../testing/shell";

vi.mock("../shell/core", async () => (await import("../testing/shell")).shellCore());
vi.mock("../shell/path", async () => (await import("../testing/shell")).shellPath());
vi.mock("../shell/dialog", async () => (await import("../testing/shell")).shellDialog());

import { defaultSettings } from "../develop/settings";
import { importFiles, importFolder, photoFrom } from "./importing";

beforeEach(resetShell);

describe("import", () => {
  it("photoFrom drops null fields and sets the catalog fields last", () => {
    const p = photoFrom({ path: "/a.jpg", name: "a.jpg", camera: null, rating: 4, iso: 100, raw: false });
    expect("camera" in p).toBe(false);
    expect(p).toMatchObject({ path: "/a.jpg", iso: 100, rating: 0, flag: 0, label: "", keywords: [], snapshots: [], raw: false });
    expect(p.edits).toEqual(defaultSettings());
    expect(p.id).toMatch(/[0-9a-f-]{36}/);
    expect(photoFrom({ path: "/a.jpg", name: "a" }).id).not.toBe(p.id);
  });

  it.each([false, true])("importFolder(%s) scans the chosen folder with that recursion", async (rec) => {
    open.mockResolvedValueOnce("/shoot");
    invoke.mockResolvedValueOnce({ files: [{ path: "/shoot/a.jpg", name: "a.jpg", camera: null }], rawSkipped: 2 });
    const result = await importFolder(rec);
    expect(open).toHaveBeenCalledWith({ directory: true, multiple: false, title: "Import a folder of photos" });
    expect(invoke).toHaveBeenCalledWith("scan", { paths: ["/shoot"], recursive: rec });
    expect(result!.rawSkipped).toBe(2);
    expect(result!.photos.map((p) => p.path)).toEqual(["/shoot/a.jpg"]);
  });

  it("a cancelled dialog answers null; one chosen file is scanned as a list of one", async () => {
    open.mockResolvedValueOnce(null);
    expect(await importFolder(true)).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
    open.mockResolvedValueOnce("/x/IMG.CR2");
    invoke.mockResolvedValueOnce({ files: [], rawSkipped: 0 });
    await importFiles();
    expect(invoke).toHaveBeenCalledWith("scan", { paths: ["/x/IMG.CR2"], recursive: false });
    const filter = (open.mock.calls[1] as unknown as [{ filters: { name: string; extensions: string[] }[] }])[0].filters[0];
    expect(filter.name).toBe("Photos");
    expect(filter.extensions.slice(0, 9)).toEqual(["jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "dng", "cr2"]);
    expect(filter.extensions.length).toBe(29);
  });

  it("a failing scan rejects with its message", async () => {
    open.mockResolvedValueOnce("/gone");
    invoke.mockRejectedValueOnce("No such file or directory (os error 2)");
    await expect(importFolder(false)).rejects.toBe("No such file or directory (os error 2)");
  });
});
