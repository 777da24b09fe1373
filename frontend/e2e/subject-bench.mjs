// Benchmark of the subject models (not a test), in the served app in headless
// Chromium and in the real window under Xvfb: engine start on its own, the
// first encoder run after it, a warm encoder run on a second photo, one decoder
// run, one automatic search, and the peak memory of the page's web process;
// for the engine start, the encoders and the search also the longest time the
// page's thread was held meanwhile ("…Block", how late a 10 ms timer fired).
// Engine start is split into the parts the page can see: where the runtime
// loads on the page, its script and WebAssembly compile. Inside the
// application the models' worker fetches the model files itself, out of the
// page's sight.
//
// Each run is a fresh process with a fresh profile, so every run is a cold
// start. Runs are interleaved over the given executables and places, and the
// table shows the median of each measurement (with its spread).
//
// usage: node frontend/e2e/subject-bench.mjs [--rounds N] [--where chromium,window]
//          [--hide-gpu] [--app LABEL=EXE]...
//   Without --app it measures QM_EXE (or build/src/quillmere). Each executable
//   needs its shell module and the "models" folder beside it; for an A/B copy:
//   mkdir /tmp/a && cp build/src/quillmere build/src/quillmere-shell.so /tmp/a &&
//   ln -s $PWD/build/src/models /tmp/a/models
//   --hide-gpu removes navigator.gpu from the Chromium page, as the window has none.
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { EXE, openApp, tempDir } from "./lib/app.mjs";
import { startDisplay, startWindow } from "./lib/window.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject");
const NAMES = ["butterfly.jpg", "apple.jpg"];
const DECODER_RUNS = 5;

const { values: opts } = parseArgs({
  options: {
    rounds: { type: "string", default: "3" },
    where: { type: "string", default: "chromium,window" },
    "hide-gpu": { type: "boolean", default: false },
    app: { type: "string", multiple: true },
  },
});
const apps = (opts.app ?? [`current=${EXE}`]).map((a) => {
  const at = a.indexOf("=");
  return at < 0 ? { label: a, exe: a } : { label: a.slice(0, at), exe: a.slice(at + 1) };
});
for (const { exe } of apps) {
  if (!existsSync(exe)) throw new Error(`no executable at ${exe}`);
  if (!existsSync(join(dirname(exe), "models", "subject_encoder.onnx"))) throw new Error(`no models folder beside ${exe}`);
}
const places = opts.where.split(",").filter(Boolean);
const rounds = Number(opts.rounds);

/**
 * Runs in the page: times the engine start (split into what the page can see
 * of it), the encoders, the decoder and the automatic search. Self-contained,
 * because it is sent to the page as text.
 */
async function measure(paths, decoderRuns) {
  const q = window.__quillmere;
  const t0 = performance.now();
  const spans = { compile: [], wasmFetch: [] };
  const since = (t) => Math.round(t - t0);
  // The WebAssembly module is compiled by the runtime, streamed or from bytes.
  const fetch0 = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input?.url ?? input);
    const answer = fetch0.call(this, input, init);
    const s = performance.now();
    if (url.endsWith(".wasm")) answer.then((r) => spans.wasmFetch.push([s, performance.now(), r.headers.get("content-type")]), () => {});
    return answer;
  };
  for (const name of ["instantiateStreaming", "instantiate", "compileStreaming", "compile"]) {
    const original = WebAssembly[name];
    if (typeof original !== "function") continue;
    WebAssembly[name] = function (...args) {
      const s = performance.now();
      const done = original.apply(this, args);
      done.then(
        () => spans.compile.push([s, performance.now(), name]),
        (e) => spans.compile.push([s, performance.now(), `${name} failed: ${e?.message ?? e}`]),
      );
      return done;
    };
  }
  // Each step's time, and the longest the page's thread was held meanwhile (how late a 10 ms timer fired).
  const blocks = {};
  const time = async (fn, label) => {
    const t = performance.now();
    let last = t;
    let worst = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      worst = Math.max(worst, now - last - 10);
      last = now;
    }, 10);
    const value = await fn();
    clearInterval(timer);
    const end = performance.now();
    if (label) blocks[label] = Math.round(Math.max(worst, end - last - 10));
    return [Math.round(end - t), value];
  };
  const s = q.subject;
  const out = { isolated: globalThis.crossOriginIsolated === true, gpu: "gpu" in navigator };
  [out.engineStart] = await time(() => s.runQueued(() => s.startEngine()), "engineStartBlock");
  const script = performance.getEntriesByType("resource").find((e) => /\/ort[^/]*\.m?js$/.test(e.name));
  out.split = {
    runtimeScript: script ? [since(script.startTime), since(script.responseEnd)] : null,
    wasmFetch: spans.wasmFetch.map(([a, b, type]) => [since(a), since(b), type]),
    compile: spans.compile.map(([a, b, how]) => [since(a), since(b), how]),
    ready: out.engineStart,
  };
  const embeddings = [];
  for (const path of paths) {
    const which = embeddings.length === 0 ? "firstEncoder" : "warmEncoder";
    const [ms, embedding] = await time(() => s.runQueued(() => s.embeddingFor(path)), which + "Block");
    embeddings.push(embedding);
    out[which] = ms;
  }
  const runs = [];
  for (let k = 0; k < decoderRuns; k++) runs.push((await time(() => s.runQueued(() => s.decodeMasks(embeddings[0], [0.5, 0.5, 1]))))[0]);
  out.decoder = runs.sort((a, b) => a - b)[runs.length >> 1];
  // What the masks came to, to compare builds and options: positive logits and their sum per plane.
  const { masks } = await s.runQueued(() => s.decodeMasks(embeddings[0], [0.5, 0.5, 1]));
  out.masks = [0, 1, 2, 3].map((k) => {
    let inside = 0;
    let sum = 0;
    for (let i = k * 65536; i < (k + 1) * 65536; i++) (inside += masks[i] > 0 ? 1 : 0), (sum += masks[i]);
    return `${inside}/${sum.toFixed(2)}`;
  }).join(" ");
  [out.search] = await time(() => s.runQueued(() => s.autoPrompts(paths[0], embeddings[0])), "searchBlock");
  out.backend = s.subjectBackend;
  Object.assign(out, blocks);
  return out;
}

/** Peak resident memory (VmHWM, MiB) of the processes `pick` chooses, by pid and command line. */
function peaks(pick) {
  const out = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!pick(pid, cmd)) continue;
      const hwm = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (hwm) out.push(Math.round(Number(hwm[1]) / 1024));
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

function descends(pid, root) {
  for (let p = Number(pid), hops = 0; p > 1 && hops < 16; p = parentOf(p), hops++) if (p === root) return true;
  return false;
}

function photos(home) {
  return NAMES.map((n) => {
    copyFileSync(join(FIXTURES, n), join(home, n));
    return join(home, n);
  });
}

async function inChromium(exe) {
  const home = tempDir();
  const paths = photos(home);
  const hide = (page) => page.addInitScript(() => delete Navigator.prototype.gpu);
  const run = await openApp({ home, exe, viewport: { width: 1400, height: 900 }, beforeLoad: opts["hide-gpu"] ? hide : undefined });
  try {
    await run.page.waitForFunction(() => window.__quillmere?.subject, null, { timeout: 60_000 });
    const result = await run.page.evaluate(`(${measure.toString()})(${JSON.stringify(paths)}, ${DECODER_RUNS})`);
    result.peak = Math.max(...peaks((_, cmd) => cmd.includes("--type=renderer") && cmd.includes(run.profile)));
    return result;
  } finally {
    await run.close();
  }
}

let xvfb = null;
process.on("exit", () => xvfb?.stop());
async function display() {
  xvfb ??= await startDisplay();
  return xvfb.display;
}

async function inWindow(exe) {
  const home = tempDir("qm-window-");
  const paths = photos(home);
  const body = `return await (${measure.toString()})(${JSON.stringify(paths)}, ${DECODER_RUNS});`;
  const w = startWindow(await display(), home, { run: body, runTimeout: 900_000, exe });
  try {
    const answer = await w.ran;
    if (answer.error) throw new Error(`the window's page failed: ${answer.error}`);
    const result = answer.value;
    result.peak = Math.max(...peaks((pid, cmd) => cmd.includes("WebKitWebProcess") && descends(pid, w.app.pid)));
    return result;
  } finally {
    await w.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const COLUMNS = ["engineStart", "firstEncoder", "warmEncoder", "decoder", "search", "peak", "engineStartBlock", "firstEncoderBlock", "warmEncoderBlock", "searchBlock"];
const results = new Map();
console.log(`${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(1)).join(" ")}, ${rounds} rounds, places ${places.join(", ")}${opts["hide-gpu"] ? ", navigator.gpu hidden in Chromium" : ""}`);
try {
  for (let r = 0; r < rounds; r++) {
    for (const place of places) {
      for (const { label, exe } of apps) {
        const key = `${place} ${label}`;
        const load = loadavg()[0];
        const got = place === "window" ? await inWindow(exe) : await inChromium(exe);
        got.load = Math.round(load * 10) / 10;
        console.log(`round ${r + 1} ${key}: ${JSON.stringify(got)}`);
        if (!results.has(key)) results.set(key, []);
        results.get(key).push(got);
      }
    }
  }
} finally {
  xvfb?.stop();
  xvfb = null;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : Math.round((s[s.length / 2 - 1] + s[s.length / 2]) / 2);
};
console.log(`\nmedians in ms (peak in MiB), [min–max]; load is the 1-minute load average at each run's start`);
console.log(["", ...COLUMNS, "load", "backend", "masks"].join(" | "));
for (const [key, runs] of results) {
  const cells = COLUMNS.map((c) => {
    const xs = runs.map((x) => x[c]);
    return `${median(xs)} [${Math.min(...xs)}–${Math.max(...xs)}]`;
  });
  console.log([key, ...cells, runs.map((x) => x.load).join("/"), runs[0].backend, [...new Set(runs.map((x) => x.masks))].join(", ")].join(" | "));
}
