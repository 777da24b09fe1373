// Benchmark of the subject models in the served app (not a test): engine start,
// encoder runs, one decoder run, one automatic search, and the peak memory of
// the page's renderer processes. Needs the built models beside the executable.
// usage: QM_EXE=build/src/quillmere node frontend/e2e/subject-bench.mjs
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { answerCommand, openApp, tempDir } from "./lib/app.mjs";

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), "fixtures", "subject");
const NAMES = ["butterfly.jpg", "apple.jpg"];

/** Peak resident memory (VmHWM, MiB) of every Chromium renderer using this profile. */
function rendererPeaks(profile) {
  const out = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmd.includes("--type=renderer") || !cmd.includes(profile)) continue;
      const hwm = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (hwm) out.push(Math.round(Number(hwm[1]) / 1024));
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}

const home = tempDir();
mkdirSync(join(home, "shoot"));
for (const n of NAMES) copyFileSync(join(FIXTURES, n), join(home, "shoot", n));
const run = await openApp({ home, viewport: { width: 1400, height: 900 } });
const { page, profile } = run;
await answerCommand(page, "plugin:dialog|open", join(home, "shoot"));
await page.getByRole("button", { name: "Import folder" }).click();
await page.getByRole("status").filter({ hasText: "Imported 2 photos." }).waitFor({ timeout: 60_000 });

const result = await page.evaluate(async (names) => {
  const { subject, store } = window.__quillmere;
  const paths = names.map((n) => store.getState().photos.find((p) => p.name === n).path);
  const out = { isolated: globalThis.crossOriginIsolated === true, threads: navigator.hardwareConcurrency };
  const time = async (fn) => {
    const t = performance.now();
    const v = await fn();
    return [performance.now() - t, v];
  };
  for (const [i, path] of paths.entries()) {
    const [enc, embedding] = await time(() => subject.runQueued(() => subject.embeddingFor(path)));
    out[`encoder ${names[i]}${i === 0 ? " (with engine start)" : ""} ms`] = Math.round(enc);
    const runs = [];
    for (let k = 0; k < 10; k++) runs.push((await time(() => subject.runQueued(() => subject.decodeMasks(embedding, [0.5, 0.5, 1]))))[0]);
    runs.sort((a, b) => a - b);
    out[`decoder median ms ${names[i]}`] = Math.round(runs[5]);
    out[`automatic search ms ${names[i]}`] = Math.round((await time(() => subject.runQueued(() => subject.autoPrompts(path, embedding))))[0]);
  }
  out.backend = subject.subjectBackend;
  return out;
}, NAMES);
result["renderer peak MiB"] = rendererPeaks(profile);
console.log(JSON.stringify(result, null, 1));
await run.close();
