import { beforeEach, describe, expect, it, vi } from "vitest";

const invokeResponse = vi.fn<(...args: unknown[]) => Promise<Response>>();
vi.mock("../shell/core", () => ({ IN_APP: true, invoke: vi.fn(), invokeResponse: (...a: unknown[]) => invokeResponse(...a) }));

import { askCatalogEarly, loadCatalogArriving } from "./catalog";

const bytesAnswer = (text: string) => new Response(new TextEncoder().encode(text), { headers: { "content-type": "application/octet-stream" } });

async function textOf(arriving: Awaited<ReturnType<typeof loadCatalogArriving>>): Promise<string | null> {
  return arriving === null ? null : new Response(arriving.chunks).text();
}

describe("the catalog asked for as the page starts", () => {
  beforeEach(() => invokeResponse.mockReset());

  it("is taken by the first reading, and every later reading asks again", async () => {
    invokeResponse.mockResolvedValueOnce(bytesAnswer('{"early":1}')).mockResolvedValueOnce(bytesAnswer('{"again":2}'));
    askCatalogEarly();
    askCatalogEarly();
    expect(invokeResponse).toHaveBeenCalledTimes(1);
    expect(await textOf(await loadCatalogArriving())).toBe('{"early":1}');
    // A reading that fails over asks for the file anew rather than taking a used answer.
    expect(await textOf(await loadCatalogArriving())).toBe('{"again":2}');
    expect(invokeResponse).toHaveBeenCalledTimes(2);
  });

  it("hands its failure to the reading that takes it, not to the page's unhandled rejections", async () => {
    const unhandled = vi.fn();
    const node = globalThis as unknown as { process: { on(e: string, f: () => void): void; off(e: string, f: () => void): void } };
    node.process.on("unhandledRejection", unhandled);
    invokeResponse.mockRejectedValueOnce("the shell is gone");
    askCatalogEarly();
    await new Promise((r) => setTimeout(r, 10));
    await expect(loadCatalogArriving()).rejects.toBe("the shell is gone");
    node.process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
