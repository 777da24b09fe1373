// The WebGL2 develop renderer: owns one context, the develop program and the
// textures it reads, and draws the developed photo to the screen, into 8- and
// 16-bit pixels, a histogram and colour samples. The uniform values come from
// uniforms.ts; the rasters and sprites a frame draws are handed in by its owner.

import { curveLut } from "./curve";
import { NO_INPUTS, rasterSize, type FrameInputs, type KeyedRaster, type LoadedPicture } from "./frameInputs";
import { outputSize } from "./geometry";
import {
  DEVICE_RESET, TOO_LARGE, UNIT, attachTarget, clearErrors, hasFloatTargets, makeCanvas, newTexture, quadProgram,
  uploadUniforms, watchDevice, webgl2, type AnyCanvas,
} from "./gl";
import { fullFrame, type Rect } from "./rect";
import type { DevelopSettings } from "./settings";
import { FRAGMENT_SHADER, VERTEX_SHADER } from "./shaders";
import { refOf, type RefColour } from "./shapes";
import type { Source, SourceLens } from "./source";
import {
  MAX_LAYERS, MAX_OBJECTS, developUniforms, maskUniforms, objectUniforms, type PictureGeometry, type SeeThrough,
} from "./uniforms";

export { DEVICE_RESET, NO_WEBGL2, TOO_LARGE } from "./gl";

export interface HistogramData {
  r: Uint32Array;
  g: Uint32Array;
  b: Uint32Array;
  l: Uint32Array;
}

export const NO_16BIT = "This device cannot render 16-bit pictures.";
export const NO_16BIT_SIZE = "This device cannot render 16-bit pictures at this size.";
/** Largest number of pixels read back from a float target at once. */
const BAND_PIXELS = 4_000_000;

/**
 * A renderer's making, first picture and first drawing are measured under
 * these names: on a software GL driver they hold the page's thread while the
 * browser sets up the new context (0.2 to 0.3 s for a second context in
 * Chromium) and the driver builds its programs for it (a second or more for
 * the develop program), which no later picture or drawing of the same kind
 * does again.
 */
export const NEW_CONTEXT = "renderer: new context";
export const FIRST_PICTURE = "renderer: first picture";
export const FIRST_DRAWING = "renderer: first drawing";

/** Runs `work`, measured under `name` when `first` says this is the first time. */
function measuredOnce(first: { done: boolean }, name: string, work: () => void): void {
  if (first.done) return work();
  const start = performance.now();
  work();
  first.done = true;
  performance.measure?.(name, { start });
}

/** How often, and how many ms apart, a read-back looks whether its drawing is done before it waits for it. */
const FENCE_POLLS = 500;
const FENCE_POLL_MS = 4;

/** A texture side of the same kind as `n`: a power of two (1) or not (3). */
const sideOfKind = (n: number) => ((n & (n - 1)) === 0 ? 1 : 3);

/**
 * Fills the inputs of a frame (coverage rasters, sprites, scene light) for the
 * settings about to be drawn over the loaded picture; asked only when a frame
 * is drawn from a loaded source.
 */
export type FrameSource = (settings: DevelopSettings, picture: LoadedPicture) => FrameInputs;

const noInputs: FrameSource = () => NO_INPUTS;

/** A 2D canvas holding `px` (RGBA, `w` by `h`); `failure` is the message when no 2D context can be had. */
export function pixelsCanvas(px: Uint8Array, w: number, h: number, failure: string = TOO_LARGE): AnyCanvas {
  const canvas = makeCanvas();
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) throw new Error(failure);
  ctx.putImageData(new ImageData(new Uint8ClampedArray(px.buffer as ArrayBuffer, px.byteOffset, px.length), w, h), 0, 0);
  return canvas;
}

/** Counts the bytes of RGBA pixels per channel and luma. */
function countHistogram(px: Uint8Array): HistogramData {
  const out: HistogramData = { r: new Uint32Array(256), g: new Uint32Array(256), b: new Uint32Array(256), l: new Uint32Array(256) };
  for (let i = 0; i < px.length; i += 4) {
    const R = px[i], G = px[i + 1], B = px[i + 2];
    out.r[R]++;
    out.g[G]++;
    out.b[B]++;
    out.l[Math.min(255, Math.round(0.2126 * R + 0.7152 * G + 0.0722 * B))]++;
  }
  return out;
}

export class Renderer {
  canvas: AnyCanvas;
  gl: WebGL2RenderingContext;
  prog: WebGLProgram;
  loc = new Map<string, WebGLUniformLocation | null>();
  src: WebGLTexture | null = null;
  curve: WebGLTexture;
  curveKey = "";
  /** How many times the curve table was uploaded (a cheap check that uploads happen only on change). */
  curveUploads = 0;
  fbo: WebGLFramebuffer | null = null;
  fboTex: WebGLTexture | null = null;
  fboSize = { w: 0, h: 0 };
  srcW = 0;
  srcH = 0;
  maxSize: number;
  floatMips: boolean;
  isFloat = false;
  lens: SourceLens | null = null;
  frame: Rect = fullFrame();
  maskTex: WebGLTexture | null = null;
  maskDim = { w: 0, h: 0 };
  maskLayers: string[] = [];
  objTex: (WebGLTexture | null)[] = new Array(MAX_OBJECTS).fill(null);
  objHolds: string[] = new Array(MAX_OBJECTS).fill("");
  path = "";
  seeThrough: SeeThrough = "checker";

  private readonly inputsFor: FrameSource;
  private readonly firstPicture = { done: false };
  private readonly firstDrawing = { done: false };
  private readonly device: { readonly down: boolean };

  /** `inputs` fills each frame's rasters and sprites; without it frames draw no brush, subject, backdrop or object. */
  constructor(canvas?: AnyCanvas, inputs: FrameSource = noInputs) {
    this.canvas = canvas ?? makeCanvas();
    this.inputsFor = inputs;
    const start = performance.now();
    const gl = webgl2(this.canvas);
    this.gl = gl;
    this.maxSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.floatMips = hasFloatTargets(gl);
    [this.prog, this.curve] = this.build();
    performance.measure?.(NEW_CONTEXT, { start });
    // A reset graphics device takes every object of the context with it: once
    // it is back, the program and textures are made again and every upload is
    // forgotten, the source included: its owner loads it again.
    this.device = watchDevice(this.canvas, gl, () => this.rebuild());
  }

  /** The graphics device was reset and the renderer has not been rebuilt yet. */
  get lost(): boolean {
    return this.device.down;
  }

  private rebuild(): void {
    this.loc.clear();
    this.src = null;
    this.srcW = 0;
    this.srcH = 0;
    this.lens = null;
    this.frame = fullFrame();
    this.path = "";
    this.curveKey = "";
    this.fbo = null;
    this.fboTex = null;
    this.fboSize = { w: 0, h: 0 };
    this.maskTex = null;
    this.objTex = new Array(MAX_OBJECTS).fill(null);
    this.objHolds = new Array(MAX_OBJECTS).fill("");
    const gl = this.gl;
    this.maxSize = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
    this.floatMips = hasFloatTargets(gl);
    [this.prog, this.curve] = this.build();
  }

  /** Fails with the reset message while the device is lost. */
  private live(): void {
    if (this.lost) throw new Error(DEVICE_RESET);
  }

  /** After an allocation: the device refused it (too large, out of memory) or was reset meanwhile. */
  private refused(): string | null {
    const gl = this.gl;
    const err = gl.getError();
    if (this.lost) return DEVICE_RESET;
    return err === gl.NO_ERROR ? null : TOO_LARGE;
  }

  /** The program, vertex buffer, mask layers and curve texture of a fresh context. */
  private build(): [WebGLProgram, WebGLTexture] {
    const gl = this.gl;
    const prog = quadProgram(gl, VERTEX_SHADER, FRAGMENT_SHADER);
    this.allocMasks(1, 1);
    const curve = newTexture(gl, UNIT.curve, gl.LINEAR, gl.LINEAR);
    return [prog, curve];
  }

  get hasLens(): boolean {
    return this.lens !== null;
  }
  get hasSource(): boolean {
    return this.src !== null && !this.lost;
  }
  get picW(): number {
    return this.srcW * this.frame.w;
  }
  get picH(): number {
    return this.srcH * this.frame.h;
  }
  get canRender16(): boolean {
    return this.floatMips;
  }

  u(name: string): WebGLUniformLocation | null {
    let l = this.loc.get(name);
    if (l === undefined) {
      l = this.gl.getUniformLocation(this.prog, name);
      this.loc.set(name, l);
    }
    return l;
  }

  // ---- sources ----

  /** A texture for a new source, bound on its unit; it replaces the current one only once its upload took. */
  private newSourceTexture(min: number): WebGLTexture {
    const gl = this.gl;
    const tex = newTexture(gl, UNIT.source, min, gl.LINEAR);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    return tex;
  }

  private beforeSource(w: number, h: number): void {
    this.live();
    if (!(w >= 1 && h >= 1 && w <= this.maxSize && h <= this.maxSize)) throw new Error(TOO_LARGE);
    clearErrors(this.gl);
  }

  /**
   * Takes the uploaded texture as the source, or, when the device refused the
   * upload, deletes it and fails: the earlier source stays, never a black one.
   */
  private adoptSource(tex: WebGLTexture): void {
    const gl = this.gl;
    const failure = this.refused();
    if (failure !== null) {
      gl.deleteTexture(tex);
      throw new Error(failure);
    }
    if (this.src) gl.deleteTexture(this.src);
    this.src = tex;
  }

  /** Loads an 8-bit sRGB picture (an image, bitmap, canvas or w·h·4 bytes). */
  setSource(image: TexImageSource | ArrayBufferView, w: number, h: number): void {
    const gl = this.gl;
    this.beforeSource(w, h);
    const tex = this.newSourceTexture(gl.LINEAR_MIPMAP_LINEAR);
    measuredOnce(this.firstPicture, FIRST_PICTURE, () => {
      if (ArrayBuffer.isView(image)) gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
      else gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
      gl.generateMipmap(gl.TEXTURE_2D);
    });
    this.adoptSource(tex);
    this.srcW = w;
    this.srcH = h;
    this.isFloat = false;
    this.frame = fullFrame();
    this.lens = null;
    this.fitMaskKind();
  }

  /** Loads sensor data: w·h·4 half floats, RGBA, linear light, rows top first. */
  setSourceFloat(halfFloats: Uint16Array, w: number, h: number): void {
    const gl = this.gl;
    this.beforeSource(w, h);
    const tex = this.newSourceTexture(this.floatMips ? gl.LINEAR_MIPMAP_LINEAR : gl.LINEAR);
    measuredOnce(this.firstPicture, FIRST_PICTURE, () => {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, halfFloats);
      if (this.floatMips) gl.generateMipmap(gl.TEXTURE_2D);
    });
    this.adoptSource(tex);
    this.srcW = w;
    this.srcH = h;
    this.isFloat = true;
    this.frame = fullFrame();
    this.lens = null;
    this.fitMaskKind();
  }

  /**
   * Gives the mask layers the kind of size (a power of two or not, on each
   * axis) of the rasters this source's frames will bring. A software GL
   * driver builds the program again for every new kind of texture it samples,
   * which takes about a second of the page's thread: the empty layers must
   * already be of the kind the first raster has, or a cut-out or a brush
   * stroke landing on the photo would hold the page while it builds. Empty
   * layers read as zero at any size.
   */
  private fitMaskKind(): void {
    const want = rasterSize(this.srcW, this.srcH);
    const [w, h] = [sideOfKind(want.w), sideOfKind(want.h)];
    if (sideOfKind(this.maskDim.w) !== w || sideOfKind(this.maskDim.h) !== h) this.allocMasks(w, h);
  }

  setFrom(source: Source): void {
    if (source.kind === "float") {
      this.setSourceFloat(source.data ?? new Uint16Array(source.w * source.h * 4), source.w, source.h);
    } else {
      const bmp = source.bitmap;
      if (!bmp) throw new Error("The picture has no pixels to develop.");
      this.setSource(bmp, source.w, source.h);
      bmp.close();
    }
    this.lens = source.lens ? { ...source.lens } : null;
    this.frame = source.frame ? { ...source.frame } : fullFrame();
    this.path = source.path ?? "";
  }

  clearSource(): void {
    this.path = "";
    if (this.src) this.gl.deleteTexture(this.src);
    this.src = null;
    this.srcW = 0;
    this.srcH = 0;
    this.lens = null;
    this.frame = fullFrame();
  }

  allocMasks(w: number, h: number): void {
    const gl = this.gl;
    if (this.maskTex) gl.deleteTexture(this.maskTex);
    const tex = newTexture(gl, UNIT.masks, gl.LINEAR, gl.LINEAR, gl.TEXTURE_2D_ARRAY);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    // WebGL clears a texture made without pixels itself, faster than from a page-side buffer of zeros.
    gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.R8, w, h, MAX_LAYERS, 0, gl.RED, gl.UNSIGNED_BYTE, null);
    this.maskTex = tex;
    this.maskDim = { w, h };
    this.maskLayers = new Array(MAX_LAYERS).fill("");
  }

  /** The loaded picture that a frame's rasters are laid over. */
  get picture(): LoadedPicture {
    return { path: this.path, srcW: this.srcW, srcH: this.srcH, frame: { ...this.frame } };
  }

  private get geometry(): PictureGeometry {
    return { srcW: this.srcW, srcH: this.srcH, frame: this.frame, isFloat: this.isFloat, lens: this.lens };
  }

  // ---- uniforms ----

  /** Uploads a coverage raster into a layer unless that layer holds it already; a missing one leaves the layer clear. */
  private uploadLayer(layer: number, input: KeyedRaster | undefined): void {
    const gl = this.gl;
    const r = input?.raster ?? { data: new Uint8Array(this.maskDim.w * this.maskDim.h), w: this.maskDim.w, h: this.maskDim.h, version: 0 };
    if (r.w !== this.maskDim.w || r.h !== this.maskDim.h) this.allocMasks(r.w, r.h);
    const id = input ? `${input.key}|${r.w}x${r.h}|${r.version}` : "";
    if (id === "" || this.maskLayers[layer] !== id) {
      gl.activeTexture(gl.TEXTURE0 + UNIT.masks);
      gl.bindTexture(gl.TEXTURE_2D_ARRAY, this.maskTex);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texSubImage3D(gl.TEXTURE_2D_ARRAY, 0, 0, 0, layer, r.w, r.h, 1, gl.RED, gl.UNSIGNED_BYTE, r.data);
      this.maskLayers[layer] = id;
    }
  }

  private setMasks(settings: DevelopSettings, inputs: FrameInputs, maskShow: number, refOut: boolean): void {
    const gl = this.gl;
    const { values, layers } = maskUniforms(settings, this.picW, this.picH, { maskShow, refOut, seeThrough: this.seeThrough });
    for (let i = 0; i < layers; i++) this.uploadLayer(i, inputs.layers[i]);
    gl.activeTexture(gl.TEXTURE0 + UNIT.masks);
    gl.bindTexture(gl.TEXTURE_2D_ARRAY, this.maskTex);
    gl.uniform1i(this.u("uMaskTex"), UNIT.masks);
    uploadUniforms(gl, (name) => this.u(name), values);
  }

  /** Binds each drawn object's sprite to its slot, uploading it when it changed. */
  private setObjects(settings: DevelopSettings, inputs: FrameInputs): void {
    const gl = this.gl;
    const { values, slots } = objectUniforms(settings, inputs, this.picW, this.picH);
    slots.forEach((index, s) => {
      const { key, sprite } = inputs.sprites[index]!;
      const hold = `${key}|${sprite.stamp}`;
      if (this.objHolds[s] !== hold || !this.objTex[s]) {
        if (this.objTex[s]) gl.deleteTexture(this.objTex[s]);
        const tex = newTexture(gl, UNIT.objects + s, gl.LINEAR_MIPMAP_LINEAR, gl.LINEAR);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, sprite.w, sprite.h, 0, gl.RGBA, gl.UNSIGNED_BYTE, sprite.data);
        gl.generateMipmap(gl.TEXTURE_2D);
        this.objTex[s] = tex;
        this.objHolds[s] = hold;
      } else {
        gl.activeTexture(gl.TEXTURE0 + UNIT.objects + s);
        gl.bindTexture(gl.TEXTURE_2D, this.objTex[s]);
      }
    });
    // Empty slots still need a complete texture bound to their unit.
    for (let i = slots.length; i < MAX_OBJECTS; i++) {
      if (!this.objTex[i]) {
        const tex = newTexture(gl, UNIT.objects + i, gl.LINEAR, gl.LINEAR);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.SRGB8_ALPHA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        this.objTex[i] = tex;
        this.objHolds[i] = "";
      }
    }
    for (let i = 0; i < MAX_OBJECTS; i++) gl.uniform1i(this.u(`uObj${i}`), UNIT.objects + i);
    uploadUniforms(gl, (name) => this.u(name), values);
  }

  setUniforms(settings: DevelopSettings, flipY: number, crop?: Rect, maskShow = -1, refOut = false): void {
    const gl = this.gl;
    gl.useProgram(this.prog);
    const inputs = this.inputsFor(settings, this.picture);
    this.setMasks(settings, inputs, maskShow, refOut);
    this.setObjects(settings, inputs);

    gl.activeTexture(gl.TEXTURE0 + UNIT.curve);
    gl.bindTexture(gl.TEXTURE_2D, this.curve);
    const key = JSON.stringify(settings.curve);
    if (key !== this.curveKey) {
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, curveLut(settings.curve));
      this.curveKey = key;
      this.curveUploads++;
    }
    gl.activeTexture(gl.TEXTURE0 + UNIT.source);
    gl.bindTexture(gl.TEXTURE_2D, this.src);
    gl.uniform1i(this.u("uSrc"), UNIT.source);
    gl.uniform1i(this.u("uCurve"), UNIT.curve);
    uploadUniforms(gl, (name) => this.u(name), developUniforms(settings, this.geometry, { flipY, crop }));
  }

  // ---- drawing ----

  /** Draws the quad, then reads back what a caller reads; where the driver builds its programs, the read-back waits for it. */
  private drawQuad(readBack?: () => void): void {
    measuredOnce(this.firstDrawing, FIRST_DRAWING, () => {
      this.gl.drawArrays(this.gl.TRIANGLE_STRIP, 0, 4);
      readBack?.();
    });
  }

  /**
   * Uploads the coverage rasters and sprites that a frame of `settings` draws,
   * so that a later frame only draws: a cut-out that arrives can be taken in
   * apart from the frame that shows it. Nothing without a source.
   */
  prepare(settings: DevelopSettings): void {
    if (!this.src || this.lost) return;
    this.gl.useProgram(this.prog);
    const inputs = this.inputsFor(settings, this.picture);
    this.setMasks(settings, inputs, -1, false);
    this.setObjects(settings, inputs);
  }

  draw(settings: DevelopSettings, viewRect: Rect, crop?: Rect, maskShow = -1): void {
    const gl = this.gl;
    if (this.lost) return;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clearColor(0.047, 0.047, 0.051, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!this.src) return;
    this.setUniforms(settings, 1, crop, maskShow);
    gl.viewport(
      Math.round(viewRect.x),
      Math.round(this.canvas.height - viewRect.y - viewRect.h),
      Math.round(viewRect.w),
      Math.round(viewRect.h),
    );
    this.drawQuad();
  }

  /**
   * Draws the whole output onto a w × h canvas for encoding and returns the
   * canvas to encode. Some web views give a drawing buffer smaller than asked
   * for very large canvases; then the picture is rendered through a framebuffer
   * into a 2D canvas of the full size instead, never cut off.
   */
  renderToCanvas(settings: DevelopSettings, w: number, h: number): AnyCanvas {
    const gl = this.gl;
    this.live();
    this.canvas.width = w;
    this.canvas.height = h;
    if (gl.drawingBufferWidth < w || gl.drawingBufferHeight < h) return this.renderViaFramebuffer(settings, w, h);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, w, h);
    if (this.src) {
      this.setUniforms(settings, 1);
      this.drawQuad();
    }
    this.live();
    return this.canvas;
  }

  private renderViaFramebuffer(settings: DevelopSettings, w: number, h: number): AnyCanvas {
    if (w > this.maxSize || h > this.maxSize) throw new Error(TOO_LARGE);
    const px = this.renderPixels(settings, w, h);
    for (let i = 3; i < px.length; i += 4) px[i] = 255;
    // Give the drawing buffer back its memory; the picture lives in the 2D canvas.
    this.canvas.width = 1;
    this.canvas.height = 1;
    this.fboSize = { w: 0, h: 0 };
    if (this.fboTex) this.gl.deleteTexture(this.fboTex);
    this.fboTex = null;
    return pixelsCanvas(px, w, h);
  }

  /** The 8-bit target, made again when its size changes. */
  private target(w: number, h: number): void {
    const gl = this.gl;
    if (this.fbo && this.fboSize.w === w && this.fboSize.h === h) return;
    if (this.fboTex) gl.deleteTexture(this.fboTex);
    this.fboTex = null;
    this.fboSize = { w: 0, h: 0 };
    if (!(w >= 1 && h >= 1 && w <= this.maxSize && h <= this.maxSize)) throw new Error(TOO_LARGE);
    if (!this.fbo) this.fbo = gl.createFramebuffer();
    clearErrors(gl);
    const { tex, complete } = attachTarget(gl, this.fbo, w, h, gl.RGBA8, gl.UNSIGNED_BYTE);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    const failure = this.refused() ?? (complete ? null : TOO_LARGE);
    if (failure !== null) {
      gl.deleteTexture(tex);
      throw new Error(failure);
    }
    this.fboTex = tex;
    this.fboSize = { w, h };
  }

  /** Draws into the 8-bit target and has `readBack` read it while it is bound. */
  private drawTarget(settings: DevelopSettings, w: number, h: number, crop: Rect | undefined, refOut: boolean, readBack: () => void): void {
    const gl = this.gl;
    this.setUniforms(settings, -1, crop, -1, refOut);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.fbo);
    gl.viewport(0, 0, w, h);
    this.drawQuad(() => {
      gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
      readBack();
    });
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  renderPixels(settings: DevelopSettings, w: number, h: number, crop?: Rect, refOut = false): Uint8Array {
    const gl = this.gl;
    this.live();
    this.target(w, h);
    const out = new Uint8Array(w * h * 4);
    if (this.src) {
      this.drawTarget(settings, w, h, crop, refOut, () => gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, out));
      // A device lost during the draw reads back zeros: never hand them on as a picture.
      this.live();
    }
    return out;
  }

  /**
   * `renderPixels` without waiting for the graphics device: the pixels are
   * read into a buffer of the device, and taken from it once a fence says
   * the drawing is done. Meanwhile the page's thread is free, where a
   * software renderer or a separate GPU process takes long to draw.
   */
  async renderPixelsLater(settings: DevelopSettings, w: number, h: number, crop?: Rect): Promise<Uint8Array> {
    const gl = this.gl;
    this.live();
    this.target(w, h);
    const out = new Uint8Array(w * h * 4);
    if (!this.src) return out;
    const pack = gl.createBuffer();
    let fence: WebGLSync | null = null;
    try {
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, pack);
      gl.bufferData(gl.PIXEL_PACK_BUFFER, out.byteLength, gl.STREAM_READ);
      this.drawTarget(settings, w, h, crop, false, () => gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, 0));
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
      gl.flush();
      // The fence's state is renewed between tasks; past the limit the read below waits for it.
      for (let polls = 0; polls < FENCE_POLLS && fence && gl.getSyncParameter(fence, gl.SYNC_STATUS) !== gl.SIGNALED; polls++) {
        await new Promise((resolve) => setTimeout(resolve, FENCE_POLL_MS));
        this.live();
      }
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, pack);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, out);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      this.live();
      return out;
    } finally {
      if (!this.lost) {
        gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
        if (fence) gl.deleteSync(fence);
        gl.deleteBuffer(pack);
      }
    }
  }


  /** Rows read back per band from a float target w pixels wide. */
  static bandRows(w: number, h: number): number {
    return Math.max(1, Math.min(h, Math.floor(BAND_PIXELS / Math.max(1, w))));
  }

  renderPixels16(settings: DevelopSettings, w: number, h: number): Uint16Array {
    this.live();
    if (!this.floatMips) throw new Error(NO_16BIT);
    const gl = this.gl;
    const fb = gl.createFramebuffer();
    let tex: WebGLTexture | null = null;
    try {
      const target = attachTarget(gl, fb, w, h, gl.RGBA16F, gl.HALF_FLOAT);
      tex = target.tex;
      const out = new Uint16Array(w * h * 3);
      if (!target.complete) {
        this.live();
        throw new Error(NO_16BIT_SIZE);
      }
      if (this.src) {
        this.setUniforms(settings, -1);
        gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
        gl.viewport(0, 0, w, h);
        const rows = Renderer.bandRows(w, h);
        const buf = new Float32Array(w * rows * 4);
        this.drawQuad(() => {
          gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
          for (let y0 = 0; y0 < h; y0 += rows) {
            const n = Math.min(rows, h - y0);
            const view = n === rows ? buf : buf.subarray(0, w * n * 4);
            gl.readPixels(0, y0, w, n, gl.RGBA, gl.FLOAT, view);
            const base = y0 * w * 3;
            for (let p = 0; p < w * n; p++) {
              for (let c = 0; c < 3; c++) {
                const v = view[p * 4 + c];
                out[base + p * 3 + c] = Math.round((v < 0 ? 0 : v > 1 ? 1 : v) * 65535);
              }
            }
          }
        });
        this.live();
      }
      return out;
    } finally {
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.deleteFramebuffer(fb);
      gl.deleteTexture(tex);
    }
  }

  /** The long-edge-256 size of the histogram's rendering. */
  private histogramSize(settings: DevelopSettings): { w: number; h: number } {
    const size = outputSize(this.picW, this.picH, settings);
    const k = 256 / Math.max(size.w, size.h);
    return { w: Math.max(1, Math.round(size.w * k)), h: Math.max(1, Math.round(size.h * k)) };
  }

  histogram(settings: DevelopSettings): HistogramData {
    const { w, h } = this.histogramSize(settings);
    return countHistogram(this.renderPixels(settings, w, h));
  }

  /** `histogram` read back without waiting for the graphics device (see `renderPixelsLater`). */
  async histogramLater(settings: DevelopSettings): Promise<HistogramData> {
    const { w, h } = this.histogramSize(settings);
    return countHistogram(await this.renderPixelsLater(settings, w, h));
  }


  sampleRef(settings: DevelopSettings, x: number, y: number): RefColour {
    const c = settings.crop;
    const win: Rect = { x: c.x + (x - 0.006) * c.w, y: c.y + (y - 0.006) * c.h, w: 0.012 * c.w, h: 0.012 * c.h };
    const px = this.renderPixels(settings, 8, 8, win, true);
    let r = 0, g = 0, b = 0;
    for (let i = 0; i < px.length; i += 4) {
      r += px[i];
      g += px[i + 1];
      b += px[i + 2];
    }
    const d = 64 * 255;
    return refOf(r / d, g / d, b / d);
  }
}
