// The settings the develop view draws: the photo's edits with the masks being
// dragged laid over them, the before view, and the picture's full bounds under
// the drawn geometry.

import { useEffect, useMemo, useState } from "react";
import { defaultSettings, fullSensorCrop, type DevelopSettings, type Mask } from "../develop";
import type { Photo } from "../store";

/** Before view: the untouched photo, keeping only its geometry. */
export function drawnSettingsOf(current: DevelopSettings, before: boolean): DevelopSettings {
  if (!before) return current;
  const d = defaultSettings();
  return { ...d, crop: { ...current.crop }, angle: current.angle, rot: current.rot, flipH: current.flipH, flipV: current.flipV };
}

export function useLiveSettings(photo: Photo, before: boolean) {
  const [liveMasks, setLiveMasks] = useState<Mask[] | null>(null);
  useEffect(() => setLiveMasks(null), [photo.id]);
  const current = useMemo<DevelopSettings>(
    () => (liveMasks ? { ...photo.edits, masks: liveMasks } : photo.edits),
    [photo.edits, liveMasks],
  );
  const drawn = useMemo(() => drawnSettingsOf(current, before), [current, before]);
  const { rot, flipH, flipV } = drawn;
  const frameKey = JSON.stringify(photo.frame ?? null);
  const bounds = useMemo(() => fullSensorCrop(photo.frame, { rot, flipH, flipV }), [frameKey, rot, flipH, flipV]); // eslint-disable-line react-hooks/exhaustive-deps
  return { current, drawn, bounds, setLiveMasks };
}
