// The page's road to the shell: every command travels as an HTTP POST to the
// shell's local IPC server, authenticated with the per-launch token that the
// shell hands the page (a document-start script in the window, the address
// fragment in serve mode).

export type IpcEndpoint = { base: string; token: string; label: string };
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | Blob;
export type InvokeOptions = { headers?: Record<string, string> };

type ShellGlobals = { __QM_IPC__?: IpcEndpoint };

function endpoint(): IpcEndpoint | undefined {
  if (typeof window === "undefined") return undefined;
  const found = (window as unknown as ShellGlobals).__QM_IPC__;
  return found && typeof found.base === "string" && typeof found.token === "string" ? found : undefined;
}

/**
 * The page's IPC endpoint, for a worker that sends commands of its own (the
 * subject models' worker fetches the model files itself, so that tens of
 * megabytes never arrive on the page's thread); none in a preview.
 */
export function ipcEndpoint(): IpcEndpoint | undefined {
  const found = endpoint();
  return found ? { ...found } : undefined;
}

/** True inside the installed application (the shell's IPC entry point is present). */
export const IN_APP: boolean = endpoint() !== undefined;

/** The label of the page's own window, as the shell names it. */
export function currentWindowLabel(): string {
  return endpoint()?.label ?? "main";
}

function isBytes(args: unknown): args is Uint8Array | ArrayBuffer | Blob {
  return args instanceof Uint8Array || args instanceof ArrayBuffer || args instanceof Blob;
}

/** Reads a shell answer: JSON, raw bytes, or a failure whose text is the message. */
export async function readAnswer(response: Response): Promise<unknown> {
  if (!response.ok) throw await response.text();
  const type = response.headers.get("content-type") ?? "";
  if (type.startsWith("application/json")) return response.json();
  return response.arrayBuffer();
}

/**
 * Sends one command and resolves to the shell's response as it starts to
 * arrive, for an answer read as its bytes come; a failure rejects with its
 * text, as `invoke` does.
 */
export async function invokeResponse(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<Response> {
  const ipc = endpoint();
  if (!ipc) throw "The shell is not available in this preview.";
  return responseAt(ipc, cmd, args, options);
}

/** Sends one command (a program command or "plugin:name|command") and resolves to its answer. */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  return (await readAnswer(await invokeResponse(cmd, args, options))) as T;
}

/** `invoke` through a given endpoint: from the page, or from a worker the page handed `ipcEndpoint()`. */
export async function invokeAt<T = unknown>(ipc: IpcEndpoint, cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  return (await readAnswer(await responseAt(ipc, cmd, args, options))) as T;
}

/** The shell's response to one command sent through `ipc`; a failure rejects with its text. */
async function responseAt(ipc: IpcEndpoint, cmd: string, args: InvokeArgs, options: InvokeOptions): Promise<Response> {
  const headers: Record<string, string> = { ...(options.headers ?? {}), "qm-token": ipc.token };
  let body: BodyInit;
  if (isBytes(args)) {
    headers["content-type"] = "application/octet-stream";
    body = args instanceof Uint8Array ? new Blob([args as Uint8Array<ArrayBuffer>]) : args;
  } else {
    headers["content-type"] = "application/json";
    body = JSON.stringify(args);
  }
  let response: Response;
  try {
    response = await fetch(`${ipc.base}/ipc/${encodeURIComponent(cmd)}`, { method: "POST", headers, body });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  if (!response.ok) throw await response.text();
  return response;
}
