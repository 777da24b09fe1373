import { beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, resetShell } from "../testing/shell";

vi.mock("../shell/core", async () => (await import("../testing/shell")).shellCore());
vi.mock("../shell/path", async () => (await import("../testing/shell")).shellPath());
vi.mock("../shell/dialog", async () => (await import("../testing/shell")).shellDialog());

import { answerBytes, headerPath, toBase64, uploadPieces, UPLOAD_PIECE } from "./bridge";
import { loadCatalogBackup, matteGet, setAsideCatalog } from "./catalog";
import { exportHeaders } from "./exports";
import { joinPath } from "./ids";
import { baseThumb, isRawPath, readRawHeader, runLimited, scaledSize, sensorSource } from "./source";

beforeEach(resetShell);

describe("paths and headers", () => {
  it.each([
    ["C:\\Photos", "a.jpg", "C:\\Photos\\a.jpg"],
    ["C:/Photos/", "a.jpg", "C:/Photos/a.jpg"],
    ["/home/me", "a.jpg", "/home/me/a.jpg"],
    ["D:\\x\\", "b.png", "D:\\x\\b.png"],
  ])("joinPath(%s, %s) is %s", (dir, name, out) => {
    expect(joinPath(dir, name)).toBe(out);
  });

  it("percent-encodes paths with the URI-component rule and round-trips them", () => {
    const path = "/home/me/Fotos – März/Été (1)*!~'.jpg";
    const enc = headerPath(path);
    expect(enc).toMatch(/^[A-Za-z0-9\-_.!~*'()%]*$/);
    expect(enc).toContain("(1)*!~'.jpg");
    expect(enc).toContain("%20");
    expect(decodeURIComponent(enc)).toBe(path);
  });

  it("in-memory pictures send an empty metadata source", () => {
    const req = { format: "jpeg", kind: "encoded", width: 10, height: 20, meta: "all" } as const;
    expect(exportHeaders("/out", "a b.jpg", { ...req, source: "file:123" })).toEqual({
      "x-path": "%2Fout%2Fa%20b.jpg",
      "x-format": "jpeg",
      "x-kind": "encoded",
      "x-width": "10",
      "x-height": "20",
      "x-source": "",
      "x-meta": "all",
    });
    expect(exportHeaders("/out", "a.jpg", { ...req, source: "demo:3" })["x-source"]).toBe("");
    expect(exportHeaders("/out", "a.jpg", { ...req, source: "/p/IMG 1.CR2" })["x-source"]).toBe("%2Fp%2FIMG%201.CR2");
  });

  it("isRawPath compares the last extension case-blind", () => {
    expect([isRawPath("photo.jpg"), isRawPath("IMG_0001.CR2"), isRawPath("a.3FR"), isRawPath("raw"), isRawPath("x.dng.jpg")]).toEqual([
      false, true, true, true, false,
    ]);
  });
});

describe("bytes", () => {
  it("upload pieces: empty body is one empty piece; the piece size boundary", () => {
    expect(uploadPieces(new Uint8Array(0)).map((p) => p.length)).toEqual([0]);
    expect(uploadPieces(new Uint8Array(UPLOAD_PIECE)).length).toBe(1);
    expect(uploadPieces(new Uint8Array(UPLOAD_PIECE + 1)).map((p) => p.length)).toEqual([UPLOAD_PIECE, 1]);
  });

  it("base64 of pieces longer than one run matches the standard encoding", () => {
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 7919) & 255);
    const nodeBuffer = (globalThis as unknown as { Buffer: { from(b: Uint8Array): { toString(enc: string): string } } }).Buffer;
    expect(toBase64(bytes)).toBe(nodeBuffer.from(bytes).toString("base64"));
    expect(toBase64(new Uint8Array(0))).toBe("");
  });

  it("answerBytes views an array buffer without copying", () => {
    const buf = new ArrayBuffer(8);
    expect(answerBytes(buf).buffer).toBe(buf);
    expect(answerBytes(null).length).toBe(0);
  });

  it("matteGet answers null for zero bytes, the bytes otherwise", async () => {
    invoke.mockResolvedValueOnce(new ArrayBuffer(0));
    expect(await matteGet("0123456789abcdef01234567")).toBeNull();
    invoke.mockResolvedValueOnce(new Uint8Array([31, 139]).buffer);
    expect(Array.from((await matteGet("0123456789abcdef01234567"))!)).toEqual([31, 139]);
    expect(invoke).toHaveBeenLastCalledWith("matte_get", { key: "0123456789abcdef01234567" });
  });
});

describe("the catalog's files", () => {
  const DIR = "/home/me/.local/share/qm/";
  /** The application-data folder as read_file and write_file see it; write_file numbers a taken name as the backend does. */
  function folder(files: Record<string, number[]>): Record<string, number[]> {
    invoke.mockImplementation(async (...args: unknown[]) => {
      const [name, body, opts] = args as [string, { path: string } | Uint8Array, { headers: Record<string, string> }];
      if (name === "read_file") {
        const bytes = files[(body as { path: string }).path.slice(DIR.length)];
        if (!bytes) throw "No such file or directory (os error 2)";
        return new Uint8Array(bytes).buffer;
      }
      const wanted = decodeURIComponent(opts.headers["x-path"]).slice(DIR.length);
      let free = wanted;
      for (let n = 2; free in files; n++) free = wanted.replace(/\.json$/, `-${n}.json`);
      files[free] = Array.from(body as Uint8Array);
      return DIR + free;
    });
    return files;
  }

  it("a damaged catalog or backup is kept beside it under a free name, and the same bytes only once", async () => {
    const files = folder({ "catalog.json": [1, 2, 3], "catalog.json.bak": [7], "catalog-unreadable.json": [9] });
    expect(await setAsideCatalog()).toBe(DIR + "catalog-unreadable-2.json");
    expect(files["catalog-unreadable-2.json"]).toEqual([1, 2, 3]);
    expect(await setAsideCatalog()).toBe(DIR + "catalog-unreadable-2.json");
    expect(await setAsideCatalog("catalog.json.bak")).toBe(DIR + "catalog-backup-unreadable.json");
    expect(files["catalog-backup-unreadable.json"]).toEqual([7]);
    expect(Object.keys(files)).toHaveLength(5);
    folder({});
    await expect(setAsideCatalog()).rejects.toMatch(/os error 2/);
  });

  it("reads the backup as UTF-8 text; a missing one is none, other bytes fail as the catalog's do", async () => {
    folder({ "catalog.json.bak": Array.from(new TextEncoder().encode('{"photos":["é"]}')) });
    expect(await loadCatalogBackup()).toBe('{"photos":["é"]}');
    folder({});
    expect(await loadCatalogBackup()).toBeNull();
    folder({ "catalog.json.bak": [0x7b, 0xff, 0x7d] });
    await expect(loadCatalogBackup()).rejects.toThrow("stream did not contain valid UTF-8");
  });
});

function rawReply(fields: Partial<Record<string, number>>, frame = [0, 0, 0, 0]): Uint8Array {
  const b = new Uint8Array(64 + 2 * 2 * 4 * 2);
  const v = new DataView(b.buffer);
  const w = [fields.kind ?? 1, fields.width ?? 2, fields.height ?? 2, fields.turn ?? 1, fields.fullW ?? 4000, fields.fullH ?? 3000];
  w.forEach((x, i) => v.setUint32(i * 4, x, true));
  [fields.radius ?? 0, 0.1, -0.2, 0.05, 1.01].forEach((x, i) => v.setFloat32(24 + i * 4, x, true));
  frame.forEach((x, i) => v.setUint32(44 + i * 4, x, true));
  return b;
}

describe("RAW replies", () => {
  it("a sensor reply without a frame or lens", () => {
    const h = readRawHeader(rawReply({ turn: 1 }));
    const src = sensorSource(h, new Uint16Array(16));
    expect(src).toMatchObject({ kind: "float", w: 2, h: 2, fullW: 4000, fullH: 3000, rawMode: "sensor" });
    expect(src.frame).toBeUndefined();
    expect(src.lens).toBeUndefined();
  });

  it("turn 2 is generic colour; a frame sets the full size; a lens radius gives the lens in source pixels", () => {
    const h = readRawHeader(rawReply({ turn: 2, radius: 2000, width: 400, fullW: 4000 }, [40, 30, 3920, 2940]));
    const src = sensorSource(h, new Uint16Array(16));
    expect(src.rawMode).toBe("sensor-generic");
    expect([src.fullW, src.fullH]).toEqual([3920, 2940]);
    expect(src.frame).toEqual({ x: 0.01, y: 0.01, w: 0.98, h: 0.98 });
    expect(src.lens!.unit).toBe(200);
    expect(src.lens!.scale).toBeCloseTo(1.01, 6);
  });

  it("a frame with a zero side is ignored", () => {
    const src = sensorSource(readRawHeader(rawReply({}, [10, 10, 0, 100])), new Uint16Array(16));
    expect(src.frame).toBeUndefined();
    expect(src.fullW).toBe(4000);
  });

  it.each([
    [4000, 3000, 512, { w: 512, h: 384 }],
    [300, 200, 512, null],
    [5000, 1, 512, { w: 512, h: 1 }],
  ])("scaledSize(%i, %i, %i)", (w, h, edge, out) => {
    expect(scaledSize(w, h, edge)).toEqual(out);
  });
});

describe("thumbnail limiter", () => {
  it("runs four at a time in arrival order and retries a failed path", async () => {
    const gates: (() => void)[] = [];
    let started = 0;
    const jobs = [0, 1, 2, 3, 4].map((i) =>
      runLimited(
        () =>
          new Promise<number>((resolve) => {
            started += 1;
            gates[i] = () => resolve(i);
          }),
      ),
    );
    await Promise.resolve();
    expect(started).toBe(4);
    gates[2]();
    await jobs[2];
    await Promise.resolve();
    expect(started).toBe(5);
    gates[0]();
    gates[1]();
    gates[3]();
    gates[4]();
    expect(await Promise.all(jobs)).toEqual([0, 1, 2, 3, 4]);

    invoke.mockRejectedValueOnce("cannot read").mockResolvedValueOnce(new Uint8Array([255, 216]).buffer);
    const first = baseThumb("/p/x.jpg");
    expect(baseThumb("/p/x.jpg")).toBe(first);
    await expect(first).rejects.toBe("cannot read");
    const second = baseThumb("/p/x.jpg");
    expect(second).not.toBe(first);
    expect(await second).toMatch(/^blob:/);
    expect(invoke).toHaveBeenLastCalledWith("thumbnail", { path: "/p/x.jpg", size: 512 });
  });
});

