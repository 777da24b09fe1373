// Cutting a catalog text's list of photos into runs of whole photos, so that
// several workers can read one each. The cut is made on the text, without
// parsing it: a run is exactly the text of its photos with the commas between
// them, and the rest of the document is kept as the text before and after the
// list. Reading the runs as lists and the rest with an empty list in place
// gives what reading the whole text gives; whatever cannot be cut so (the
// list missing, not a list, a key written with escapes, an empty entry, an
// unclosed string) answers null and the text is read as one.

export interface PhotoRuns {
  /** The text up to and without the list's "[". */
  head: string;
  /** The text after the list's "]". */
  tail: string;
  /** Runs of whole entries, in order, none empty. */
  runs: string[];
}

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const COLON = 58;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;
/** Inside a photo only strings and nesting count: the bytes that start or end one. */
const NESTED_STOPS = new Uint8Array(256);
for (const c of [QUOTE, OPEN_BRACE, CLOSE_BRACE, OPEN_BRACKET, CLOSE_BRACKET]) NESTED_STOPS[c] = 1;

/** The index of the quote that closes the string opened at `at`, or -1. */
function stringEnd(text: string, at: number): number {
  for (let q = text.indexOf('"', at + 1); q >= 0; q = text.indexOf('"', q + 1)) {
    let slashes = 0;
    for (let b = q - 1; text.charCodeAt(b) === BACKSLASH; b--) slashes++;
    if (slashes % 2 === 0) return q;
  }
  return -1;
}

/** The last top-level "photos" list of `text`, its entries cut into at most `parts` runs of about equal length. */
export function splitPhotos(text: string, parts: number): PhotoRuns | null {
  let depth = 0;
  let key: string | null = null;
  let awaitingValue = false;
  let list: { open: number; close: number; entries: [number, number][] } | null = null;
  let current: { open: number; entries: [number, number][]; start: number; filled: boolean } | null = null;
  let seenTop = false;

  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isSpace(c)) continue;
    if (!seenTop) {
      if (c !== OPEN_BRACE) return null;
      seenTop = true;
    }
    if (current && depth === 2 && c !== COMMA && c !== CLOSE_BRACKET) current.filled = true;
    if (c === QUOTE) {
      const end = stringEnd(text, i);
      if (end < 0) return null;
      if (depth === 1 && !awaitingValue) {
        const name = text.slice(i + 1, end);
        if (name.includes("\\")) return null;
        key = name;
      } else if (depth === 1 && key === "photos") {
        return null;
      }
      awaitingValue = false;
      i = end;
    } else if (c === COLON) {
      awaitingValue = depth === 1;
      continue;
    } else if (c === OPEN_BRACE || c === OPEN_BRACKET) {
      if (depth === 1 && awaitingValue && key === "photos") {
        if (c !== OPEN_BRACKET) return null;
        current = { open: i, entries: [], start: i + 1, filled: false };
      }
      depth++;
      awaitingValue = false;
    } else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
      depth--;
      if (depth < 0) return null;
      if (current && depth === 1) {
        if (c !== CLOSE_BRACKET) return null;
        if (current.filled) current.entries.push([current.start, i]);
        else if (current.entries.length > 0) return null;
        list = { open: current.open, close: i, entries: current.entries };
        current = null;
      }
    } else if (c === COMMA) {
      if (current && depth === 2) {
        if (!current.filled) return null;
        current.entries.push([current.start, i]);
        current.start = i + 1;
        current.filled = false;
      }
      if (depth === 1) {
        key = null;
        awaitingValue = false;
      }
    } else if (depth === 1 && awaitingValue && key === "photos") {
      return null;
    } else {
      awaitingValue = false;
    }
  }
  if (!list || depth !== 0) return null;

  const { entries } = list;
  const runs: string[] = [];
  const span = entries.length > 0 ? entries[entries.length - 1][1] - entries[0][0] : 0;
  let from = 0;
  for (let r = 1; r <= parts && from < entries.length; r++) {
    // The run ends at the first entry that reaches its share of the list's length.
    const goal = entries[0][0] + (span * r) / parts;
    let to = from;
    while (to < entries.length - 1 && (r === parts || entries[to][1] < goal)) to++;
    runs.push(text.slice(entries[from][0], entries[to][1]));
    from = to + 1;
  }
  return { head: text.slice(0, list.open), tail: text.slice(list.close + 1), runs };
}

/**
 * Cutting the list of photos into runs as the catalog's bytes arrive, so that
 * runs can be read while the rest is still on its way. It follows the rules
 * of `splitPhotos` over the bytes (every mark it looks for is ASCII, and no
 * byte of a longer UTF-8 sequence is), with one more: a second top-level
 * "photos" key cannot be cut, as the runs already cut belong to the first.
 */
export interface PhotoRunCutter {
  /** Takes the next bytes; answers the runs of whole entries that are now complete, of about `runBytes` each. */
  push(bytes: Uint8Array): Uint8Array[];
  /** At the end of the bytes: the text before and after the list and its last run, or null when it cannot be cut. */
  end(): { head: Uint8Array; tail: Uint8Array; runs: Uint8Array[] } | null;
  /** Every byte pushed, in order. */
  whole(): Uint8Array;
  /** True once the bytes are known not to cut; nothing more is answered then. */
  readonly failed: boolean;
}

const PHOTOS_KEY = [112, 104, 111, 116, 111, 115]; // "photos"

export function photoRunCutter(runBytes: number): PhotoRunCutter {
  const chunks: Uint8Array[] = [];
  let size = 0;
  let failed = false;
  // The scan's state between pushes.
  let depth = 0;
  let seenTop = false;
  let inString = false;
  let escaped = false;
  /** Collecting a top-level key's bytes (null when the string is no key). */
  let keyBytes: number[] | null = null;
  let keyIsPhotos = false;
  let awaitingValue = false;
  let seenPhotos = false;
  /** The list being read: where it opened, where its current run began, whether its current entry has content, and its entries so far. */
  let list: { open: number; runStart: number; filled: boolean; entries: number } | null = null;
  let closed: { open: number; close: number; last: [number, number] | null } | null = null;

  const slice = (from: number, to: number): Uint8Array => {
    const out = new Uint8Array(Math.max(0, to - from));
    let at = 0;
    for (const c of chunks) {
      const start = at;
      at += c.length;
      if (at <= from || start >= to) continue;
      const a = Math.max(from, start) - start;
      const b = Math.min(to, at) - start;
      out.set(c.subarray(a, b), start + a - from);
    }
    return out;
  };
  const fail = () => {
    failed = true;
    list = null;
    return [];
  };

  function scan(c: Uint8Array, base: number, runs: Uint8Array[]): boolean {
    // The next backslash of the bytes, looked for again only once passed.
    let slash = c.indexOf(BACKSLASH);
    for (let i = 0; i < c.length; i++) {
      if (inString) {
        if (escaped) {
          // The byte after a backslash never ends the string.
          escaped = false;
          continue;
        }
        if (slash >= 0 && slash < i) slash = c.indexOf(BACKSLASH, i);
        const q = c.indexOf(QUOTE, i);
        const stop = slash >= 0 && (q < 0 || slash < q) ? slash : q;
        if (keyBytes) for (let k = i; k < (stop < 0 ? c.length : stop) && keyBytes.length <= PHOTOS_KEY.length; k++) keyBytes.push(c[k]);
        if (stop < 0) return true;
        i = stop;
        if (c[i] === BACKSLASH) {
          if (keyBytes) return false; // a key written with escapes
          escaped = true;
          continue;
        }
        inString = false;
        if (keyBytes) {
          keyIsPhotos = keyBytes.length === PHOTOS_KEY.length && keyBytes.every((v, k) => v === PHOTOS_KEY[k]);
          keyBytes = null;
        }
        continue;
      }
      // Most of a catalog lies inside its photos, mostly numbers: skipped in one go.
      if (depth >= 3) {
        while (i < c.length && NESTED_STOPS[c[i]] === 0) i++;
        if (i === c.length) return true;
      }
      const ch = c[i];
      if (isSpace(ch)) continue;
      if (!seenTop) {
        if (ch !== OPEN_BRACE) return false;
        seenTop = true;
      }
      if (list && depth === 2 && ch !== COMMA && ch !== CLOSE_BRACKET) list.filled = true;
      if (ch === QUOTE) {
        inString = true;
        if (depth === 1 && !awaitingValue) {
          keyBytes = [];
        } else if (depth === 1 && keyIsPhotos) {
          return false;
        }
        awaitingValue = false;
      } else if (ch === COLON) {
        awaitingValue = depth === 1;
      } else if (ch === OPEN_BRACE || ch === OPEN_BRACKET) {
        if (depth === 1 && awaitingValue && keyIsPhotos) {
          if (ch !== OPEN_BRACKET || seenPhotos) return false;
          seenPhotos = true;
          const at = base + i;
          list = { open: at, runStart: at + 1, filled: false, entries: 0 };
        }
        depth++;
        awaitingValue = false;
      } else if (ch === CLOSE_BRACE || ch === CLOSE_BRACKET) {
        depth--;
        if (depth < 0) return false;
        if (list && depth === 1) {
          if (ch !== CLOSE_BRACKET) return false;
          const at = base + i;
          if (list.filled) list.entries++;
          else if (list.entries > 0) return false;
          closed = { open: list.open, close: at, last: list.entries > 0 ? [list.runStart, at] : null };
          list = null;
        }
      } else if (ch === COMMA) {
        if (list && depth === 2) {
          if (!list.filled) return false;
          const at = base + i;
          list.entries++;
          list.filled = false;
          if (at - list.runStart >= runBytes) {
            runs.push(slice(list.runStart, at));
            list.runStart = at + 1;
          }
        }
        if (depth === 1) {
          keyIsPhotos = false;
          awaitingValue = false;
        }
      } else if (depth === 1 && awaitingValue && keyIsPhotos) {
        return false;
      } else {
        awaitingValue = false;
      }
    }
    return true;
  }

  return {
    get failed() {
      return failed;
    },
    push(bytes) {
      const base = size;
      chunks.push(bytes);
      size += bytes.length;
      if (failed) return [];
      const runs: Uint8Array[] = [];
      if (!scan(bytes, base, runs)) return fail();
      return runs;
    },
    end() {
      if (failed || !closed || depth !== 0 || inString) return null;
      const { open, close, last } = closed;
      return { head: slice(0, open), tail: slice(close + 1, size), runs: last ? [slice(last[0], last[1])] : [] };
    },
    whole: () => (chunks.length === 1 ? chunks[0] : slice(0, size)),
  };
}
