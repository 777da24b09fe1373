// Taps on two labelled photos with the model files that setup builds beside
// the executable, run in the same runtime as the page (ONNX Runtime's web
// build, one WebAssembly thread): a remove tap on a dog's tongue and a keep
// tap on a ball the cut-out of a footballer missed. Each tap must change its
// own part and nothing else, along the part's edges.
import { before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assertEdgeFollowing, shareKept } from "./measures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const LABELLED = join(here, "labelled");
const MODELS = join(dirname(process.env.QM_EXE ?? join(root, "build", "src", "quillmere")), "models");
const ort = createRequire(join(root, "frontend", "package.json"))("onnxruntime-web");
const OUTLINES = JSON.parse(readFileSync(join(LABELLED, "outlines.json"), "utf8"));
const skip = existsSync(join(MODELS, "subject_encoder.onnx"))
  ? false
  : `no subject models in ${MODELS}; scripts/setup builds them (bash scripts/models/build)`;

/** Runs ImageMagick's convert and answers what it wrote to its standard output. */
function convert(args) {
  const r = spawnSync("convert", args, { maxBuffer: 1 << 24 });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

/** The photo as the model sees it: stretched to 1024 × 1024, planar floats in 0..1. */
function modelInput(name) {
  const rgb = convert([join(LABELLED, name), "-resize", "1024x1024!", "-depth", "8", "rgb:-"]);
  const out = new Float32Array(3 * 1024 * 1024);
  for (let i = 0; i < 1024 * 1024; i++) for (let c = 0; c < 3; c++) out[c * 1024 * 1024 + i] = rgb[i * 3 + c] / 255;
  return out;
}

/** Polygons in the photo's pixels as the cells of the 256 × 256 mask grid they cover. */
function cells(name, polygons) {
  const [w, h] = String(convert(["-format", "%w %h", join(LABELLED, name), "info:"])).split(" ").map(Number);
  const draw = polygons.flatMap((p) => ["-draw", `polygon ${p.map(([x, y]) => `${x},${y}`).join(" ")}`]);
  const grey = convert(["-size", `${w}x${h}`, "xc:black", "-fill", "white", ...draw, "-filter", "point", "-resize", "256x256!", "-depth", "8", "gray:-"]);
  return Uint8Array.from(grey, (v) => (v > 127 ? 1 : 0));
}

/** Share of the cells of `part` (among those of `among` when given) that the plane keeps. */
const share = (plane, part, among) => shareKept(plane, (i) => part[i] === 1, among);

const circle = (cx, cy, r) => Array.from({ length: 24 }, (_, i) => [cx + r * Math.cos((i * Math.PI) / 12), cy + r * Math.sin((i * Math.PI) / 12)]);

let encoder;
let decoder;
before(async () => {
  if (skip) return;
  ort.env.wasm.numThreads = 1;
  ort.env.logLevel = "error";
  encoder = await ort.InferenceSession.create(readFileSync(join(MODELS, "subject_encoder.onnx")));
  decoder = await ort.InferenceSession.create(readFileSync(join(MODELS, "subject_decoder.onnx")));
});

/** Mask plane 0 for each prompt list (triples in picture fractions, as the page gives them). */
async function planes(name, lists) {
  const e = await encoder.run({ image: new ort.Tensor("float32", modelInput(name), [1, 3, 1024, 1024]) });
  const out = [];
  for (const prompts of lists) {
    const n = prompts.length / 3;
    const points = Float32Array.from({ length: 2 * n }, (_, i) => prompts[3 * (i >> 1) + (i & 1)] * 1024);
    const labels = Float32Array.from({ length: n }, (_, i) => prompts[3 * i + 2]);
    const r = await decoder.run({
      embed: e.embed,
      hr0: e.hr0,
      hr1: e.hr1,
      points: new ort.Tensor("float32", points, [1, n, 2]),
      labels: new ort.Tensor("float32", labels, [1, n]),
    });
    out.push(r.masks.data.slice(0, 65536));
  }
  return out;
}

describe("taps on photos with the built subject models", { skip, timeout: 300_000 }, () => {
  it("a remove tap on a dog's tongue takes the tongue and keeps the dog", async () => {
    const name = "chicky_512.jpg";
    const tongue = cells(name, [[[140, 200], [160, 180], [190, 175], [215, 185], [220, 205], [205, 230], [180, 245], [155, 248], [138, 235], [135, 215]]]);
    // The dog without its open mouth, whose lips and teeth may go either way.
    const mouth = cells(name, [[[125, 160], [250, 160], [250, 265], [125, 265]]]);
    const dog = cells(name, OUTLINES[name]).map((v, i) => v & (1 - mouth[i]));
    const found = [0, 0.026, 2, 1, 1, 3, 0.667, 0.167, 1];
    const [before, after] = await planes(name, [found, [...found, 0.45, 0.53, 0]]);
    assert.ok(share(before, tongue) > 0.95, `the found dog holds ${share(before, tongue)} of its tongue`);
    assert.ok(share(after, tongue) <= 0.05, `the remove tap leaves ${share(after, tongue)} of the tongue`);
    assert.ok(share(after, dog, before) >= 0.98, `the remove tap keeps ${share(after, dog, before)} of the dog that was kept`);
    assertEdgeFollowing(assert, before, after);
  });

  it("a keep tap on a missed ball adds the ball and keeps the ground out", async () => {
    const name = "messi5.jpg";
    const ball = cells(name, [circle(264.5, 228, 14)]);
    const nearBall = cells(name, [circle(264.5, 228, 22)]);
    const person = cells(name, OUTLINES[name]);
    const ground = person.map((v, i) => (v || nearBall[i] ? 0 : 1));
    const found = [0, 0, 2, 1, 1, 3, 0.5, 0.333, 1];
    const [before, after] = await planes(name, [found, [...found, 0.65, 0.91, 1]]);
    assert.ok(share(before, ball) < 0.05, `the found footballer holds ${share(before, ball)} of the ball`);
    assert.ok(share(after, ball) >= 0.9, `the keep tap adds ${share(after, ball)} of the ball`);
    assert.ok(share(after, person, before) >= 0.98, `the keep tap keeps ${share(after, person, before)} of the footballer`);
    // The noisy saliency of the crowd and the grass lets a little grass in around the ball.
    const grown = share(after, ground) - share(before, ground);
    assert.ok(grown <= 0.015, `the keep tap adds ${grown.toFixed(4)} of the ground`);
    assertEdgeFollowing(assert, before, after);
  });
});
