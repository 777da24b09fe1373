import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The machine running the tests is shared; model-sized arrays can take a while under load.
vi.setConfig({ testTimeout: 30_000 });

// A stand-in runtime: sessions answer from `fake`, and every creation and run is recorded.
const fake = vi.hoisted(() => ({
  created: [] as string[],
  failProviders: [] as string[],
  runs: [] as { session: string; feeds: Record<string, { data: Float32Array; dims: number[] }> }[],
  models: new Map<string, Uint8Array>(),
  modelAsks: 0,
  // Inside the application the worker asks the backend for the model files itself.
  inApp: false,
  workerAsks: [] as string[],
  builds: [] as string[],
  released: [] as string[],
  env: { wasm: {} as { numThreads?: number; wasmPaths?: { mjs: string; wasm: string } }, logLevel: "" },
  renderer: { loaded: "" as string, cleared: 0, sizes: [] as number[][], maxEdges: [] as (number | undefined)[] },
  badPhoto: "",
  maskLength: 4 * 65_536,
  createError: "",
  workers: [] as { terminated: boolean; die(message: string): void }[],
  order: [] as string[],
  onRun: null as null | (() => void),
}));

// Both runtime builds answer alike; `builds` records which ones made sessions.
const fakeRuntime = vi.hoisted(() => (build: string) => {
  class Tensor {
    constructor(
      public type: string,
      public data: Float32Array,
      public dims: number[],
    ) {}
  }
  return {
    env: fake.env,
    Tensor,
    InferenceSession: {
      create: async (bytes: Uint8Array, opts: { executionProviders: string[] }) => {
        const provider = opts.executionProviders[0];
        const name = new TextDecoder().decode(bytes);
        if (fake.failProviders.includes(`${name}:${provider}`)) throw new Error(fake.createError || `${provider} failed for ${name}`);
        fake.created.push(`${name}:${provider}`);
        if (!fake.builds.includes(build)) fake.builds.push(build);
        return {
          release: async () => {
            fake.released.push(name);
          },
          run: async (feeds: Record<string, { data: Float32Array; dims: number[] }>) => {
            fake.runs.push({ session: name, feeds });
            fake.onRun?.();
            if (name === "encoder") return { embed: { tag: "embed" }, hr0: { tag: "hr0" }, hr1: { tag: "hr1" } };
            return { masks: { data: new Float32Array(fake.maskLength) }, scores: { data: new Float32Array([0.1, 0.2, 0.3, 0.4]) } };
          },
        };
      },
    },
  };
});
vi.mock("onnxruntime-web/webgpu", () => fakeRuntime("webgpu"));
vi.mock("onnxruntime-web/wasm", () => fakeRuntime("wasm"));

vi.mock("../backend/catalog", async () =>
  (await import("../testing/backend")).quietCatalog({
    modelBytes: async (name: string) => {
      fake.modelAsks++;
      const bytes = fake.models.get(name);
      if (!bytes) throw new Error(`The subject model is missing (/res/models/${name}): No such file or directory (os error 2)`);
      // A fresh copy each time, as from the backend: the engine hands its buffer over to the worker.
      return bytes.slice();
    },
  }),
);

vi.mock("../shell/core", async (original) => ({
  ...(await original<typeof import("../shell/core")>()),
  ipcEndpoint: () => (fake.inApp ? { base: "http://127.0.0.1:1", token: "t", label: "main" } : undefined),
  invokeAt: async (_ipc: unknown, cmd: string, args: { name: string }) => {
    fake.workerAsks.push(`${cmd} ${args.name}`);
    const bytes = fake.models.get(args.name);
    // The backend's failures arrive as their text.
    if (!bytes) throw `The subject model is missing (/res/models/${args.name}): No such file or directory (os error 2)`;
    return bytes.slice().buffer;
  },
}));

vi.mock("../backend/source", () => ({
  loadSource: async (path: string, maxEdge?: number) => {
    fake.renderer.maxEdges.push(maxEdge);
    if (path === fake.badPhoto) throw new Error("This photo could not be opened: gone");
    return { kind: "bitmap", w: 30, h: 20, fullW: 30, fullH: 20, path };
  },
}));

vi.mock("../develop/renderer", () => ({
  Renderer: class {
    maxSize = 8192;
    setFrom(source: { path: string }) {
      fake.renderer.loaded = source.path;
    }
    clearSource() {
      fake.renderer.loaded = "";
      fake.renderer.cleared++;
    }
    // Red tells the band (its top row / 32, times 8), green is 51, blue 255 less red.
    async renderPixelsLater(_s: unknown, w: number, h: number, crop?: { y: number }) {
      fake.order.push("render");
      fake.renderer.sizes.push([w, h]);
      const red = Math.round(((crop?.y ?? 0) * 1024) / 32) * 8;
      const px = new Uint8Array(w * h * 4);
      for (let i = 0; i < w * h; i++) px.set([red, 51, 255 - red, 7], 4 * i);
      return px;
    }
  },
}));

// The models' worker, run in this process: each message is cloned (its listed
// buffers moved) on the way in and out, as between threads, and served by the
// real model host over the stand-in runtime.
class FakeWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;
  constructor(
    public url: URL,
    public options: { type?: string },
  ) {
    fake.workers.push(this);
  }
  postMessage(message: unknown, transfer: Transferable[]) {
    const sent = structuredClone(message, { transfer }) as import("./modelHost").ModelCall;
    void import("./modelHost")
      .then((host) => host.serveModels(sent))
      .then(({ reply, transfer: back }) => {
        if (!this.terminated) this.onmessage?.({ data: structuredClone(reply, { transfer: back }) });
      });
  }
  terminate() {
    this.terminated = true;
  }
  die(message: string) {
    this.terminated = true;
    this.onerror?.({ message, preventDefault() {} });
  }
}

type Engine = typeof import("./engine");
let engine: Engine;
const enc = new TextEncoder();

function installModels() {
  fake.models.set("subject_encoder.onnx", enc.encode("encoder"));
  fake.models.set("subject_decoder.onnx", enc.encode("decoder"));
}

beforeEach(async () => {
  vi.resetModules();
  fake.created = [];
  fake.failProviders = [];
  fake.runs = [];
  fake.models.clear();
  fake.modelAsks = 0;
  fake.inApp = false;
  fake.workerAsks = [];
  fake.builds = [];
  fake.released = [];
  fake.env.wasm = {};
  fake.renderer = { loaded: "", cleared: 0, sizes: [], maxEdges: [] };
  fake.badPhoto = "";
  fake.maskLength = 4 * 65_536;
  fake.createError = "";
  fake.workers = [];
  fake.order = [];
  fake.onRun = null;
  vi.stubGlobal("Worker", FakeWorker);
  installModels();
  engine = await import("./engine");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const encodeJob = (path: string) => engine.runQueued(() => engine.embeddingFor(path));

describe("engine start", () => {
  it.each([
    [false, 8, 1],
    [true, 8, 4],
    [true, 2, 2],
    [true, 0, 1],
    [true, undefined, 1],
  ])("isolated %s with %s cores runs the WebAssembly provider on %i threads", (isolated, cores, threads) => {
    expect(engine.wasmThreads(isolated, cores)).toBe(threads);
  });

  it("without WebGPU both sessions run on wasm, one thread, quiet logging", async () => {
    expect(engine.subjectBackend).toBe("");
    await encodeJob("/p/a.jpg");
    expect(fake.created).toEqual(["decoder:wasm", "encoder:wasm"]);
    expect(engine.subjectBackend).toBe("wasm");
    expect(fake.builds).toEqual(["wasm"]);
    expect(fake.env.wasm.numThreads).toBe(1);
    expect(fake.env.logLevel).toBe("error");
  });

  it.each([
    [false, "wasm", /ort-wasm-simd-threaded\.mjs/, /ort-wasm-simd-threaded\.wasm/],
    [true, "webgpu", /ort-wasm-simd-threaded\.asyncify\.mjs/, /ort-wasm-simd-threaded\.asyncify\.wasm/],
  ])("an isolated page with WebGPU %s loads the %s build, and its worker threads that build's own files", async (gpu, build, mjs, wasm) => {
    vi.stubGlobal("navigator", gpu ? { hardwareConcurrency: 8, gpu: {} } : { hardwareConcurrency: 8 });
    vi.stubGlobal("crossOriginIsolated", true);
    await encodeJob("/p/a.jpg");
    expect(fake.builds).toEqual([build]);
    expect(fake.env.wasm.numThreads).toBe(4);
    expect(fake.env.wasm.wasmPaths?.mjs).toMatch(mjs);
    expect(fake.env.wasm.wasmPaths?.wasm).toMatch(wasm);
  });

  it("a decoder that WebGPU cannot take runs on wasm while the encoder keeps WebGPU", async () => {
    vi.stubGlobal("navigator", { hardwareConcurrency: 8, gpu: {} });
    fake.failProviders = ["decoder:webgpu"];
    await encodeJob("/p/a.jpg");
    expect(fake.created).toEqual(["decoder:wasm", "encoder:webgpu"]);
    expect(engine.subjectBackend).toBe("webgpu");
    expect(fake.builds).toEqual(["webgpu"]);
  });

  it("a missing model fails every request with the backend's message and each request starts afresh", async () => {
    fake.models.delete("subject_decoder.onnx");
    const missing = "The subject model is missing (/res/models/subject_decoder.onnx)";
    await expect(encodeJob("/p/a.jpg")).rejects.toThrow(missing);
    await expect(encodeJob("/p/a.jpg")).rejects.toThrow(missing);
    expect(fake.modelAsks).toBe(4);
    installModels();
    await expect(encodeJob("/p/a.jpg")).resolves.toBeDefined();
    expect(fake.created).toEqual(["decoder:wasm", "encoder:wasm"]);
  });

  it("a missing encoder fails the start with the backend's message and ends the worker, with the decoder session made meanwhile", async () => {
    fake.models.delete("subject_encoder.onnx");
    await expect(encodeJob("/p/a.jpg")).rejects.toThrow("The subject model is missing (/res/models/subject_encoder.onnx)");
    expect(fake.workers.map((w) => w.terminated)).toEqual([true]);
    expect(engine.subjectBackend).toBe("");
    installModels();
    await expect(encodeJob("/p/a.jpg")).resolves.toBeDefined();
    expect(fake.workers.map((w) => w.terminated)).toEqual([true, false]);
  });

  const protobuf = "Can't create a session. ERROR_CODE: 7, ERROR_MESSAGE: Failed to load model because protobuf parsing failed.";
  const noGraph = "Can't create a session. ERROR_CODE: 2, ERROR_MESSAGE: No graph was found in the protobuf.";
  const memory = "Can't create a session. ERROR_CODE: 6, ERROR_MESSAGE: std::bad_alloc";
  it.each([
    ["decoder:wasm", protobuf, `The subject model files are damaged; setup builds them again. subject_decoder.onnx: ${protobuf}`],
    ["encoder:wasm", noGraph, `The subject model files are damaged; setup builds them again. subject_encoder.onnx: ${noGraph}`],
    ["encoder:wasm", memory, memory],
  ])("a %s session refused with %j fails the start with %j", async (which, error, message) => {
    fake.failProviders = [which];
    fake.createError = error;
    const failed = await encodeJob("/p/a.jpg").catch((e: Error) => e.message);
    expect(failed).toBe(message);
  });

  it("a model WebGPU refuses as damaged still runs on wasm without a message", async () => {
    vi.stubGlobal("navigator", { hardwareConcurrency: 8, gpu: {} });
    fake.failProviders = ["encoder:webgpu"];
    fake.createError = protobuf;
    await expect(encodeJob("/p/a.jpg")).resolves.toBeDefined();
    expect(engine.subjectBackend).toBe("wasm");
  });

  it("a wasm session that cannot be made fails the start with the runtime's error", async () => {
    fake.failProviders = ["encoder:wasm"];
    await expect(encodeJob("/p/a.jpg")).rejects.toThrow("wasm failed for encoder");
    fake.failProviders = [];
    await expect(encodeJob("/p/a.jpg")).resolves.toBeDefined();
  });
});

describe("model files inside the application", () => {
  beforeEach(() => {
    fake.inApp = true;
  });

  it("are asked for by the models' worker, never by the page", async () => {
    await encodeJob("/p/a.jpg");
    expect(fake.workerAsks.sort()).toEqual(["model_file subject_decoder.onnx", "model_file subject_encoder.onnx"]);
    expect(fake.modelAsks).toBe(0);
    expect(fake.created).toEqual(["decoder:wasm", "encoder:wasm"]);
  });

  it.each(["subject_decoder.onnx", "subject_encoder.onnx"])("a missing %s fails the start with the backend's message; the next job asks again", async (file) => {
    fake.models.delete(file);
    await expect(encodeJob("/p/a.jpg")).rejects.toThrow(`The subject model is missing (/res/models/${file}): No such file or directory`);
    expect(fake.workers.map((w) => w.terminated)).toEqual([true]);
    installModels();
    await expect(encodeJob("/p/a.jpg")).resolves.toBeDefined();
    expect(fake.workerAsks).toHaveLength(4);
  });
});

describe("encoder", () => {
  it("feeds the photo stretched to 1024 × 1024, drawn in bands of rows, as planar floats", async () => {
    await encodeJob("/p/wide.jpg");
    expect(fake.renderer.maxEdges).toEqual([1024]);
    expect(fake.renderer.sizes).toEqual(Array.from({ length: 32 }, () => [1024, 32]));
    expect(fake.renderer.loaded).toBe("");
    const feed = fake.runs[0].feeds.image;
    expect(feed.dims).toEqual([1, 3, 1024, 1024]);
    expect(feed.data.length).toBe(3 * 1024 * 1024);
    const plane = 1024 * 1024;
    for (const row of [0, 31, 32, 517, 1023]) {
      const red = Math.floor(row / 32) * 8;
      const at = row * 1024 + 5;
      expect([feed.data[at], feed.data[plane + at], feed.data[2 * plane + at]]).toEqual([red / 255, 51 / 255, (255 - red) / 255].map(Math.fround));
    }
  });

  it("planar input drops alpha and puts each channel in its own plane", () => {
    const rgba = Uint8Array.from([255, 0, 51, 9, 0, 102, 255, 9]);
    expect(Array.from(engine.planarInput(rgba, 2))).toEqual(Array.from(Float32Array.from([1, 0, 0, 0.4, 0.2, 1])));
  });

  it("runs once per photo while it is among the three most recent, oldest out first", async () => {
    for (const p of ["/p/1.jpg", "/p/2.jpg", "/p/1.jpg", "/p/3.jpg"]) await encodeJob(p);
    expect(fake.runs).toHaveLength(3);
    await encodeJob("/p/4.jpg");
    await encodeJob("/p/1.jpg");
    expect(fake.runs).toHaveLength(5);
  });

  it("a photo that cannot be loaded fails its job, leaves no entry and releases the renderer", async () => {
    fake.badPhoto = "/p/bad.jpg";
    await expect(encodeJob("/p/bad.jpg")).rejects.toThrow("This photo could not be opened: gone");
    expect(fake.renderer.loaded).toBe("");
    fake.badPhoto = "";
    await encodeJob("/p/bad.jpg");
    expect(fake.runs).toHaveLength(1);
  });
});

describe("models' worker", () => {
  it("paints the caller's busy state before it renders the model input", async () => {
    vi.stubGlobal("requestAnimationFrame", (paint: () => void) =>
      setTimeout(() => {
        fake.order.push("frame");
        paint();
      }, 0),
    );
    await encodeJob("/p/a.jpg");
    await encodeJob("/p/b.jpg");
    const bands = Array.from({ length: 32 }, () => "render");
    expect(fake.order).toEqual(["frame", ...bands, "frame", ...bands]);
  });

  it("forgets a photo's features in the worker once the photo leaves the cache", async () => {
    const first = await encodeJob("/p/1.jpg");
    for (const p of ["/p/2.jpg", "/p/3.jpg", "/p/4.jpg"]) await encodeJob(p);
    await expect(engine.runQueued(() => engine.decodeMasks(first, [0.5, 0.5, 1]))).rejects.toThrow("no longer hold");
    const kept = await encodeJob("/p/2.jpg");
    await expect(engine.runQueued(() => engine.decodeMasks(kept, [0.5, 0.5, 1]))).resolves.toBeDefined();
  });

  it("a worker that stops fails the job under way with its reason, and the next job starts a new one", async () => {
    await encodeJob("/p/a.jpg");
    fake.onRun = () => fake.workers[0].die("out of memory");
    const job = engine.runQueued(async () => engine.decodeMasks(await engine.embeddingFor("/p/a.jpg"), [0.5, 0.5, 1]));
    await expect(job).rejects.toThrow("The subject models stopped working: out of memory");
    expect(engine.subjectBackend).toBe("");
    fake.onRun = null;
    await expect(engine.runQueued(async () => engine.decodeMasks(await engine.embeddingFor("/p/a.jpg"), [0.5, 0.5, 1]))).resolves.toBeDefined();
    expect(fake.workers).toHaveLength(2);
    // The photo's features went with the first worker, so the encoder ran again.
    expect(fake.runs.filter((r) => r.session === "encoder")).toHaveLength(2);
  });
});

describe("decoder", () => {
  it("asks with points in model pixels and the labels", async () => {
    const answer = await engine.runQueued(async () => engine.decodeMasks(await engine.embeddingFor("/p/a.jpg"), [0.5, 0.25, 1, 0.1, 0.2, 2]));
    const run = fake.runs[1];
    expect(run.session).toBe("decoder");
    expect(Array.from(run.feeds.points.data)).toEqual([512, 256, 102.4000015258789, 204.8000030517578]);
    expect(run.feeds.points.dims).toEqual([1, 2, 2]);
    expect(Array.from(run.feeds.labels.data)).toEqual([1, 2]);
    expect(run.feeds.labels.dims).toEqual([1, 2]);
    expect(Object.keys(run.feeds).sort()).toEqual(["embed", "hr0", "hr1", "labels", "points"]);
    // The encoder's outputs, kept in the worker, go to the decoder as they came.
    expect([run.feeds.embed, run.feeds.hr0, run.feeds.hr1]).toEqual([{ tag: "embed" }, { tag: "hr0" }, { tag: "hr1" }]);
    expect(answer.masks.length).toBe(4 * 65_536);
    expect(answer.scores[3]).toBeCloseTo(0.4);
  });

  it.each([65_536, 4 * 65_536 + 1, 8 * 65_536])("refuses an answer of %d mask values, which is not four 256 × 256 masks", async (n) => {
    fake.maskLength = n;
    const job = engine.runQueued(async () => engine.decodeMasks(await engine.embeddingFor("/p/a.jpg"), [0.5, 0.5, 1]));
    await expect(job).rejects.toThrow(engine.BAD_ANSWER);
  });
});

describe("queue", () => {
  it("runs jobs one at a time in order, and a failed job holds up nothing", async () => {
    const log: string[] = [];
    const job = (name: string, fail = false) => async () => {
      log.push(`start ${name}`);
      await new Promise((r) => setTimeout(r, 5));
      log.push(`end ${name}`);
      if (fail) throw new Error(name);
      return name;
    };
    const a = engine.runQueued(job("a", true));
    const b = engine.runQueued(job("b"));
    await expect(a).rejects.toThrow("a");
    await expect(b).resolves.toBe("b");
    expect(log).toEqual(["start a", "end a", "start b", "end b"]);
  });

  it("withEngine lends the renderer with the photo at the device's largest size and clears it, also after a failure", async () => {
    const seen = await engine.withEngine("/p/s.jpg", undefined, () => fake.renderer.loaded);
    expect(seen).toBe("/p/s.jpg");
    await expect(
      engine.withEngine("/p/s.jpg", 512, () => {
        throw new Error("sprite failed");
      }),
    ).rejects.toThrow("sprite failed");
    expect(fake.renderer.maxEdges).toEqual([8192, 512]);
    expect(fake.renderer.loaded).toBe("");
    expect(fake.renderer.cleared).toBe(2);
    expect(fake.created).toEqual([]);
  });
});
