// The one road from the page to the shell: every backend command and plugin
// call goes through `invokeCommand`, and the environment flags say which host
// the page runs in.

import { IN_APP as SHELL_PRESENT, invoke, invokeResponse } from "../shell/core";
import type { CommandAnswer, CommandCall, CommandName } from "./commands";
import { newId } from "./ids";

type WindowFlags = { __QM_ANDROID?: unknown };

const userAgent = typeof navigator !== "undefined" ? navigator.userAgent : "";

export const IN_APP: boolean = SHELL_PRESENT;
export const ANDROID: boolean =
  IN_APP && (((globalThis as WindowFlags).__QM_ANDROID === true) || userAgent.includes("Android"));
export const CHROMEBOOK: boolean = ANDROID && userAgent.includes("CrOS");
export const HAS_SUBJECT: boolean = !ANDROID;

export const UPLOAD_PIECE = 3_145_728;
const BASE64_RUN = 32_768;

export type Headers = Record<string, string>;
export type CommandBody = Record<string, unknown> | Uint8Array | ArrayBuffer | Blob;

/** Standard base64 with padding, built from runs of 32 KiB so large pieces never overflow the call stack. */
export function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += BASE64_RUN) {
    text += String.fromCharCode(...bytes.subarray(i, i + BASE64_RUN));
  }
  return btoa(text);
}

/** Pieces of an upload: the last one shorter, and an empty body still one empty piece. */
export function uploadPieces(bytes: Uint8Array): Uint8Array[] {
  if (bytes.length === 0) return [bytes];
  const pieces: Uint8Array[] = [];
  for (let i = 0; i < bytes.length; i += UPLOAD_PIECE) pieces.push(bytes.subarray(i, i + UPLOAD_PIECE));
  return pieces;
}

function isBytes(body: unknown): body is Uint8Array | ArrayBuffer | Blob {
  return body instanceof Uint8Array || body instanceof ArrayBuffer || body instanceof Blob;
}

/** Percent-encoding of header values that carry paths (the URI-component rule). */
export function headerPath(path: string): string {
  return encodeURIComponent(path);
}

/** A backend command, typed by its entry in `Commands`. */
export function invokeCommand<N extends CommandName>(name: N, ...call: CommandCall<N>): Promise<CommandAnswer<N>>;
/** A call of one of the shell's plugins ("plugin:{plugin}|{command}"). */
export function invokeCommand<T = unknown>(name: `plugin:${string}`, body?: CommandBody, headers?: Headers): Promise<T>;
export async function invokeCommand(name: string, ...call: unknown[]): Promise<unknown> {
  const [body, headers] = call as [CommandBody | undefined, Headers | undefined];
  if (ANDROID && isBytes(body)) {
    const bytes = body instanceof Uint8Array ? body : new Uint8Array(body instanceof Blob ? await body.arrayBuffer() : body);
    const id = newId();
    for (const piece of uploadPieces(bytes)) {
      await invoke("upload_chunk", { id, data: toBase64(piece) });
    }
    return invoke(name, {}, { headers: { ...headers, "x-upload": id } });
  }
  const payload = body ?? {};
  return headers ? invoke(name, payload, { headers }) : invoke(name, payload);
}

/** A command whose answer is read as it arrives: the shell's response, once it starts. */
export function invokeCommandResponse(name: CommandName, body: Record<string, unknown>): Promise<Response> {
  return invokeResponse(name, body);
}

/** The bytes of a byte answer, without copying when the shell already handed an array buffer. */
export function answerBytes(answer: unknown): Uint8Array {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (answer instanceof Uint8Array) return answer;
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  return new Uint8Array(0);
}

/** A call of the mobile build's files plugin. */
export function filesPlugin<T = unknown>(operation: string, args: Record<string, unknown>): Promise<T> {
  return invokeCommand<T>(`plugin:qmfiles|${operation}`, args);
}
