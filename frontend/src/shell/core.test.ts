import { afterEach, describe, expect, it, vi } from "vitest";

type Sent = { url: string; init: RequestInit };

async function loadCore(endpoint?: { base: string; token: string; label: string }) {
  vi.resetModules();
  vi.stubGlobal("window", endpoint ? { __QM_IPC__: endpoint } : {});
  return import("./core");
}

function answering(response: Response, sent: Sent[]) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return response;
    }),
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  const endpoint = { base: "http://127.0.0.1:4000", token: "secret", label: "main" };

  it("is out of the app without the shell's entry point", async () => {
    const core = await loadCore();
    expect(core.IN_APP).toBe(false);
    await expect(core.invoke("scan", {})).rejects.toBe("The shell is not available in this preview.");
  });

  it("sends named arguments as JSON with the token and an encoded command name", async () => {
    const core = await loadCore(endpoint);
    const sent: Sent[] = [];
    answering(new Response("null", { headers: { "content-type": "application/json" } }), sent);
    expect(core.IN_APP).toBe(true);
    await expect(core.invoke("plugin:path|resolve_directory", { directory: 14 })).resolves.toBeNull();
    expect(sent[0].url).toBe("http://127.0.0.1:4000/ipc/plugin%3Apath%7Cresolve_directory");
    const headers = sent[0].init.headers as Record<string, string>;
    expect(headers["qm-token"]).toBe("secret");
    expect(headers["content-type"]).toBe("application/json");
    expect(sent[0].init.body).toBe('{"directory":14}');
  });

  it("sends bytes as the raw body with the x- headers unchanged and answers bytes", async () => {
    const core = await loadCore(endpoint);
    const sent: Sent[] = [];
    answering(new Response(new Uint8Array([7, 8]), { headers: { "content-type": "application/octet-stream" } }), sent);
    const answer = await core.invoke("write_file", new Uint8Array([1, 2, 3]), { headers: { "x-path": "a%20b" } });
    expect(new Uint8Array(answer as ArrayBuffer)).toEqual(new Uint8Array([7, 8]));
    const headers = sent[0].init.headers as Record<string, string>;
    expect(headers["x-path"]).toBe("a%20b");
    expect(headers["content-type"]).toBe("application/octet-stream");
  });

  it("rejects with exactly the backend's message", async () => {
    const core = await loadCore(endpoint);
    answering(new Response("missing x-path", { status: 400, headers: { "content-type": "text/plain; charset=utf-8" } }), []);
    await expect(core.invoke("write_file", new Uint8Array())).rejects.toBe("missing x-path");
  });
});
