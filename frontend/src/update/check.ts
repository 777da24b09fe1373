// The update check: one request chain to the download server, at most once a
// day, and the checker that schedules it and announces what it finds.
//
// Everything the server answers is untrusted data: versions must look like
// versions, download links must be https, texts are only ever shown as text.

import { APP, PRODUCT, UPDATE_SERVER, VERSION, openExternal, platform as platformName } from "./appinfo";
import { showNotice } from "./notice";
import type { CheckStorage, CheckerOptions, StatusListener, UpdateChecker, UpdateInfo, UpdateQuery, UpdateRequest } from "./types";

export type { CheckStorage, CheckerOptions, StatusListener, UpdateChecker, UpdateInfo, UpdateQuery, UpdateRequest } from "./types";

export const DAY_MS = 86_400_000;
export const HOUR_MS = 3_600_000;
export const FIRST_LOOK_MS = 8000;
export const STORAGE_PREFIX = "cv.updatecheck.";

/** Below, at or above 0 as a is older than, the same as or newer than b; a missing or non-numeric part counts as 0. */
export function compareVersions(a: string, b: string): number {
  const pa = a.split(".");
  const pb = b.split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = Number(pa[i] ?? 0) || 0;
    const y = Number(pb[i] ?? 0) || 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

/** A version the server may name: dot-separated numbers, nothing else. */
export function versionText(v: unknown): string | null {
  return typeof v === "string" && /^\d{1,9}(\.\d{1,9}){0,5}$/.test(v) ? v : null;
}

/** A download link the notice may offer: https only, so a compromised answer cannot hand the opener another scheme. */
export function httpsLink(v: unknown): string | null {
  if (typeof v !== "string") return null;
  try {
    return new URL(v).protocol === "https:" ? v : null;
  } catch {
    return null;
  }
}

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

type Fetch = (url: string, init?: RequestInit) => Promise<Response>;

const REQUEST: RequestInit = { method: "GET", cache: "no-store", credentials: "omit", referrerPolicy: "no-referrer" };

async function json(res: Response): Promise<{ ok: true; value: unknown } | { ok: false }> {
  try {
    return { ok: true, value: JSON.parse(await res.text()) };
  } catch {
    return { ok: false };
  }
}

/** The server's answer to the dynamic endpoint; undefined means "ask the static file instead". */
async function askUpdate(server: string, q: UpdateQuery, fetcher: Fetch): Promise<UpdateInfo | null | undefined> {
  const query = new URLSearchParams([
    ["current", q.version],
    ["target", q.platform],
  ]);
  let res: Response;
  try {
    res = await fetcher(server + "/" + encodeURIComponent(q.product) + "/update?" + query.toString(), REQUEST);
  } catch {
    return undefined;
  }
  if (res.status === 204) return null;
  if (!res.ok) return undefined;
  const body = await json(res);
  if (!body.ok || !isObject(body.value)) return undefined;
  const o = body.value;
  const version = versionText(o.version);
  if (version === null || compareVersions(version, q.version) <= 0) return null;
  const pub = text(o.pub_date).slice(0, 10);
  return {
    version,
    date: pub === "" ? null : pub,
    notes: text(o.notes),
    url: httpsLink(o.url) ?? httpsLink(o.page),
    required: Boolean(o.required),
    minVersion: versionText(o.min_version),
    requiredNote: text(o.required_note),
  };
}

async function askLatest(server: string, q: UpdateQuery, fetcher: Fetch): Promise<UpdateInfo | null> {
  let res: Response;
  try {
    res = await fetcher(server + "/" + encodeURIComponent(q.product) + "/latest.json", REQUEST);
  } catch {
    return null;
  }
  if (!res.ok) return null;
  const body = await json(res);
  if (!body.ok || !isObject(body.value)) return null;
  const o = body.value;
  const version = versionText(o.version);
  if (version === null || compareVersions(version, q.version) <= 0) return null;
  const files = isObject(o.files) ? o.files : {};
  const minVersion = versionText(o.min_version);
  return {
    version,
    date: typeof o.date === "string" ? o.date : null,
    notes: text(o.notes),
    url: httpsLink(files[q.platform]) ?? httpsLink(o.page),
    required: o.required === true && minVersion !== null && compareVersions(q.version, minVersion) < 0,
    minVersion,
    requiredNote: "",
  };
}

/** Asks the server for a newer version: the update endpoint first, the static latest file when that gives no usable answer. */
export async function fetchUpdate(
  q: UpdateQuery,
  server: string = UPDATE_SERVER,
  fetcher: Fetch = (u, i) => fetch(u, i),
): Promise<UpdateInfo | null> {
  const first = await askUpdate(server, q, fetcher);
  if (first !== undefined) return first;
  return askLatest(server, q, fetcher);
}

/** The stored time of the last check start; a storage failure reads as none and a failed write is ignored. */
export function localCheckStorage(product: string): CheckStorage {
  const key = STORAGE_PREFIX + product;
  return {
    read() {
      try {
        const raw = globalThis.localStorage?.getItem(key);
        if (raw === null || raw === undefined || raw.trim() === "") return null;
        const ms = Number(raw);
        return Number.isFinite(ms) ? ms : null;
      } catch {
        return null;
      }
    },
    write(ms) {
      try {
        globalThis.localStorage?.setItem(key, String(ms));
      } catch {
        // A check that cannot be remembered is simply due again at the next look.
      }
    },
  };
}

/** Due when nothing sensible is stored, a day has passed, or the stored time lies more than a day ahead (a clock set back). */
export function isDue(last: number | null, now: number): boolean {
  if (last === null || !(last > 0)) return true;
  return now - last >= DAY_MS || last - now > DAY_MS;
}

export function createUpdateChecker(options: CheckerOptions = {}): UpdateChecker {
  const product = options.product ?? PRODUCT;
  const app = options.app ?? APP;
  const version = options.version ?? VERSION;
  const platform = options.platform ?? platformName();
  const openUrl = options.openUrl ?? openExternal;
  const isEnabled = options.enabled ?? true;
  const delay = options.delay ?? FIRST_LOOK_MS;
  const request: UpdateRequest = options.check ?? ((q) => fetchUpdate(q));
  const storage = options.storage ?? localCheckStorage(product);
  const now = options.now ?? (() => Date.now());
  const doc = options.document !== undefined ? options.document : typeof document !== "undefined" ? document : null;
  const online = options.online ?? (() => typeof navigator === "undefined" || navigator.onLine !== false);

  let statusText = isEnabled ? app + " " + version + ". Updates are checked once a day." : "";
  let latest: UpdateInfo | null = null;
  let running: Promise<UpdateInfo | null> | null = null;
  let firstTimer: ReturnType<typeof setTimeout> | null = null;
  let hourly: ReturnType<typeof setInterval> | null = null;
  let removeBar: (() => void) | null = null;
  const listeners = new Set<StatusListener>();

  function setStatus(next: string): void {
    statusText = next;
    for (const listener of [...listeners]) {
      try {
        listener(statusText, latest);
      } catch {
        // A listener's failure is its own business.
      }
    }
  }

  function hide(): void {
    if (removeBar) removeBar();
    removeBar = null;
  }

  async function run(manual: boolean): Promise<UpdateInfo | null> {
    storage.write(now());
    if (manual) setStatus("Checking for updates…");
    let unknown = false;
    let found: UpdateInfo | null = null;
    if (!online()) {
      unknown = true;
    } else {
      try {
        found = await request({ product, version, platform });
      } catch {
        unknown = true;
      }
    }
    latest = unknown ? null : found;
    if (unknown) {
      setStatus("Could not check for updates (offline?). " + app + " checks again later.");
      return null;
    }
    if (found) {
      setStatus(app + " " + found.version + " is available.");
      hide();
      removeBar = doc ? showNotice(doc, found, { app, openUrl }) : null;
      return found;
    }
    setStatus(app + " " + version + " is the newest version.");
    return null;
  }

  function check(manual = false): Promise<UpdateInfo | null> {
    if (!isEnabled) return Promise.resolve(null);
    if (running) return running;
    const job = run(manual);
    running = job;
    void job.then(() => {
      if (running === job) running = null;
    });
    return job;
  }

  function look(): void {
    if (isDue(storage.read(), now())) void check(false);
  }

  return {
    start() {
      if (!isEnabled || firstTimer !== null || hourly !== null) return;
      firstTimer = setTimeout(() => {
        firstTimer = null;
        look();
      }, delay);
      hourly = setInterval(look, HOUR_MS);
    },
    stop() {
      if (firstTimer !== null) clearTimeout(firstTimer);
      if (hourly !== null) clearInterval(hourly);
      firstTimer = null;
      hourly = null;
      hide();
    },
    check,
    status: () => statusText,
    latest: () => latest,
    enabled: () => isEnabled,
    onStatus(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    hide,
  };
}
