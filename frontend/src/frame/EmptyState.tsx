import { IN_APP } from "../backend";
import { AppIcon } from "./brand";
import { IS_MOBILE } from "./device";

interface EmptyStateProps {
  importing: string | null;
  includeSubfolders: boolean;
  setIncludeSubfolders: (on: boolean) => void;
  onFolder: () => void;
  onFiles: () => void;
  onSamples: () => void;
}

/** The Library of an empty catalog: the ways to bring photos in. */
export function EmptyState({ importing, includeSubfolders, setIncludeSubfolders, onFolder, onFiles, onSamples }: EmptyStateProps) {
  const busy = importing !== null;
  const mainLabel = IS_MOBILE ? "Import photos" : IN_APP ? "Import a folder" : "Import photos";
  return (
    <div className="flex flex-1 items-center justify-center p-6">
      <div className="flex max-w-[28rem] flex-col items-center gap-4 text-center">
        <AppIcon className="h-12 w-12 md:h-20 md:w-20" />
        <h1 className="text-xl font-semibold text-zinc-100">Start with a shoot</h1>
        <p className="text-sm text-zinc-300">
          {(IS_MOBILE ? "Import photos" : "Import a folder") +
            " to rate, sort and develop it. Your files are never changed: every edit is kept beside them in the catalog and applied when you export."}
        </p>
        <div className="flex flex-wrap justify-center gap-2">
          <button type="button" className="btn btn-accent" disabled={busy} onClick={IS_MOBILE ? onFiles : onFolder}>
            {busy ? importing : mainLabel}
          </button>
          {IN_APP && !IS_MOBILE ? (
            <button type="button" className="btn" disabled={busy} onClick={onFiles}>
              Import files
            </button>
          ) : null}
          <button type="button" className="btn" disabled={busy} onClick={onSamples}>
            Try sample photos
          </button>
        </div>
        {IN_APP && !IS_MOBILE ? (
          <label className="flex items-center gap-2 text-sm text-zinc-300">
            <input type="checkbox" checked={includeSubfolders} onChange={(e) => setIncludeSubfolders(e.currentTarget.checked)} />
            Include sub-folders
          </label>
        ) : null}
        <p className="text-[11px] text-zinc-500">
          JPEG, PNG, TIFF, WebP, BMP and RAW. DNG, Canon CR2 and Panasonic RW2 are developed from the sensor data; other RAW formats
          open through the preview the camera stored in the file, for now.
        </p>
      </div>
    </div>
  );
}
