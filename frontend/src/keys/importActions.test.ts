import { describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

// The imports only say what they were asked for.
const asked = vi.hoisted(() => [] as unknown[][]);
vi.mock("../store/importing", async (original) => ({
  ...(await original<typeof import("../store/importing")>()),
  importFolder: vi.fn(async (sub: boolean) => (asked.push(["folder", sub]), null)),
  importFiles: vi.fn(async () => (asked.push(["files"]), null)),
  samplePhotos: vi.fn(async () => (asked.push(["samples"]), [])),
}));

import { newToolState } from "../tools";
import * as A from "./actions";
import type { ActionFrame } from "./actions";
import type { KeyContext } from "./keyTypes";

describe("the import actions", () => {
  const c: KeyContext = { module: "library", activeId: null, selectedCount: 0, hasClipboard: false, targetCount: 0, dialogOpen: false };

  it("run their import as the frame's one running import, with the sub-folder choice", async () => {
    const jobs: Promise<unknown>[] = [];
    const frame = (includeSubfolders: boolean): ActionFrame => ({
      dialog: null,
      openDialog: vi.fn(),
      workspace: { cropping: false, setCropping: vi.fn(), before: false, setBefore: vi.fn(), tool: newToolState(), setTool: vi.fn() },
      runImport: (job) => void jobs.push(job()),
      includeSubfolders,
    });
    A.importFolder.perform(frame(false));
    A.importFolder.perform(frame(true));
    A.importFiles.perform(frame(true));
    await expect(Promise.all(jobs)).resolves.toEqual([null, null, null]);
    A.importSamples.perform(frame(true));
    await expect(jobs[3]).resolves.toEqual({ photos: [], rawSkipped: 0 });
    expect(asked).toEqual([["folder", false], ["folder", true], ["files"], ["samples"]]);
  });

  it.each([
    ["while an import runs or the catalog loads", false],
    ["when the frame does not say", undefined],
  ])("are off %s", (_name, importFree) => {
    for (const action of [A.importFolder, A.importFiles, A.importSamples]) {
      expect(A.canRun(action, { ...c, importFree })).toBe(false);
      expect(A.canRun(action, { ...c, importFree: true })).toBe(true);
      expect(A.tooltipOf(action)).toBeUndefined();
    }
  });
});
