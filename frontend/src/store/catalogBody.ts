// The catalog document as it travels to the backend: the same text as
// `JSON.stringify({version: 1, photos, presets})`, assembled from Blobs of a
// few dozen photos each. Photo records are never changed in place, so a piece
// whose photos are the very objects it was made from is sent again as it is;
// a rating rewrites the one piece around its photo, not the catalog. What has
// to be written out is done in slices that hand the page its thread back.

import type { Photo, Preset } from "./types";

/** A piece ends after a photo whose id hashes to 0 modulo this, so pieces hold about this many photos. */
const PIECE_MEAN = 32;
/** ...and after this many in any case. */
const PIECE_MAX = 96;
/** Pieces are joined into groups of this many, so the document itself has few parts. */
const GROUP_PIECES = 16;
/** Work done before the page gets its thread back. */
const SLICE_MS = 8;
/** The longest a build waits for pieces the catalog reader is still sending. */
const PIECES_WAIT_MS = 5000;

interface Piece {
  photos: readonly Photo[];
  blob: Blob;
}

interface Group {
  parts: readonly Blob[];
  blob: Blob;
}

/** Pieces by their first photo; groups by their first piece. */
const pieces = new WeakMap<Photo, Piece>();
const groups = new WeakMap<Blob, Group>();
/** Raised by every build: a build that is no longer the latest gives up. */
let latestBuild = 0;

function idHash(id: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

/**
 * Where the pieces of a photo list start. A boundary depends on the photo
 * before it, not on its position, so adding or removing a photo changes only
 * the piece it falls in.
 */
export function pieceStarts(photos: readonly Pick<Photo, "id">[]): number[] {
  const starts: number[] = [];
  let length = 0;
  for (let i = 0; i < photos.length; i++) {
    if (length === 0) starts.push(i);
    length += 1;
    if (length >= PIECE_MAX || idHash(String(photos[i].id)) % PIECE_MEAN === 0) length = 0;
  }
  return starts;
}

/** The photos of a piece as they stand in the document, without the commas around the piece. */
export function pieceText(photos: readonly Photo[]): string {
  return photos.map((p) => JSON.stringify(p)).join(",");
}

/** Takes a piece written elsewhere (by the catalog reader) as the text of exactly these photos. */
export function keepPiece(photos: readonly Photo[], blob: Blob): void {
  if (photos.length > 0) pieces.set(photos[0], { photos, blob });
}

/** Pieces on their way from the catalog reader: a build waits for them rather than write the same text again. */
let piecesComing: Promise<void> | null = null;

/** Makes builds wait until `arrived` settles (the reader's pieces are all kept, or will not come), a few seconds at most. */
export function awaitPieces(arrived: Promise<void>): void {
  const bound = new Promise<void>((resolve) => setTimeout(resolve, PIECES_WAIT_MS));
  const coming = Promise.race([arrived.catch(() => undefined), bound]).then(() => {
    if (piecesComing === coming) piecesComing = null;
  });
  piecesComing = coming;
}

/** Whether `b` holds the photos of `a`, the very objects, from `from` on. */
function samePhotos(a: readonly Photo[], b: readonly Photo[], from: number): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[from + i]) return false;
  return true;
}

function pieceBlob(photos: readonly Photo[], from: number, to: number): Blob {
  const known = pieces.get(photos[from]);
  if (known && to - from === known.photos.length && samePhotos(known.photos, photos, from)) return known.blob;
  const own = photos.slice(from, to);
  const blob = new Blob([pieceText(own)]);
  pieces.set(own[0], { photos: own, blob });
  return blob;
}

function joined(parts: readonly Blob[]): (Blob | string)[] {
  const out: (Blob | string)[] = [];
  parts.forEach((p, i) => out.push(...(i > 0 ? [",", p] : [p])));
  return out;
}

function groupBlob(parts: readonly Blob[]): Blob {
  const known = groups.get(parts[0]);
  if (known && known.parts.length === parts.length && known.parts.every((p, i) => p === parts[i])) return known.blob;
  const blob = new Blob(joined(parts));
  groups.set(parts[0], { parts, blob });
  return blob;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The catalog document of these photos and presets, or null when a newer
 * build started before this one was done (that one carries the later state).
 */
export async function catalogBody(photos: readonly Photo[], presets: readonly Preset[]): Promise<Blob | null> {
  const build = ++latestBuild;
  if (piecesComing) await piecesComing;
  let sliceStart = performance.now();
  const stillWanted = async () => {
    if (performance.now() - sliceStart < SLICE_MS) return build === latestBuild;
    await nextTurn();
    sliceStart = performance.now();
    return build === latestBuild;
  };

  const starts = pieceStarts(photos);
  const blobs: Blob[] = [];
  for (let k = 0; k < starts.length; k++) {
    if (!(await stillWanted())) return null;
    blobs.push(pieceBlob(photos, starts[k], k + 1 < starts.length ? starts[k + 1] : photos.length));
  }
  const grouped: Blob[] = [];
  for (let g = 0; g < blobs.length; g += GROUP_PIECES) {
    if (!(await stillWanted())) return null;
    grouped.push(groupBlob(blobs.slice(g, g + GROUP_PIECES)));
  }
  return new Blob(['{"version":1,"photos":[', ...joined(grouped), '],"presets":' + JSON.stringify(presets) + "}"]);
}
