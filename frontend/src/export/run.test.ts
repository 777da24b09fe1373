import { describe, expect, it, vi } from "vitest";
import { GROUP_NAMES } from "../store/groups";
import type { Photo } from "../store/types";
import { toggleGroup } from "./GroupPicker";
import type { ExportSettings } from "./render";
import { EXPORT_DEFAULTS, EXPORT_KEY, closingToast, exportTitle, loadExportSettings, progressLine, runExport } from "./run";
import type { ExportProgress, RunDeps } from "./run";

function memoryStorage(initial?: string, failWrites = false) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(EXPORT_KEY, initial);
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error("quota");
      data.set(k, v);
    },
  };
}

const photo = (name: string) => ({ id: name, name, path: "/p/" + name }) as Photo;

function deps(over: Partial<RunDeps> = {}) {
  const progress: ExportProgress[] = [];
  const toasts: string[] = [];
  const seen: [string, number, ExportSettings][] = [];
  const d: RunDeps = {
    inApp: true,
    android: false,
    pickExportFolder: vi.fn(async () => "/chosen"),
    clearSavedExports: vi.fn(),
    exportPhoto: async (p, seq, s) => {
      seen.push([p.name, seq, s]);
      if (p.name === "bad.jpg") throw new Error("The file could not be written.");
      return s.dir + "/" + p.name;
    },
    storage: memoryStorage(),
    toast: (t) => void toasts.push(t),
    onDir: vi.fn(),
    onProgress: (p) => void progress.push(p),
    ...over,
  };
  return { d, progress, toasts, seen };
}

describe("stored export settings", () => {
  it.each([
    [undefined, EXPORT_DEFAULTS],
    ["{not json", EXPORT_DEFAULTS],
    ["[1,2]", EXPORT_DEFAULTS],
    ['{"quality":75,"format":"png","extra":1}', { ...EXPORT_DEFAULTS, quality: 75, format: "png", extra: 1 }],
  ])("%s opens as the defaults overlaid with what was stored", (text, expected) => {
    expect(loadExportSettings(memoryStorage(text))).toEqual(expected);
  });
});

describe("texts", () => {
  it("singular and plural", () => {
    expect([exportTitle(1), exportTitle(2)]).toEqual(["Export 1 photo", "Export 2 photos"]);
    expect([closingToast(1, 0), closingToast(2, 0), closingToast(3, 1)]).toEqual([
      "Exported 1 photo",
      "Exported 2 photos",
      "Exported 2 of 3; 1 failed",
    ]);
  });
  it("the last marker shows only once the run is over and something succeeded", () => {
    expect(progressLine({ done: 1, failed: [], running: true, last: "/o/a.jpg" }, 3)).toBe("1 of 3 done");
    expect(progressLine({ done: 3, failed: [], running: false, last: "/o/c.jpg" }, 3)).toBe("3 of 3 done · last: /o/c.jpg");
    expect(progressLine({ done: 1, failed: ["x"], running: false }, 1)).toBe("1 of 1 done");
  });
});

describe("an export run", () => {
  it("goes on past a failure, lists it and reports the counts", async () => {
    const { d, progress, toasts, seen } = deps();
    const settings = { ...EXPORT_DEFAULTS, dir: "/out" };
    expect(await runExport([photo("a.jpg"), photo("bad.jpg"), photo("c.jpg")], settings, d)).toBe(true);
    expect(seen.map(([n, seq]) => [n, seq])).toEqual([["a.jpg", 1], ["bad.jpg", 2], ["c.jpg", 3]]);
    expect(progress.at(0)).toEqual({ done: 0, failed: [], running: true });
    const end = progress.at(-1)!;
    expect(end).toEqual({ done: 3, failed: ["bad.jpg: The file could not be written."], running: false, last: "/out/c.jpg" });
    expect(progressLine(end, 3)).toBe("3 of 3 done · last: /out/c.jpg");
    expect(toasts).toEqual(["Exported 2 of 3; 1 failed"]);
    expect(d.pickExportFolder).not.toHaveBeenCalled();
  });

  it("runs one photo at a time", async () => {
    let inFlight = 0;
    let most = 0;
    const { d } = deps({
      exportPhoto: async () => {
        most = Math.max(most, ++inFlight);
        await new Promise((r) => setTimeout(r, 1));
        inFlight -= 1;
        return "x";
      },
    });
    await runExport([photo("a"), photo("b"), photo("c")], { ...EXPORT_DEFAULTS, dir: "/o" }, d);
    expect(most).toBe(1);
  });

  it("first use in the app asks for a folder; cancelling starts nothing and stores nothing", async () => {
    const storage = memoryStorage();
    const { d, progress, toasts } = deps({ storage, pickExportFolder: vi.fn(async () => null) });
    expect(await runExport([photo("a.jpg")], EXPORT_DEFAULTS, d)).toBe(false);
    expect(progress).toEqual([]);
    expect(toasts).toEqual([]);
    expect(storage.data.size).toBe(0);
    expect(d.onDir).not.toHaveBeenCalled();
  });

  it("a chosen folder is used, shown and stored with the settings", async () => {
    const storage = memoryStorage();
    const { d, seen } = deps({ storage });
    await runExport([photo("a.jpg")], { ...EXPORT_DEFAULTS, quality: 70 }, d);
    expect(seen[0][2].dir).toBe("/chosen");
    expect(d.onDir).toHaveBeenCalledWith("/chosen");
    expect(JSON.parse(storage.data.get(EXPORT_KEY)!)).toEqual({ ...EXPORT_DEFAULTS, quality: 70, dir: "/chosen" });
  });

  it("the Android build uses its own folder each time and stores no folder", async () => {
    const storage = memoryStorage();
    const { d, seen } = deps({ android: true, storage, pickExportFolder: vi.fn(async () => "/cache/export") });
    await runExport([photo("a.jpg")], { ...EXPORT_DEFAULTS, dir: "/old" }, d);
    expect(d.clearSavedExports).toHaveBeenCalledOnce();
    expect(seen[0][2].dir).toBe("/cache/export");
    expect(JSON.parse(storage.data.get(EXPORT_KEY)!).dir).toBe("");
  });

  it("a failing storage write does not stop the run", async () => {
    const { d, toasts } = deps({ storage: memoryStorage(undefined, true) });
    await runExport([photo("a.jpg"), photo("b.jpg")], { ...EXPORT_DEFAULTS, dir: "/o" }, d);
    expect(toasts).toEqual(["Exported 2 photos"]);
  });
});

describe("group choice", () => {
  it("all, then clearing one leaves the rest; ticking it again puts it last", () => {
    const all = [...GROUP_NAMES];
    const name = GROUP_NAMES[2];
    const less = toggleGroup(all, name, false);
    expect(less).toHaveLength(GROUP_NAMES.length - 1);
    expect(less).not.toContain(name);
    expect(toggleGroup(less, name, true).at(-1)).toBe(name);
  });
});
