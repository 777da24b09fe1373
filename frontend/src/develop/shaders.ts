// The develop program: one full-screen quad, every output pixel developed in
// one fragment invocation from the source, its mipmaps, the tone-curve table,
// the mask layers and the sprites of added objects. The slider uniforms, the
// per-mask sums and every array size and code are written from the parameter
// table and the limits, so the program cannot drift from the renderer.

import { BACK_MODE, MAX_MASKS, MAX_OBJECTS, MAX_PARTS, PART_MODE, PART_TYPE } from "./codes";
import { MASK_PARAMS, PARAM_SECTIONS, effectiveName, sectionParams } from "./params";
import type { MaskParam } from "./params";
import { BAND_HUES } from "./settings";

const ADJ = MASK_PARAMS.length;
const BANDS = BAND_HUES.length;
const objects = Array.from({ length: MAX_OBJECTS }, (_, i) => i);

/** A number as a GLSL float literal. */
function glslFloat(v: number): string {
  return Number.isInteger(v) ? v.toFixed(1) : String(v);
}

/** One declaration line per slider section. */
const sliderUniforms = PARAM_SECTIONS.map(({ title }) => sectionParams(title).map((p) => p.uniform))
  .filter((names) => names.length > 0)
  .map((names) => `uniform float ${names.join(", ")};`)
  .join("\n");

/** GLSL ES 3.00 indexes an array of samplers only with constants, so each sprite has its own sampler and branch. */
const objectSamplers = objects.map((i) => `uObj${i}`).join(", ");
const objectBranches = objects
  .map((i) => (i < MAX_OBJECTS - 1 ? `  if (i == ${i}) ` : "  ") + `return textureLod(uObj${i}, uv, lod);`)
  .join("\n");

/** A mask row's effective value: the photo's own plus the masks' sum, held to the row's bounds. */
function effectiveLine(p: MaskParam): string {
  let v = `${p.uniform} + add[${p.mask.slot}]`;
  const { lo, hi } = p.mask;
  if (lo !== undefined && hi !== undefined) v = `clamp(${v}, ${glslFloat(lo)}, ${glslFloat(hi)})`;
  else if (lo !== undefined) v = `max(${v}, ${glslFloat(lo)})`;
  else if (hi !== undefined) v = `min(${v}, ${glslFloat(hi)})`;
  return `  ${effectiveName(p)} = ${v};`;
}

export const VERTEX_SHADER = `#version 300 es
in vec2 aPos;
uniform float uFlipY;
out vec2 vUv;
void main() {
  vUv = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5);
  gl_Position = vec4(aPos.x, aPos.y * uFlipY, 0.0, 1.0);
}
`;

export const FRAGMENT_SHADER = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2DArray;

in vec2 vUv;
out vec4 outColor;

uniform sampler2D uSrc;
uniform sampler2D uCurve;
uniform vec2 uSrcSize;
uniform vec4 uFrame;
uniform vec2 uOriSize;
uniform vec4 uCrop;
uniform float uAngle;
uniform int uRot;
uniform vec2 uFlip;
uniform float uBlurLod;

${sliderUniforms}
uniform float uBw;
uniform float uHslH[${BANDS}];
uniform float uHslS[${BANDS}];
uniform float uHslL[${BANDS}];
uniform float uHslC[${BANDS}];
uniform vec3 uGradeSh, uGradeMid, uGradeHi;
uniform float uGradeBalance;
uniform float uOutAspect;
uniform float uCameraLook;
uniform float uLensUnit;
uniform vec4 uLens;

uniform sampler2DArray uMaskTex;
uniform int uMaskN;
uniform vec3 uMaskC[${MAX_MASKS}];
uniform int uMaskStart[${MAX_MASKS}];
uniform int uMaskCount[${MAX_MASKS}];
uniform float uMaskAdj[${MAX_MASKS * ADJ}];
uniform int uPartType[${MAX_PARTS}];
uniform int uPartMode[${MAX_PARTS}];
uniform vec4 uPartA[${MAX_PARTS}];
uniform vec4 uPartB[${MAX_PARTS}];
uniform float uPartLayer[${MAX_PARTS}];
uniform int uNeedRef;
uniform int uRefOut;
uniform int uBackMode;
uniform float uBackLayer;
uniform vec3 uBackColour;
uniform vec2 uPicK;
uniform int uMaskShow;

uniform sampler2D ${objectSamplers};
uniform int uObjN;
uniform vec3 uObjU[${MAX_OBJECTS}];
uniform vec3 uObjV[${MAX_OBJECTS}];
uniform vec3 uObjSU[${MAX_OBJECTS}];
uniform vec3 uObjSV[${MAX_OBJECTS}];
uniform vec4 uObjGain[${MAX_OBJECTS}];
uniform vec4 uObjFx[${MAX_OBJECTS}];
uniform vec4 uObjSh[${MAX_OBJECTS}];

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

float ${MASK_PARAMS.map(effectiveName).join(", ")};

float luma(vec3 c) { return dot(c, LUMA); }

vec3 rgb2hsv(vec3 c) {
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  float d = mx - mn;
  float den = 6.0 * d + 1e-10;
  float h;
  if (mx == c.r) h = (c.g - c.b) / den;
  else if (mx == c.g) h = 1.0 / 3.0 + (c.b - c.r) / den;
  else h = 2.0 / 3.0 + (c.r - c.g) / den;
  return vec3(fract(h), d / (mx + 1e-10), mx);
}

vec3 hsv2rgb(vec3 c) {
  vec3 p = abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec4 objTex(int i, vec2 uv, float lod) {
${objectBranches}
}

vec3 unlook(vec3 c) {
  vec3 v = pow(max(c, 0.0), vec3(1.0 / 2.2));
  v = mix(vec3(luma(v)), v, 1.0 / 1.13);
  vec3 l = pow(clamp(v, 0.0, 0.999), vec3(2.2));
  return pow(l / (1.08 - l), vec3(1.0 / 1.62)) / 3.9;
}

vec3 base(vec3 lin) {
  vec3 wb = vec3(exp2(0.45 * gTemp - 0.12 * gTint), exp2(-0.30 * gTint), exp2(-0.45 * gTemp - 0.12 * gTint));
  wb = wb / luma(wb);
  lin = max(lin * wb * exp2(gExposure), 0.0);
  if (uCameraLook > 0.5) {
    vec3 t = pow(3.9 * lin, vec3(1.62));
    lin = min(1.08 * t / (1.0 + t), 1.0);
    vec3 v = pow(lin, vec3(1.0 / 2.2));
    return max(mix(vec3(luma(v)), v, 1.13), 0.0);
  }
  return pow(lin, vec3(1.0 / 2.2));
}

vec3 blurBase(vec2 uv, float lod) {
  vec2 px = exp2(lod) * 0.75 / uSrcSize;
  vec3 s = textureLod(uSrc, uv + px * vec2(1.0, 0.4), lod).rgb
         + textureLod(uSrc, uv + px * vec2(-0.4, 1.0), lod).rgb
         + textureLod(uSrc, uv + px * vec2(-1.0, -0.4), lod).rgb
         + textureLod(uSrc, uv + px * vec2(0.4, -1.0), lod).rgb;
  return base(s * 0.25);
}

vec2 frameUv(vec2 v) {
  float c = cos(uAngle);
  float s = sin(uAngle);
  float W = uOriSize.x;
  float H = uOriSize.y;
  float fit = min(W / (W * abs(c) + H * abs(s)), H / (W * abs(s) + H * abs(c)));
  float dx = (uCrop.x + v.x * uCrop.z - 0.5) * W * fit;
  float dy = (uCrop.y + v.y * uCrop.w - 0.5) * H * fit;
  float m = 0.5 + (c * dx - s * dy) / W;
  float n = 0.5 + (s * dx + c * dy) / H;
  if (uFlip.x > 0.5) m = 1.0 - m;
  if (uFlip.y > 0.5) n = 1.0 - n;
  if (uRot == 1) return vec2(n, 1.0 - m);
  if (uRot == 2) return vec2(1.0 - m, 1.0 - n);
  if (uRot == 3) return vec2(1.0 - n, m);
  return vec2(m, n);
}

vec2 undistort(vec2 uv) {
  if (uLensUnit <= 0.0) return uv;
  vec2 d = (uv - 0.5) * uSrcSize / uLensUnit;
  float ru = length(d);
  float rd = ru;
  for (int i = 0; i < 8; i++) {
    float r2 = rd * rd;
    rd = ru / (uLens.w * (1.0 + r2 * (uLens.x + r2 * (uLens.y + r2 * uLens.z))));
  }
  return 0.5 + d * (rd / max(ru, 1e-6)) * uLensUnit / uSrcSize;
}

float partWeight(int k, vec2 P, vec2 plain, vec3 ref) {
  int t = uPartType[k];
  vec4 a = uPartA[k];
  vec4 b = uPartB[k];
  if (t == ${PART_TYPE.linear}) {
    vec2 D = a.zw - a.xy;
    float u = dot(P - a.xy, D) / max(dot(D, D), 1e-9);
    return 1.0 - smoothstep(0.0, 1.0, u);
  }
  if (t == ${PART_TYPE.radial}) {
    vec2 e = P - a.xy;
    vec2 q = vec2((e.x * b.x + e.y * b.y) / a.z, (-e.x * b.y + e.y * b.x) / a.w);
    return 1.0 - smoothstep(1.0 - b.z, 1.0, length(q));
  }
  if (t == ${PART_TYPE.layer}) return texture(uMaskTex, vec3(plain, uPartLayer[k])).r;
  if (t == ${PART_TYPE.luma}) {
    float l = clamp(luma(ref), 0.0, 1.0);
    return smoothstep(a.x - a.z, a.x, l) * (1.0 - smoothstep(a.y, a.y + a.z, l));
  }
  if (t == ${PART_TYPE.colour}) {
    vec3 hsv = rgb2hsv(clamp(ref, 0.0, 1.0));
    float e = abs(hsv.x - a.x);
    e = min(e, 1.0 - e);
    return (1.0 - smoothstep(a.y, a.y + a.z, e)) * smoothstep(0.04, 0.14, hsv.y);
  }
  return 0.0;
}

float sCurve(float x, float k) {
  x = clamp(x, 0.0, 1.0);
  return x < 0.5 ? 0.5 * pow(2.0 * x, k) : 1.0 - 0.5 * pow(2.0 * (1.0 - x), k);
}

float hash(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}

void main() {
  // Stage 1: frame coordinates and lens correction.
  vec2 fuv = frameUv(vUv);
  vec2 plain = uFrame.xy + fuv * uFrame.zw;
  vec2 uv = undistort(plain);
  vec2 P = fuv * uPicK;
  float pxP = max(length(dFdx(P)), length(dFdy(P)));
  vec4 srcSample = texture(uSrc, uv);

  // Stage 2: the reference colour of the untouched photo.
  float add[${ADJ}];
  for (int n = 0; n < ${ADJ}; n++) add[n] = 0.0;
  float shown = 0.0;
  vec3 ref = vec3(0.0);
  gTemp = 0.0; gTint = 0.0; gExposure = 0.0;
  if (uNeedRef > 0) ref = base(textureLod(uSrc, uv, 1.0).rgb);
  if (uRefOut > 0) {
    outColor = vec4(clamp(ref, 0.0, 1.0), 1.0);
    return;
  }

  // Stage 3: masks.
  for (int i = 0; i < ${MAX_MASKS}; i++) {
    if (i >= uMaskN) break;
    float w = 0.0;
    for (int j = 0; j < ${MAX_PARTS}; j++) {
      if (j >= uMaskCount[i]) break;
      int k = uMaskStart[i] + j;
      if (k >= ${MAX_PARTS}) break;
      float p = partWeight(k, P, plain, ref);
      int mode = uPartMode[k];
      if (mode == ${PART_MODE.subtract}) w = w * (1.0 - p);
      else if (mode == ${PART_MODE.intersect}) w = w * p;
      else w = max(w, p);
    }
    if (uMaskC[i].x > 0.5) w = 1.0 - w;
    if (i == uMaskShow) shown = w;
    w = w * uMaskC[i].y;
    if (w > 0.0) {
      for (int n = 0; n < ${ADJ}; n++) add[n] += w * uMaskAdj[${ADJ} * i + n];
    }
  }

  // Stage 4: effective sliders.
${MASK_PARAMS.map(effectiveLine).join("\n")}

  // Stage 5: source colour and noise reduction.
  vec3 lin = srcSample.rgb;
  if (gNoise > 0.0) {
    vec2 px = 1.0 / uSrcSize;
    vec3 nb = textureLod(uSrc, uv + px * vec2(1.2, 0.5), 0.0).rgb
            + textureLod(uSrc, uv + px * vec2(-0.5, 1.2), 0.0).rgb
            + textureLod(uSrc, uv + px * vec2(-1.2, -0.5), 0.0).rgb
            + textureLod(uSrc, uv + px * vec2(0.5, -1.2), 0.0).rgb
            + 2.0 * textureLod(uSrc, uv, 1.5).rgb;
    nb /= 6.0;
    float l0 = luma(lin);
    float ln = luma(nb);
    float edge = smoothstep(0.02, 0.12, abs(l0 - ln) / (ln + 0.02));
    float lum = mix(l0, ln, gNoise * 0.7 * (1.0 - edge));
    vec3 chroma = mix(lin - l0, nb - ln, gNoise);
    lin = max(lum + chroma, 0.0);
  }

  // Stage 6: added objects, pasted in before development.
  float objA = 0.0;
  vec3 Ph = vec3(P, 1.0);
  for (int i = 0; i < ${MAX_OBJECTS}; i++) {
    if (i >= uObjN) break;
    float lod0 = log2(max(pxP * uObjFx[i].y, 1.0));
    vec4 sh = uObjSh[i];
    if (sh.x > 0.0) {
      vec2 sq = vec2(dot(uObjSU[i], Ph), dot(uObjSV[i], Ph));
      float up = (sh.z - sq.y) / max(sh.z, 0.001);
      if (up > -0.3 && up < 1.3 && sq.x > -0.3 && sq.x < 1.3) {
        float cu = clamp(up, 0.0, 1.0);
        float lod = lod0 + sh.y * (0.3 + 0.7 * cu);
        float o = exp2(lod) * 0.75 * sh.w;
        float a = (2.0 * objTex(i, sq, lod).a
                 + objTex(i, sq + o * vec2(1.0, 0.4), lod).a
                 + objTex(i, sq + o * vec2(-0.4, 1.0), lod).a
                 + objTex(i, sq + o * vec2(-1.0, -0.4), lod).a
                 + objTex(i, sq + o * vec2(0.4, -1.0), lod).a) / 6.0;
        lin = lin * (1.0 - sh.x * a * mix(1.0, 0.4, cu));
      }
    }
    vec2 q = vec2(dot(uObjU[i], Ph), dot(uObjV[i], Ph));
    if (q.x > 0.0 && q.x < 1.0 && q.y > 0.0 && q.y < 1.0) {
      vec4 t = objTex(i, q, lod0 + uObjFx[i].z);
      float e = uObjFx[i].w;
      float a = (e > 0.0 ? smoothstep(e, 1.0, t.a) : t.a) * uObjGain[i].w;
      vec3 c = t.rgb * uObjGain[i].rgb;
      c = max(mix(vec3(luma(c)), c, uObjFx[i].x), 0.0);
      if (uCameraLook > 0.5) c = unlook(c);
      lin = mix(lin, c, a);
      objA = max(objA, a);
    }
  }

  // Stage 7: white balance, exposure and the camera look.
  vec3 v = base(lin);
  float L = luma(v);

  // Stage 8: local detail.
  vec3 wide = blurBase(uv, uBlurLod);
  float Lwide = mix(luma(wide), L, objA);
  float detail = 0.0;
  if (gSharpen > 0.0) detail += gSharpen * 1.6 * (L - luma(blurBase(uv, 0.6)));
  if (gTexture != 0.0) detail += gTexture * 0.9 * (L - luma(blurBase(uv, max(uBlurLod - 3.0, 1.0))));
  if (gClarity != 0.0) detail += gClarity * 0.8 * (L - Lwide) * (1.0 - abs(2.0 * clamp(L, 0.0, 1.0) - 1.0));
  v = v + detail * (1.0 - objA);

  // Stage 9: shadows, highlights, whites and blacks.
  float m = clamp(mix(L, Lwide, 0.7), 0.0, 1.0);
  v = v * exp2(gShadows * 1.3 * pow(1.0 - m, 3.0) + gHighlights * 0.9 * m * m * m);
  float Lc = clamp(L, 0.0, 1.0);
  v = v * (1.0 + gWhites * 0.35 * Lc) + gBlacks * 0.12 * pow(1.0 - Lc, 3.0);

  // Stage 10: dehaze.
  if (gDehaze != 0.0) {
    float veil = gDehaze * 0.22 * mix(1.0, Lwide, 0.5);
    v = (v - veil) / max(1.0 - 1.15 * veil, 0.2);
  }

  // Stage 11: contrast.
  float k = exp2(1.1 * gContrast);
  v = vec3(sCurve(v.r, k), sCurve(v.g, k), sCurve(v.b, k));

  // Stage 12: tone curve.
  v = vec3(texture(uCurve, vec2(v.r * 255.0 / 256.0 + 0.5 / 256.0, 0.5)).r,
           texture(uCurve, vec2(v.g * 255.0 / 256.0 + 0.5 / 256.0, 0.5)).g,
           texture(uCurve, vec2(v.b * 255.0 / 256.0 + 0.5 / 256.0, 0.5)).b);

  // Stage 13: colour mixer, vibrance, saturation, black and white.
  vec3 hsv = rgb2hsv(v);
  float hueDeg = hsv.x * 360.0;
  float wsum = 0.0, dh = 0.0, ds = 0.0, dl = 0.0;
  for (int i = 0; i < ${BANDS}; i++) {
    float dist = abs(hueDeg - uHslC[i]);
    dist = min(dist, 360.0 - dist);
    float wi = max(0.0, 1.0 - dist / 50.0);
    wi = wi * wi;
    wsum += wi;
    dh += wi * uHslH[i];
    ds += wi * uHslS[i];
    dl += wi * uHslL[i];
  }
  if (wsum > 0.0) {
    dh /= wsum;
    ds /= wsum;
    dl /= wsum;
  }
  float chromaW = smoothstep(0.02, 0.2, hsv.y);
  if (uBw < 0.5) {
    hsv.x = fract(hsv.x + dh * 30.0 / 360.0 * chromaW);
    hsv.y = clamp(hsv.y * (1.0 + ds * chromaW), 0.0, 1.0);
    v = hsv2rgb(hsv) * (1.0 + dl * 0.6 * chromaW);
    float L2 = luma(v);
    float spread = max(v.r, max(v.g, v.b)) - min(v.r, min(v.g, v.b));
    v = mix(vec3(L2), v, 1.0 + uVibrance * (1.0 - clamp(spread * 1.6, 0.0, 1.0)));
    v = mix(vec3(luma(v)), v, 1.0 + gSaturation);
  } else {
    v = vec3(luma(v) * (1.0 + dl * 0.9 * chromaW));
  }

  // Stage 14: colour grading.
  float Lg = clamp(luma(v), 0.0, 1.0);
  float pivot = 0.5 + uGradeBalance * 0.3;
  float wSh = 1.0 - smoothstep(0.0, pivot, Lg);
  float wHi = smoothstep(pivot, 1.0, Lg);
  v = v + (uGradeSh * wSh + uGradeMid * (1.0 - wSh - wHi) + uGradeHi * wHi) * 0.35;

  // Stage 15: vignette and grain.
  vec2 vc = (vUv - 0.5) * vec2(max(uOutAspect, 1.0), max(1.0 / uOutAspect, 1.0)) * 1.25;
  float vg = smoothstep(0.25, 1.0, dot(vc, vc) * 1.6);
  if (uVignette < 0.0) v = v * (1.0 + uVignette * vg);
  else v = v * (1.0 + uVignette * 0.9 * vg);
  if (uGrain > 0.0) {
    vec2 xy = gl_FragCoord.xy;
    float g = hash(xy) + hash(xy.yx + 17.0) - 1.0;
    v = v + g * uGrain * 0.11 * (0.35 + 0.65 * (1.0 - abs(2.0 * Lg - 1.0)));
  }

  // Stage 16: output.
  vec3 o = pow(clamp(v, 0.0, 1.0), vec3(2.2));
  o = mix(12.92 * o, 1.055 * pow(o, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, o));
  if (uMaskShow >= 0) o = mix(o, vec3(0.93, 0.16, 0.13), shown * 0.6);
  if (any(lessThan(plain, vec2(-0.0001))) || any(greaterThan(plain, vec2(1.0001)))) o = vec3(0.0);
  float keep = 1.0;
  if (uBackMode > ${BACK_MODE.off}) {
    keep = max(texture(uMaskTex, vec3(plain, uBackLayer)).r, objA);
    if (uBackMode != ${BACK_MODE.alpha}) {
      vec3 behind = uBackColour;
      if (uBackMode == ${BACK_MODE.checker}) {
        vec2 cell = floor(gl_FragCoord.xy / 12.0);
        behind = vec3(mod(cell.x + cell.y, 2.0) < 0.5 ? 0.78 : 0.55);
      }
      o = mix(behind, o, keep);
      keep = 1.0;
    }
  }
  outColor = vec4(o, keep);
}
`;
