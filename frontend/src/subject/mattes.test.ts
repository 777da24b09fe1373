import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type DevelopSettings } from "../develop/settings";
import { matteKey, peekMatte, setMatte } from "../masks/rasters";
import type { Mask } from "../develop";
import type { Embedding, MaskSet } from "./engine";

// The machine running the tests is shared; model-sized arrays can take a while under load.
vi.setConfig({ testTimeout: 30_000 });

const fake = vi.hoisted(() => ({
  disk: new Map<string, Uint8Array>(),
  puts: [] as string[],
  getFails: false,
  encodes: 0,
  decodes: [] as number[][],
  fail: null as string | null,
  answer: null as null | ((p: number[]) => MaskSet),
}));

vi.mock("../backend/catalog", async () =>
  (await import("../testing/backend")).quietCatalog({
    matteGet: vi.fn(async (key: string) => {
      if (fake.getFails) throw new Error("no backend");
      return fake.disk.get(key) ?? null;
    }),
    mattePut: vi.fn(async (key: string, bytes: Uint8Array) => {
      fake.puts.push(key);
      fake.disk.set(key, bytes);
    }),
  }),
);

vi.mock("./engine", async (original) => ({
  ...(await original<typeof import("./engine")>()),
  embeddingFor: vi.fn(async () => {
    fake.encodes++;
    await new Promise((r) => setTimeout(r, 5));
    if (fake.fail) throw new Error(fake.fail);
    return {} as Embedding;
  }),
  decodeMasks: vi.fn(async (_e: Embedding, prompts: readonly number[]) => {
    fake.decodes.push([...prompts]);
    return fake.answer!([...prompts]);
  }),
}));

const { MATTE_BYTES, ensureMattes, ensureOne, gunzipBytes, gzipBytes, matteFromLogits, mattesReady } = await import("./mattes");
const { runQueued } = await import("./engine");
const { NOT_WANTED } = await import("../base");

const PLANE = 65_536;

/** Plane k holds the constant logit values[k]. */
function constantPlanes(values: number[], scores = [0.9, 0.2, 0.8, 0.5]): MaskSet {
  const masks = new Float32Array(4 * PLANE);
  values.forEach((v, k) => masks.fill(v, k * PLANE, (k + 1) * PLANE));
  return { masks, scores: new Float32Array(scores) };
}

/** Byte-for-byte equality without the matcher's element-wise diff, which is slow for a megabyte. */
const same = (a: Uint8Array | undefined, b: Uint8Array | undefined) => !!a && !!b && a.length === b.length && a.every((v, i) => v === b[i]);

const settle = () => new Promise((r) => setTimeout(r, 20));

beforeEach(() => {
  fake.disk.clear();
  fake.puts = [];
  fake.getFails = false;
  fake.encodes = 0;
  fake.decodes = [];
  fake.fail = null;
  // Plane k of every answer is the constant logit k - 1.5: plane 0 gives 12, planes 1..3 lie above 0.
  fake.answer = () => constantPlanes([-1, 0, 1, 2]);
});

describe("matte from logits", () => {
  it.each([
    [0, 128],
    [1, 243],
    [-1, 12],
    [2, 254],
    [-2, 1],
  ])("a logit of %d gives the byte %d", (logit, byte) => {
    const m = matteFromLogits(constantPlanes([0, 0, logit, 0]).masks, 2);
    expect(m.length).toBe(1024 * 1024);
    expect(m[0]).toBe(byte);
    expect(m[1024 * 1024 - 1]).toBe(byte);
  });

  it("upscales rows by four: the first two and last two rows take the edge rows fully", () => {
    const masks = new Float32Array(4 * PLANE).fill(2);
    masks.fill(-2, 0, 256); // mask row 0
    masks.fill(-2, 254 * 256, 255 * 256); // mask row 254
    masks.fill(1, 255 * 256, PLANE); // mask row 255
    const m = matteFromLogits(masks, 0);
    const row = (i: number) => m[i * 1024 + 500];
    expect([row(0), row(1)]).toEqual([1, 1]);
    // Row 2 takes 0.125 of mask row 1: v = −2 × 0.875 + 2 × 0.125 = −1.5.
    expect(row(2)).toBe(Math.floor(255 / (1 + Math.exp(4.5)) + 0.5));
    expect([row(1022), row(1023)]).toEqual([243, 243]);
  });
});

describe("gzip", () => {
  it("round-trips, and refuses bytes that are not gzip", async () => {
    const bytes = Uint8Array.from({ length: 5000 }, (_, i) => i % 7);
    const packed = await gzipBytes(bytes);
    expect([packed[0], packed[1]]).toEqual([0x1f, 0x8b]);
    expect(await gunzipBytes(packed)).toEqual(bytes);
    await expect(gunzipBytes(new TextEncoder().encode("not gzip at all"))).rejects.toBeDefined();
  });

  it("stops inflating at the limit", async () => {
    // Twice a matte of zeros packs into a few KiB; the reader gives up at the limit.
    const bomb = await gzipBytes(new Uint8Array(2 * MATTE_BYTES));
    await expect(gunzipBytes(bomb, MATTE_BYTES)).rejects.toThrow("more than 1048576 bytes");
    const exact = await gzipBytes(new Uint8Array(MATTE_BYTES).fill(3));
    expect((await gunzipBytes(exact, MATTE_BYTES)).length).toBe(MATTE_BYTES);
  });
});

describe("ensureOne", () => {
  it("takes a stored matte file without the models", async () => {
    const q = { auto: false, points: [0.5, 0.5, 1, 0.2, 0.2, 0] };
    const key = matteKey("/m/disk.jpg", q);
    const data = new Uint8Array(MATTE_BYTES).fill(200);
    fake.disk.set(key, await gzipBytes(data));
    await ensureOne("/m/disk.jpg", q);
    expect(same(peekMatte(key)?.data, data)).toBe(true);
    expect(fake.encodes).toBe(0);
    expect(fake.puts).toEqual([]);
  });

  it.each([
    ["holds 1,000,000 bytes", () => gzipBytes(new Uint8Array(1_000_000))],
    ["holds more than 1,048,576 bytes", () => gzipBytes(new Uint8Array(MATTE_BYTES + 1))],
    ["is not gzip", async () => new Uint8Array(MATTE_BYTES)],
  ])("replaces a matte file that %s with a computed one", async (_name, bad) => {
    const q = { auto: false, points: [0.25, 0.5, 1, 0.75, 0.5, 1] };
    const path = "/m/bad-" + _name + ".jpg";
    const key = matteKey(path, q);
    fake.disk.set(key, await bad());
    await ensureOne(path, q);
    // Two points read plane 0.
    expect(peekMatte(key)?.data[0]).toBe(Math.floor(255 / (1 + Math.exp(3)) + 0.5));
    // The write to disk runs behind the answer; wait for it rather than for a fixed time.
    await vi.waitFor(() => expect(fake.puts).toEqual([key]), { timeout: 5000 });
    expect(same(await gunzipBytes(fake.disk.get(key)!), peekMatte(key)?.data)).toBe(true);
  });

  it("computes when the backend cannot be asked", async () => {
    fake.getFails = true;
    await ensureOne("/m/nobackend.jpg", { auto: false, points: [0.5, 0.5, 1, 0.6, 0.6, 1] });
    expect(fake.decodes).toHaveLength(1);
  });

  it("a single point takes the alternative the model rates highest", async () => {
    const q = { auto: false, points: [0.5, 0.5, 1] };
    fake.answer = () => constantPlanes([-2, -1, 2, 0], [0.99, 0.3, 0.8, 0.8]);
    await ensureOne("/m/one.jpg", q);
    expect(peekMatte(matteKey("/m/one.jpg", q))?.data[12345]).toBe(254);
  });

  it("hand mode before the first tap is all background and writes no file", async () => {
    const q = { auto: false, points: [] };
    await ensureOne("/m/hand.jpg", q);
    const m = peekMatte(matteKey("/m/hand.jpg", q))!;
    expect(m.w).toBe(1024);
    expect(m.data.every((b) => b === 0)).toBe(true);
    await settle();
    expect(fake.puts).not.toContain(matteKey("/m/hand.jpg", q));
    expect(fake.decodes).toEqual([]);
  });

  it("the same matte asked for twice at once runs the models once", async () => {
    const q = { auto: false, points: [0.1, 0.1, 1, 0.2, 0.2, 1] };
    const a = ensureOne("/m/twice.jpg", q);
    const b = ensureOne("/m/twice.jpg", q);
    await Promise.all([a, b]);
    expect(fake.encodes).toBe(1);
    expect(fake.decodes).toHaveLength(1);
    await ensureOne("/m/twice.jpg", q);
    expect(fake.encodes).toBe(1);
  });

  it("a matte nobody waits for when its turn comes is not made; one that a caller still awaits is", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const held = runQueued(() => gate);
    const q = (x: number) => ({ auto: false, points: [x, x, 1, 0.5, 0.5, 1] });
    let gridWants = true;
    const scrolledPast = ensureOne("/m/scrolled.jpg", q(0.1), () => gridWants);
    void ensureOne("/m/shared.jpg", q(0.2), () => gridWants);
    const stillShown = ensureOne("/m/shared.jpg", q(0.2), () => true);
    gridWants = false;
    release();
    await held;
    await expect(scrolledPast).rejects.toThrow(NOT_WANTED);
    await stillShown;
    expect(fake.encodes).toBe(1);
    expect(peekMatte(matteKey("/m/shared.jpg", q(0.2)))).toBeDefined();
    expect(peekMatte(matteKey("/m/scrolled.jpg", q(0.1)))).toBeUndefined();
    // Back on screen, it is asked for afresh and made.
    await ensureOne("/m/scrolled.jpg", q(0.1), () => true);
    expect(fake.encodes).toBe(2);
  });

  it("a failed run stores nothing and the next request tries again", async () => {
    const q = { auto: false, points: [0.3, 0.3, 1, 0.4, 0.4, 1] };
    fake.fail = "The subject model is missing (/models/subject_encoder.onnx): No such file";
    await expect(ensureOne("/m/fail.jpg", q)).rejects.toThrow("The subject model is missing");
    expect(peekMatte(matteKey("/m/fail.jpg", q))).toBeUndefined();
    fake.fail = null;
    await ensureOne("/m/fail.jpg", q);
    expect(peekMatte(matteKey("/m/fail.jpg", q))).toBeDefined();
  });
});

describe("ensureMattes", () => {
  const subjectMask = (id: string, points: number[]): Mask => ({
    id,
    name: id,
    on: id !== "m2",
    invert: false,
    amount: 100,
    parts: [{ mode: "add", shape: { type: "subject", auto: points.length === 0, points } }],
    adj: {} as Mask["adj"],
  });

  it("needs nothing for plain settings", async () => {
    expect(mattesReady("/m/plain.jpg", defaultSettings())).toBe(true);
    await ensureMattes("/m/plain.jpg", defaultSettings());
    expect(fake.encodes).toBe(0);
  });

  it("makes the backdrop's and every subject part's matte, one after another; automatic sets share one", async () => {
    const s: DevelopSettings = defaultSettings();
    s.backdrop = { ...s.backdrop, on: true };
    s.masks = [subjectMask("m1", [0.5, 0.5, 1, 0.1, 0.1, 0]), subjectMask("m2", [0.2, 0.8, 1, 0.3, 0.3, 1]), subjectMask("m3", [])];
    const path = "/m/three.jpg";
    expect(mattesReady(path, s)).toBe(false);
    const order: string[] = [];
    fake.answer = (p) => {
      order.push(p.join(","));
      expect(mattesReady(path, s)).toBe(false);
      return constantPlanes([1, 1, 1, 1]);
    };
    await ensureMattes(path, s);
    expect(mattesReady(path, s)).toBe(true);
    // Backdrop (automatic: 25 grid seeds, no seed scores) first, then the two masks in order; m3 shares the backdrop's matte.
    expect(order.slice(-2)).toEqual(["0.5,0.5,1,0.1,0.1,0", "0.2,0.8,1,0.3,0.3,1"]);
    expect(fake.encodes).toBe(3);
  }, 20_000);

  it("the first failure fails the call while the other runs keep their results", async () => {
    const s = defaultSettings();
    s.masks = [subjectMask("m1", [0.5, 0.5, 1, 0.6, 0.6, 1]), subjectMask("m4", [0.7, 0.5, 1, 0.6, 0.6, 1])];
    fake.answer = (p) => {
      if (p[0] === 0.5) throw new Error("decoder broke");
      return constantPlanes([1, 1, 1, 1]);
    };
    await expect(ensureMattes("/m/partial.jpg", s)).rejects.toThrow("decoder broke");
    await vi.waitFor(() => expect(peekMatte(matteKey("/m/partial.jpg", s.masks[1].parts[0].shape as never))).toBeDefined(), {
      timeout: 5000,
    });
    expect(mattesReady("/m/partial.jpg", s)).toBe(false);
  });

  it("a matte already in memory needs no queue", () => {
    const s = defaultSettings();
    s.backdrop = { ...s.backdrop, on: true };
    setMatte(matteKey("/m/mem.jpg", s.backdrop), new Uint8Array(4), 2, 2);
    expect(mattesReady("/m/mem.jpg", s)).toBe(true);
  });
});
