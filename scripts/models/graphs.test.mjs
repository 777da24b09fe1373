// The model files' graphs against their numpy reference: the encoder built
// around a stand-in saliency network and the prompt decoder, run in the same
// runtime as the page (ONNX Runtime's web build on WebAssembly), on two
// generated pictures and a set of prompt lists each.
import { before, after, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assertEdgeFollowing, shareKept } from "./measures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const PYTHON = "/usr/bin/python3";
const ort = createRequire(join(here, "..", "..", "frontend", "package.json"))("onnxruntime-web");
const hasOnnx = existsSync(PYTHON) && spawnSync(PYTHON, ["-c", "import onnx, numpy"]).status === 0;

let dir;
const f32 = (name) => {
  const b = readFileSync(join(dir, name));
  return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
};
const python = (...args) => {
  const r = spawnSync(PYTHON, [join(here, "cases.py"), ...args], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
};
const maxDiff = (a, b) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);

let sessions;
const runs = new Map();
/** The graphs' answers for a picture's cases: {encoded, answers: [{masks, scores}]}, computed once. */
function graphRun(name) {
  if (!runs.has(name)) {
    runs.set(name, (async () => {
      sessions ??= {
        encoder: await ort.InferenceSession.create(readFileSync(join(dir, "encoder.onnx"))),
        decoder: await ort.InferenceSession.create(readFileSync(join(dir, "decoder.onnx"))),
      };
      const cases = JSON.parse(readFileSync(join(dir, "cases.json"), "utf8"))[name];
      const image = new ort.Tensor("float32", f32(`${name}.image.f32`).slice(), [1, 3, 1024, 1024]);
      const encoded = await sessions.encoder.run({ image });
      const answers = [];
      for (const c of cases) {
        const n = c.labels.length;
        answers.push(await sessions.decoder.run({
          embed: encoded.embed,
          hr0: encoded.hr0,
          hr1: encoded.hr1,
          points: new ort.Tensor("float32", Float32Array.from(c.points.flat()), [1, n, 2]),
          labels: new ort.Tensor("float32", Float32Array.from(c.labels), [1, n]),
        }));
      }
      return { encoded, answers };
    })());
  }
  return runs.get(name);
}

before(() => {
  if (!hasOnnx) return;
  dir = mkdtempSync(join(tmpdir(), "qm-graphs-"));
  python(dir);
  ort.env.wasm.numThreads = 1;
  ort.env.logLevel = "error";
});
after(() => dir && rmSync(dir, { recursive: true, force: true }));

describe("subject model graphs", { skip: hasOnnx ? false : "python3-onnx and python3-numpy are not installed (scripts/setup installs them)", timeout: 300_000 }, () => {
  it("match the numpy reference on four pictures", async () => {
    const cases = JSON.parse(readFileSync(join(dir, "cases.json"), "utf8"));
    for (const name of Object.keys(cases)) {
      const { encoded: e, answers } = await graphRun(name);
      for (const k of ["embed", "hr0", "hr1"]) {
        // Float32 against float64 through a cube root and a few gradients.
        const d = maxDiff(e[k].data, f32(`${name}.${k}.f32`));
        assert.ok(d < 2e-3, `${name} ${k}: max |graph − reference| = ${d}`);
        writeFileSync(join(dir, `${name}.graph.${k}.f32`), e[k].data);
      }
      python("decode", dir, name);
      for (const [i] of cases[name].entries()) {
        const out = answers[i];
        assert.deepEqual(out.masks.dims, [4, 256, 256]);
        assert.deepEqual(out.scores.dims, [4]);
        const want = f32(`${name}.case${i}.masks.f32`);
        const got = out.masks.data;
        for (let p = 0; p < 4; p++) {
          let agree = 0;
          let inside = 0;
          for (let j = p * 65536; j < (p + 1) * 65536; j++) {
            if (got[j] > 0 === want[j] > 0) agree++;
            if (want[j] > 0) inside++;
          }
          // Sums of float costs may tie differently at a handful of boundary pixels, no more.
          assert.ok(agree >= 65536 - 16, `${name} case ${i} plane ${p}: ${65536 - agree} pixels differ in sign (reference covers ${inside})`);
        }
        const ws = f32(`${name}.case${i}.scores.f32`);
        assert.ok(maxDiff(out.scores.data, ws) < 0.01, `${name} case ${i}: scores ${Array.from(out.scores.data)} against ${Array.from(ws)}`);
      }
    }
  });

  it("cut the salient thing from the ground for a keep point on it, and mark nothing for no prompts", async () => {
    // A sanity check of the reference itself, so that graph and reference cannot agree on nothing.
    const disc = (i, p) => {
      const m = f32(`disc.case${i}.masks.f32`).subarray(p * 65536, (p + 1) * 65536);
      const at = (x, y) => m[Math.floor(y * 256) * 256 + Math.floor(x * 256)];
      let area = 0;
      for (const v of m) if (v > 0) area++;
      return { at, area: area / 65536 };
    };
    const point = disc(0, 2);
    assert.ok(point.at(0.45, 0.55) > 0 && point.at(0.45, 0.4) > 0, "the disc is kept");
    assert.ok(point.at(0.1, 0.1) < 0 && point.at(0.8, 0.55) < 0, "the ground is not");
    assert.ok(Math.abs(point.area - Math.PI * 0.04) < 0.03, `area ${point.area}`);
    const remove = disc(2, 0);
    assert.ok(remove.at(0.45, 0.55) > 0 && remove.at(0.46, 0.37) < 0, "the remove point takes its part of the disc away");
    assert.equal(disc(4, 0).area, 0);
  });

  describe("taps on a figure whose head touches a body, and a teal part the subject missed", () => {
    // Mask planes 0 of the found subject, after a remove tap on the head, after a keep tap on the teal part.
    const planes = async (name) => (await graphRun(name)).answers.map((a) => a.masks.data.subarray(0, 65536));
    for (const name of ["pair", "mottled"]) {
      it(`${name}: each tap changes its own part only, along the part's edges`, async () => {
        const parts = readFileSync(join(dir, `${name}.parts.u8`));
        const [found, removed, kept] = await planes(name);
        // Share of a part's whole cells (those on no border) that a plane keeps, optionally only among those `among` kept.
        const share = (plane, part, among) => shareKept(plane, (i) => parts[i] === part, among);
        assert.ok(share(found, 2) > 0.2, `the found subject holds ${share(found, 2)} of the head`);
        assert.ok(share(removed, 2) <= 0.05, `the remove tap leaves ${share(removed, 2)} of the head`);
        assert.ok(share(removed, 1, found) >= 0.98, `the remove tap keeps ${share(removed, 1, found)} of the body that was kept`);
        assert.equal(share(found, 3), 0, "the teal part is missed at first");
        assert.ok(share(kept, 3) >= 0.9, `the keep tap adds ${share(kept, 3)} of the teal part`);
        assert.ok(share(kept, 0) <= share(found, 0) + 0.002, `the keep tap takes the ground from ${share(found, 0)} to ${share(kept, 0)}`);

        assertEdgeFollowing(assert, found, removed);
        assertEdgeFollowing(assert, found, kept);
      });
    }
  });

  it("refuse a network whose chunk does not match its pinned sha256", () => {
    const pins = JSON.parse(readFileSync(join(here, "pins.json"), "utf8"));
    const pkg = join(dir, "package");
    mkdirSync(join(pkg, "dist"), { recursive: true });
    const chunks = pins.chunks.map((hash, i) => ({ hash, offsets: [i * 4, i * 4 + 4] }));
    writeFileSync(join(pkg, "dist", "resources.json"), JSON.stringify({ [pins.resource]: { size: pins.size, chunks } }));
    for (const hash of pins.chunks) writeFileSync(join(pkg, "dist", hash), "fake");
    const out = join(dir, "network.onnx");
    const r = spawnSync(PYTHON, [join(here, "network.py"), pkg, out], { encoding: "utf8" });
    assert.equal(r.status, 1);
    assert.match(r.stderr, new RegExp(`chunk ${pins.chunks[0]} does not match its sha256`));
    assert.equal(existsSync(out), false);
  });
});
