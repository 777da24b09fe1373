// WebGL2 resources of the renderer: the context, the program and its quad,
// textures, render targets, uniform uploads and the bookkeeping of a reset
// graphics device.

import { APP_NAME } from "../base";
import type { Uniforms } from "./uniforms";

export type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

export const NO_WEBGL2 = `This device has no WebGL2, which ${APP_NAME} needs to develop photos.`;
export const TOO_LARGE = "This picture is too large to be drawn on this device.";
export const DEVICE_RESET = "The picture could not be drawn: the graphics device was reset.";

/** Texture units of the develop program's samplers. */
export const UNIT = { source: 0, curve: 1, target: 2, masks: 3, objects: 4 } as const;

export function makeCanvas(): AnyCanvas {
  if (typeof document !== "undefined") return document.createElement("canvas");
  return new OffscreenCanvas(1, 1);
}

export function webgl2(canvas: AnyCanvas): WebGL2RenderingContext {
  const gl = canvas.getContext("webgl2", {
    antialias: false,
    alpha: false,
    preserveDrawingBuffer: true,
    powerPreference: "high-performance",
  }) as WebGL2RenderingContext | null;
  if (!gl) throw new Error(NO_WEBGL2);
  return gl;
}

/** The device can render into (and mipmap) half- or full-float textures. */
export function hasFloatTargets(gl: WebGL2RenderingContext): boolean {
  return Boolean(gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float"));
}

function compile(gl: WebGL2RenderingContext, type: number, text: string): WebGLShader {
  const sh = gl.createShader(type)!;
  gl.shaderSource(sh, text);
  gl.compileShader(sh);
  if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) throw new Error("Shader: " + (gl.getShaderInfoLog(sh) ?? ""));
  return sh;
}

/** The program of the two shaders, with the full-screen quad bound to attribute 0 ("aPos"). */
export function quadProgram(gl: WebGL2RenderingContext, vertex: string, fragment: string): WebGLProgram {
  const prog = gl.createProgram()!;
  gl.attachShader(prog, compile(gl, gl.VERTEX_SHADER, vertex));
  gl.attachShader(prog, compile(gl, gl.FRAGMENT_SHADER, fragment));
  gl.bindAttribLocation(prog, 0, "aPos");
  gl.linkProgram(prog);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error("Program: " + (gl.getProgramInfoLog(prog) ?? ""));
  const buf = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buf);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  return prog;
}

/**
 * A new texture bound to `unit`, filtered with `min` and `mag` and clamped at
 * its edges; the caller uploads its pixels.
 */
export function newTexture(
  gl: WebGL2RenderingContext, unit: number, min: number, mag: number, target: number = gl.TEXTURE_2D,
): WebGLTexture {
  const tex = gl.createTexture()!;
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(target, tex);
  gl.texParameteri(target, gl.TEXTURE_MIN_FILTER, min);
  gl.texParameteri(target, gl.TEXTURE_MAG_FILTER, mag);
  gl.texParameteri(target, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(target, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return tex;
}

/** An RGBA texture of `format` (RGBA8 or RGBA16F) on the target unit, attached to `fb`; says whether it is complete. */
export function attachTarget(
  gl: WebGL2RenderingContext, fb: WebGLFramebuffer | null, w: number, h: number, format: number, type: number,
): { tex: WebGLTexture; complete: boolean } {
  const tex = newTexture(gl, UNIT.target, gl.NEAREST, gl.NEAREST);
  gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, gl.RGBA, type, null);
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
  return { tex, complete: gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE };
}

/** Sends uniform values to the bound program; `at` finds (and may remember) a uniform's location. */
export function uploadUniforms(gl: WebGL2RenderingContext, at: (name: string) => WebGLUniformLocation | null, values: Uniforms): void {
  for (const name in values) {
    const u = values[name];
    const loc = at(name);
    if (u.kind === "int") gl.uniform1iv(loc, u.data);
    else if (u.size === 1) gl.uniform1fv(loc, u.data);
    else if (u.size === 2) gl.uniform2fv(loc, u.data);
    else if (u.size === 3) gl.uniform3fv(loc, u.data);
    else gl.uniform4fv(loc, u.data);
  }
}

/** Empties the context's error flags so that the next check sees only what follows. */
export function clearErrors(gl: WebGL2RenderingContext): void {
  for (let i = 0; i < 8 && gl.getError() !== gl.NO_ERROR; i++);
}

/**
 * Watches for a reset graphics device. Asking for the context back
 * (preventDefault) lets the web view restore it; `restore` then makes every
 * object of the context again, and a restore that fails (lost again while
 * rebuilding) waits for the next one. `down` says whether the device is reset
 * and not yet rebuilt: the context may say it is back before the rebuild.
 */
export function watchDevice(canvas: AnyCanvas, gl: WebGL2RenderingContext, restore: () => void): { readonly down: boolean } {
  let lost = false;
  const events = canvas as EventTarget;
  events.addEventListener?.("webglcontextlost", (e) => {
    e.preventDefault();
    lost = true;
  });
  events.addEventListener?.("webglcontextrestored", () => {
    try {
      restore();
      lost = false;
    } catch {
      // Lost again while rebuilding: the next restore tries once more.
    }
  });
  return {
    get down() {
      return lost || gl.isContextLost();
    },
  };
}
