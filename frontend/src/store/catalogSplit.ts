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
