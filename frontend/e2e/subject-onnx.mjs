// Two tiny segmentation models in ONNX form, written byte by byte, with the
// inputs and outputs of the subject models. The encoder hands the picture on
// unchanged; the decoder averages it in 4 × 4 blocks and calls bright "inside":
// every mask plane is 8 × (red − 0.5) of its block. Its scores do not depend on
// the prompts (they are read only to keep every input in use).

const enc = new TextEncoder();

function varint(n) {
  const out = [];
  let v = BigInt(n);
  do {
    let b = Number(v & 0x7fn);
    v >>= 7n;
    if (v > 0n) b |= 0x80;
    out.push(b);
  } while (v > 0n);
  return out;
}
const cat = (...parts) => parts.flat();
const key = (field, wire) => varint((field << 3) | wire);
const int = (field, n) => cat(key(field, 0), varint(n));
const bytes = (field, b) => cat(key(field, 2), varint(b.length), Array.from(b));
const str = (field, s) => bytes(field, enc.encode(s));
const msg = (field, parts) => bytes(field, cat(...parts));

const FLOAT = 1;
const INT64 = 7;

function tensor(name, type, dims, values) {
  const raw = type === FLOAT ? new Uint8Array(Float32Array.from(values).buffer) : new Uint8Array(BigInt64Array.from(values.map(BigInt)).buffer);
  return msg(5, [...dims.map((d) => int(1, d)), int(2, type), str(8, name), bytes(9, raw)]);
}

function valueInfo(field, name, dims) {
  const dim = dims.map((d) => msg(1, [typeof d === "number" ? int(1, d) : str(2, d)]));
  return msg(field, [str(1, name), msg(2, [msg(1, [int(1, FLOAT), msg(2, dim)])])]);
}

const ints = (name, values) => msg(5, [str(1, name), ...values.map((v) => int(8, v)), int(20, 7)]);
const intAttr = (name, v) => msg(5, [str(1, name), int(3, v), int(20, 2)]);

function node(op, inputs, outputs, attrs = []) {
  return msg(1, [...inputs.map((i) => str(1, i)), ...outputs.map((o) => str(2, o)), str(3, outputs[0] + "_node"), str(4, op), ...attrs]);
}

function model(nodes, inits, inputs, outputs) {
  const graph = msg(7, [...nodes, str(2, "g"), ...inits, ...inputs, ...outputs]);
  return Uint8Array.from(cat(int(1, 8), msg(8, [int(2, 13)]), graph));
}

export function encoderModel() {
  const image = [1, 3, 1024, 1024];
  return model(
    [node("Identity", ["image"], ["embed"]), node("Identity", ["image"], ["hr0"]), node("Identity", ["image"], ["hr1"])],
    [],
    [valueInfo(11, "image", image)],
    [valueInfo(12, "embed", image), valueInfo(12, "hr0", image), valueInfo(12, "hr1", image)],
  );
}

export function decoderModel(scores = [0.9, 0.8, 0.7, 0.6]) {
  const image = [1, 3, 1024, 1024];
  return model(
    [
      node("AveragePool", ["embed"], ["pooled"], [ints("kernel_shape", [4, 4]), ints("strides", [4, 4])]),
      node("Sub", ["pooled", "half"], ["centred"]),
      node("Mul", ["centred", "eight"], ["steep"]),
      node("Concat", ["steep", "steep"], ["six"], [intAttr("axis", 1)]),
      node("Slice", ["six", "starts", "ends", "axes"], ["masks"]),
      node("ReduceMean", ["points"], ["mp"]),
      node("ReduceMean", ["labels"], ["ml"]),
      node("ReduceMean", ["hr0"], ["m0"]),
      node("ReduceMean", ["hr1"], ["m1"]),
      node("Add", ["mp", "ml"], ["s1"]),
      node("Add", ["s1", "m0"], ["s2"]),
      node("Add", ["s2", "m1"], ["s3"]),
      node("Mul", ["s3", "zero"], ["s4"]),
      node("Add", ["s4", "base"], ["scores"]),
    ],
    [
      tensor("half", FLOAT, [], [0.5]),
      tensor("eight", FLOAT, [], [8]),
      tensor("zero", FLOAT, [], [0]),
      tensor("base", FLOAT, [4], scores),
      tensor("starts", INT64, [1], [0]),
      tensor("ends", INT64, [1], [4]),
      tensor("axes", INT64, [1], [1]),
    ],
    [valueInfo(11, "embed", image), valueInfo(11, "hr0", image), valueInfo(11, "hr1", image), valueInfo(11, "points", [1, "n", 2]), valueInfo(11, "labels", [1, "n"])],
    [valueInfo(12, "masks", [1, 4, 256, 256]), valueInfo(12, "scores", [1, 1, 1, 4])],
  );
}

/**
 * A decoder whose answer follows the prompts: every plane is a disc of
 * `radius` mask cells around each keep point (label 1), with logit 8 at the
 * centre falling to 0 at the rim; the picture is not looked at. With no keep
 * point every logit is below 0.
 */
export function tapDecoderModel(radius = 32, scores = [0.9, 0.8, 0.7, 0.6]) {
  const image = [1, 3, 1024, 1024];
  const r2 = radius * radius;
  const cells = Array.from({ length: 256 }, (_, i) => i + 0.5);
  return model(
    [
      node("Slice", ["points", "zero_i", "one_i", "two_i"], ["xs"]),
      node("Slice", ["points", "one_i", "two_i", "two_i"], ["ys"]),
      node("Div", ["xs", "four"], ["xq"]),
      node("Div", ["ys", "four"], ["yq"]),
      node("Reshape", ["xq", "per_point"], ["px"]),
      node("Reshape", ["yq", "per_point"], ["py"]),
      node("Reshape", ["labels", "per_point"], ["pl"]),
      node("Sub", ["gx", "px"], ["dx"]),
      node("Sub", ["gy", "py"], ["dy"]),
      node("Mul", ["dx", "dx"], ["dx2"]),
      node("Mul", ["dy", "dy"], ["dy2"]),
      node("Add", ["dx2", "dy2"], ["d2"]),
      node("Equal", ["pl", "one"], ["keep"]),
      node("Where", ["keep", "d2", "far"], ["kd2"]),
      node("Concat", ["kd2", "far4"], ["kd2f"], [intAttr("axis", 1)]),
      node("ReduceMin", ["kd2f"], ["nearest"], [ints("axes", [1]), intAttr("keepdims", 1)]),
      node("Sub", ["r2", "nearest"], ["inside"]),
      node("Mul", ["inside", "steep"], ["disc"]),
      node("Concat", ["disc", "disc", "disc", "disc"], ["masks"], [intAttr("axis", 1)]),
      node("ReduceMean", ["embed"], ["me"]),
      node("ReduceMean", ["hr0"], ["m0"]),
      node("ReduceMean", ["hr1"], ["m1"]),
      node("Add", ["me", "m0"], ["s1"]),
      node("Add", ["s1", "m1"], ["s2"]),
      node("Mul", ["s2", "zero"], ["s3"]),
      node("Add", ["s3", "base"], ["scores"]),
    ],
    [
      tensor("zero_i", INT64, [1], [0]),
      tensor("one_i", INT64, [1], [1]),
      tensor("two_i", INT64, [1], [2]),
      tensor("per_point", INT64, [4], [1, -1, 1, 1]),
      tensor("four", FLOAT, [], [4]),
      tensor("one", FLOAT, [], [1]),
      tensor("zero", FLOAT, [], [0]),
      tensor("far", FLOAT, [], [1e9]),
      // One far entry more, so that a list without keep points still has a minimum.
      tensor("far4", FLOAT, [1, 1, 256, 256], new Array(65536).fill(1e9)),
      tensor("r2", FLOAT, [], [r2]),
      tensor("steep", FLOAT, [], [8 / r2]),
      tensor("gx", FLOAT, [1, 1, 1, 256], cells),
      tensor("gy", FLOAT, [1, 1, 256, 1], cells),
      tensor("base", FLOAT, [4], scores),
    ],
    [valueInfo(11, "embed", image), valueInfo(11, "hr0", image), valueInfo(11, "hr1", image), valueInfo(11, "points", [1, "n", 2]), valueInfo(11, "labels", [1, "n"])],
    [valueInfo(12, "masks", [1, 4, 256, 256]), valueInfo(12, "scores", [1, 1, 1, 4])],
  );
}
