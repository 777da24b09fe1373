// The active photo's picture in the renderer: opened at view size whenever the
// path changes (or a device reset emptied the renderer), then once at full size
// when a zoom needs it. Each load gets a number; a result whose number is no
// longer current is dropped.

import { useEffect, useRef, useState } from "react";
import type { Dispatch, SetStateAction } from "react";
import { loadSource } from "../backend";
import { errorText as messageOf } from "../base";
import type { Renderer, Source } from "../develop";
import * as store from "../store";
import type { Photo } from "../store";
import { FIT, VIEW_EDGE, needsFullSize, type Zoom } from "./zoom";

function release(src: Source): void {
  src.bitmap?.close();
}

export interface PictureInput {
  rendererRef: { current: Renderer | null };
  ready: boolean;
  restored: number;
  photo: Photo;
  zoomScale: number | null;
  setZoom: Dispatch<SetStateAction<Zoom>>;
  bump: () => void;
}

export function usePicture({ rendererRef, ready, restored, photo, zoomScale, setZoom, bump }: PictureInput) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [full, setFull] = useState({ w: 0, h: 0, loaded: false });
  // The path whose picture the renderer holds: until the new photo's picture is
  // in, or after it failed, the view has nothing of it to measure or zoom.
  const [picturePath, setPicturePath] = useState<string | null>(null);
  const loadRun = useRef(0);
  const photoRef = useRef(photo);
  photoRef.current = photo;

  // Opening, keyed by the path.
  useEffect(() => {
    const r = rendererRef.current;
    if (!ready || !r) return;
    const run = ++loadRun.current;
    const path = photo.path;
    setLoading(true);
    setError(null);
    setZoom(FIT);
    setFull({ w: 0, h: 0, loaded: false });
    const fail = (err: unknown) => {
      if (run !== loadRun.current) return;
      r.clearSource();
      setPicturePath(null);
      setLoading(false);
      setError("This photo could not be opened: " + messageOf(err));
      bump();
    };
    loadSource(path, VIEW_EDGE).then((src) => {
      if (run !== loadRun.current) return release(src);
      // A picture the card cannot take fails like a file that cannot be read.
      try {
        r.setFrom(src);
      } catch (err) {
        release(src);
        return fail(err);
      }
      const fullW = src.fullW ?? r.picW;
      const fullH = src.fullH ?? r.picH;
      setFull({ w: fullW, h: fullH, loaded: r.picW >= fullW - 1 });
      setPicturePath(path);
      store.setOpened(photoRef.current.id, { rawMode: src.rawMode, width: fullW, height: fullH, hasLens: Boolean(src.lens), frame: src.frame });
      setLoading(false);
      bump();
    }, fail);
    return () => {
      // A new path (or the view going away) makes this run stale.
      if (loadRun.current === run) loadRun.current++;
    };
  }, [ready, photo.path, bump, restored]);

  // The full size, once per opening, when a zoom needs it.
  useEffect(() => {
    const r = rendererRef.current;
    if (!r || !r.hasSource || !needsFullSize(zoomScale, full, r.picW)) return;
    setFull((f) => ({ ...f, loaded: true }));
    const run = loadRun.current;
    loadSource(photo.path, r.maxSize).then(
      (src) => {
        if (run !== loadRun.current) return release(src);
        try {
          r.setFrom(src);
        } catch {
          // The larger picture did not fit; the first one stays on screen.
          return release(src);
        }
        bump();
      },
      () => undefined,
    );
  }, [zoomScale, full, photo.path, bump]);

  return { loading, error, full, picturePath };
}
