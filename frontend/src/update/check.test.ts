import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { compareVersions, createUpdateChecker, fetchUpdate, isDue, localCheckStorage } from "./check";
import type { CheckStorage, UpdateInfo, UpdateQuery } from "./check";
import { openExternal, platform } from "./appinfo";
import { startUpdateCheck, updateNotice } from "./index";

const SERVER = "https://updates.example";
const Q: UpdateQuery = { product: "quillmere", version: "0.12.5", platform: "linux" };
const DAY = 86_400_000;

describe("compareVersions", () => {
  it.each([
    ["0.12.5", "0.12.5", 0],
    ["0.12.10", "0.12.5", 1],
    ["0.13", "0.12.5", 1],
    ["0.12.5.1", "0.12.5", 1],
    ["1.0", "1.0.0", 0],
    ["0.9.9", "0.12.5", -1],
    ["1.x.2", "1.0.2", 0],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

type Answer = { status: number; body?: string } | Error;

/** A fetch that answers by path and records every address asked. */
function server(answers: Record<string, Answer>) {
  const asked: string[] = [];
  const inits: (RequestInit | undefined)[] = [];
  const fetcher = async (url: string, init?: RequestInit) => {
    asked.push(url);
    inits.push(init);
    const path = new URL(url).pathname;
    const a = answers[path];
    if (a === undefined) return new Response("not here", { status: 404 });
    if (a instanceof Error) throw a;
    return new Response(a.status === 204 ? null : (a.body ?? ""), { status: a.status });
  };
  return { asked, inits, fetcher };
}

const json = (o: unknown) => ({ status: 200, body: JSON.stringify(o) });

describe("fetchUpdate", () => {
  it("asks the update endpoint with current then target, bypassing the cache", async () => {
    const s = server({ "/quillmere/update": { status: 204 } });
    expect(await fetchUpdate(Q, SERVER, s.fetcher)).toBeNull();
    expect(s.asked).toEqual([SERVER + "/quillmere/update?current=0.12.5&target=linux"]);
    expect(s.inits[0]?.cache).toBe("no-store");
    expect(s.inits[0]?.method).toBe("GET");
  });

  it("reads the update endpoint's fields", async () => {
    const s = server({
      "/quillmere/update": json({
        version: "0.13.0",
        pub_date: "2026-11-02T10:00:00Z",
        notes: "Faster\nexport",
        page: "https://example.com/page",
        required: 1,
        min_version: "0.12.0",
        required_note: "Please update.",
      }),
    });
    expect(await fetchUpdate(Q, SERVER, s.fetcher)).toEqual({
      version: "0.13.0",
      date: "2026-11-02",
      notes: "Faster\nexport",
      url: "https://example.com/page",
      required: true,
      minVersion: "0.12.0",
      requiredNote: "Please update.",
    });
    expect(s.asked).toHaveLength(1);
  });

  it("gives nothing for the running version or an older one, without asking the static file", async () => {
    for (const version of ["0.12.5", "0.12.4", "0.12"]) {
      const s = server({ "/quillmere/update": json({ version }) });
      expect(await fetchUpdate(Q, SERVER, s.fetcher)).toBeNull();
      expect(s.asked).toHaveLength(1);
    }
  });

  it.each<[string, Answer]>([
    ["a 404", { status: 404 }],
    ["a server error", { status: 500 }],
    ["a body that is not JSON", { status: 200, body: "<html>" }],
    ["a network failure", new TypeError("Failed to fetch")],
  ])("falls back to latest.json after %s", async (_name, answer) => {
    const s = server({
      "/quillmere/update": answer,
      "/quillmere/latest.json": json({
        version: "0.12.10",
        date: "2026-12-01",
        notes: "",
        files: { linux: "https://example.com/q.deb", windows: "https://example.com/q.msi" },
        page: "https://example.com/page",
      }),
    });
    const info = await fetchUpdate(Q, SERVER, s.fetcher);
    expect(s.asked[1]).toBe(SERVER + "/quillmere/latest.json");
    expect(info).toEqual({
      version: "0.12.10",
      date: "2026-12-01",
      notes: "",
      url: "https://example.com/q.deb",
      required: false,
      minVersion: null,
      requiredNote: "",
    });
  });

  it("makes the static file's update required only while the running version is below its minimum", async () => {
    const ask = (min: string | undefined) =>
      fetchUpdate(Q, SERVER, server({ "/quillmere/latest.json": json({ version: "0.14", required: true, min_version: min }) }).fetcher);
    expect((await ask("0.12.5"))?.required).toBe(false);
    expect((await ask("0.13"))?.required).toBe(true);
    expect((await ask(undefined))?.required).toBe(false);
  });

  it("ends as nothing newer when the static file fails too", async () => {
    expect(await fetchUpdate(Q, SERVER, server({}).fetcher)).toBeNull();
    expect(await fetchUpdate(Q, SERVER, server({ "/quillmere/latest.json": new TypeError("offline") }).fetcher)).toBeNull();
    expect(await fetchUpdate(Q, SERVER, server({ "/quillmere/latest.json": { status: 200, body: "{" } }).fetcher)).toBeNull();
  });

  it("treats the answer as untrusted: odd versions give nothing, only https links are offered", async () => {
    const bad = server({ "/quillmere/update": json({ version: "99<img src=x onerror=alert(1)>" }) });
    expect(await fetchUpdate(Q, SERVER, bad.fetcher)).toBeNull();
    const links = server({
      "/quillmere/update": json({ version: "1.0", url: "javascript:alert(1)", page: "http://example.com/plain" }),
    });
    expect((await fetchUpdate(Q, SERVER, links.fetcher))?.url).toBeNull();
    const fallback = server({ "/quillmere/update": json({ version: "1.0", url: "file:///etc/passwd", page: "https://example.com/p" }) });
    expect((await fetchUpdate(Q, SERVER, fallback.fetcher))?.url).toBe("https://example.com/p");
  });
});

function memoryStorage(initial: number | null = null): CheckStorage & { value: number | null } {
  const s = {
    value: initial,
    read: () => s.value,
    write: (ms: number) => {
      s.value = ms;
    },
  };
  return s;
}

const NEWER: UpdateInfo = { version: "0.13.0", date: null, notes: "", url: null, required: false, minVersion: null, requiredNote: "" };
const T0 = Date.UTC(2026, 11, 17, 9, 0, 0);

describe("update checker", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function make(storage: CheckStorage, check = vi.fn(async () => null as UpdateInfo | null), extra = {}) {
    const checker = createUpdateChecker({
      product: "quillmere",
      app: "Quillmere",
      version: "0.12.5",
      platform: "linux",
      openUrl: () => undefined,
      check,
      storage,
      now: () => Date.now(),
      document: null,
      ...extra,
    });
    return { checker, check };
  }

  it("with empty storage looks 8 seconds after start and stores the start time", async () => {
    const storage = memoryStorage();
    const { checker, check } = make(storage);
    checker.start();
    await vi.advanceTimersByTimeAsync(7999);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(1);
    expect(check).toHaveBeenCalledWith({ product: "quillmere", version: "0.12.5", platform: "linux" });
    expect(storage.value).toBe(T0 + 8000);
    expect(checker.status()).toBe("Quillmere 0.12.5 is the newest version.");
    // The hourly looks find the day not yet over.
    await vi.advanceTimersByTimeAsync(23 * 3_600_000);
    expect(check).toHaveBeenCalledTimes(1);
    checker.stop();
  });

  it("within a day of the last check waits for the hourly look after the day has passed", async () => {
    const storage = memoryStorage(T0 - DAY + 2.5 * 3_600_000);
    const { checker, check } = make(storage);
    checker.start();
    checker.start();
    await vi.advanceTimersByTimeAsync(8000);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2 * 3_600_000);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(check).toHaveBeenCalledTimes(1);
    checker.stop();
    await vi.advanceTimersByTimeAsync(3 * DAY);
    expect(check).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, true],
    [0, true],
    [-5, true],
    [T0 - DAY, true],
    [T0 - DAY + 1, false],
    [T0 + DAY, false],
    [T0 + 2 * DAY, true],
  ])("stored %s is due: %s", (last, due) => {
    expect(isDue(last, T0)).toBe(due);
  });

  it("a manual check joins the running one, and a newer version is announced", async () => {
    let answer!: (v: UpdateInfo | null) => void;
    const check = vi.fn(() => new Promise<UpdateInfo | null>((r) => (answer = r)));
    const { checker } = make(memoryStorage(), check);
    const seen: string[] = [];
    checker.onStatus((text) => seen.push(text));
    checker.onStatus(() => {
      throw new Error("a listener that fails");
    });
    const first = checker.check(true);
    const second = checker.check(true);
    expect(second).toBe(first);
    expect(check).toHaveBeenCalledTimes(1);
    answer(NEWER);
    expect(await second).toEqual(NEWER);
    expect(checker.latest()).toEqual(NEWER);
    expect(seen).toEqual(["Checking for updates…", "Quillmere 0.13.0 is available."]);
    // Once settled, a new check asks again.
    void checker.check(false);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("offline or a throwing request is unknown; a failed request is not retried the same day", async () => {
    const storage = memoryStorage();
    const offline = make(storage, undefined, { online: () => false });
    expect(await offline.checker.check(false)).toBeNull();
    expect(offline.check).not.toHaveBeenCalled();
    expect(offline.checker.status()).toBe("Could not check for updates (offline?). Quillmere checks again later.");

    const failing = vi.fn(async (): Promise<UpdateInfo | null> => {
      throw new Error("boom");
    });
    const broken = make(memoryStorage(), failing);
    broken.checker.start();
    await vi.advanceTimersByTimeAsync(8000 + 5 * 3_600_000);
    expect(failing).toHaveBeenCalledTimes(1);
    expect(broken.checker.latest()).toBeNull();
    expect(broken.checker.status()).toMatch(/^Could not check for updates \(offline\?\)\. /);
    broken.checker.stop();
  });

  it("does nothing when disabled", async () => {
    const { checker, check } = make(memoryStorage(), undefined, { enabled: false });
    expect(checker.status()).toBe("");
    expect(checker.enabled()).toBe(false);
    checker.start();
    await vi.advanceTimersByTimeAsync(2 * DAY);
    expect(await checker.check(true)).toBeNull();
    expect(check).not.toHaveBeenCalled();
  });

  it("starts with the once-a-day status", () => {
    expect(make(memoryStorage()).checker.status()).toBe("Quillmere 0.12.5. Updates are checked once a day.");
  });

  it("by default asks the https download server for this product, version and platform", async () => {
    const fetchSpy = vi.fn(async () => new Response(null, { status: 204 }));
    vi.stubGlobal("fetch", fetchSpy);
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64)", onLine: true });
    try {
      const checker = createUpdateChecker({ storage: memoryStorage(), document: null });
      expect(checker.status()).toBe("Quillmere 0.12.5. Updates are checked once a day.");
      expect(await checker.check(true)).toBeNull();
      const url = new URL(String((fetchSpy.mock.calls[0] as unknown[])[0]));
      expect(url.protocol).toBe("https:");
      expect(url.pathname + url.search).toBe("/quillmere/update?current=0.12.5&target=linux");
      expect(checker.status()).toBe("Quillmere 0.12.5 is the newest version.");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("the page's checker", () => {
  it("is never made in the browser preview", () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    try {
      expect(startUpdateCheck()).toBeNull();
      expect(updateNotice()).toBeNull();
      expect(fetchSpy).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("local storage of the last check", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("keeps the time under the product's key and reads a failing storage as none", () => {
    const map = new Map<string, string>();
    vi.stubGlobal("localStorage", { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => map.set(k, v) });
    const s = localCheckStorage("quillmere");
    expect(s.read()).toBeNull();
    s.write(1234);
    expect(map.get("cv.updatecheck.quillmere")).toBe("1234");
    expect(s.read()).toBe(1234);
    map.set("cv.updatecheck.quillmere", "soon");
    expect(s.read()).toBeNull();

    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    });
    expect(s.read()).toBeNull();
    expect(() => s.write(1)).not.toThrow();
  });
});

describe("platform and links", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", "android"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "ios"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
    ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "linux"],
    ["curl/8.0", "web"],
  ])("%s is %s", (ua, name) => {
    expect(platform(ua)).toBe(name);
  });

  it("opens only https and mailto links, whatever their case", () => {
    const open = vi.fn();
    vi.stubGlobal("window", { open });
    try {
      openExternal("http://example.com/");
      openExternal("javascript:alert(1)");
      expect(open).not.toHaveBeenCalled();
      openExternal("HTTPS://EXAMPLE.COM/x");
      openExternal("mailto:help@example.com");
      expect(open.mock.calls).toEqual([
        ["HTTPS://EXAMPLE.COM/x", "_blank", "noopener,noreferrer"],
        ["mailto:help@example.com", "_blank", "noopener,noreferrer"],
      ]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
