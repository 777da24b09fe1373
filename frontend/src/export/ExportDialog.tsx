import { useState } from "react";
import { ANDROID, IN_APP, clearSavedExports, pickExportFolder, savedExports, shareExports } from "../backend";
import { photoById, targets, toast, useStore } from "../store";
import type { Photo } from "../store";
import { EXPORT_PLACE, errorText } from "../base";
import { Modal } from "../widgets";
import { exportName, exportPhoto } from "./render";
import type { ExportFormat, ExportSettings } from "./render";
import { exportTitle, loadExportSettings, progressLine, runExport } from "./run";
import type { ExportProgress } from "./run";

const SIZES: ReadonlyArray<[number, string]> = [
  [0, "Full size"],
  [6000, "Long edge 6000 px"],
  [4096, "Long edge 4096 px"],
  [3000, "Long edge 3000 px"],
  [2048, "Long edge 2048 px (web)"],
  [1600, "Long edge 1600 px"],
  [1080, "Long edge 1080 px (social)"],
];

const META: ReadonlyArray<[ExportSettings["meta"], string]> = [
  ["all", "All (camera, lens, exposure, date, location)"],
  ["nolocation", "All except location"],
  ["none", "None"],
];

/** The options of a select from [value, text] pairs. */
function options(pairs: ReadonlyArray<readonly [string | number, string]>) {
  return pairs.map(([v, text]) => (
    <option key={v} value={v}>
      {text}
    </option>
  ));
}

function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** The photos the dialog shows and exports: the targets that are still in the catalog, in their order. */
function useTargetPhotos(): Photo[] {
  useStore((s) => s.photos);
  useStore((s) => s.selected);
  useStore((s) => s.activeId);
  return targets()
    .map((id) => photoById(id))
    .filter((p): p is Photo => p !== undefined);
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const photos = useTargetPhotos();
  const [settings, setSettings] = useState<ExportSettings>(() => loadExportSettings(storage()));
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  // The run's own count: the selection may change while it goes on.
  const [runTotal, setRunTotal] = useState(0);
  const running = progress?.running === true;
  const set = (patch: Partial<ExportSettings>) => setSettings((s) => ({ ...s, ...patch }));
  const n = photos.length;
  const f = settings.format;
  const formats: ExportFormat[] = IN_APP ? ["jpeg", "png", "webp", "tiff"] : ["jpeg", "png", "webp"];

  const close = () => {
    if (!running) onClose();
  };

  const start = async () => {
    try {
      await runExport(photos, settings, {
        inApp: IN_APP,
        android: ANDROID,
        pickExportFolder,
        clearSavedExports,
        exportPhoto,
        storage: storage(),
        toast,
        onDir: (dir) => set({ dir: ANDROID ? settings.dir : dir }),
        onProgress: (p) => {
          if (p.done === 0) setRunTotal(photos.length);
          setProgress(p);
        },
      });
    } catch (err) {
      // Only the folder dialog can fail before the run; each photo's failure is listed instead.
      toast(errorText(err));
    }
  };

  const share = () => {
    shareExports().catch((err: unknown) => toast(errorText(err)));
  };

  const finished = progress !== null && !progress.running;
  const footer = (
    <>
      <button type="button" className="btn" disabled={running} onClick={onClose}>
        {finished ? "Close" : "Cancel"}
      </button>
      {ANDROID && finished && savedExports().length > 0 ? (
        <button type="button" className="btn" onClick={share}>
          Share
        </button>
      ) : null}
      <button type="button" className="btn btn-accent" disabled={running || n === 0} onClick={() => void start()}>
        {running ? "Exporting…" : "Export"}
      </button>
    </>
  );

  return (
    <Modal title={exportTitle(n)} onClose={close} footer={footer}>
      <div className="flex flex-col gap-4">
        <div className="grid grid-cols-2 gap-3">
          <label className="flex flex-col gap-1">
            <span className="label">Format</span>
            <select value={f} onChange={(e) => set({ format: e.currentTarget.value as ExportFormat })}>
              {formats.map((x) => (
                <option key={x} value={x}>
                  {x.toUpperCase()}
                </option>
              ))}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="label">Size</span>
            <select value={settings.longEdge} onChange={(e) => set({ longEdge: Number(e.currentTarget.value) })}>
              {options(SIZES)}
            </select>
          </label>
        </div>

        {f === "jpeg" || f === "webp" ? (
          <label className="flex flex-col gap-1">
            <span className="flex justify-between">
              <span className="label">Quality</span>
              <span className="tabular-nums text-zinc-400">{settings.quality}</span>
            </span>
            <input
              type="range"
              min={40}
              max={100}
              value={settings.quality}
              onChange={(e) => set({ quality: Number(e.currentTarget.value) })}
            />
          </label>
        ) : null}

        {IN_APP ? (
          <div className="grid grid-cols-2 gap-3">
            {f === "tiff" || f === "png" ? (
              <label className="flex flex-col gap-1">
                <span className="label">Bit depth</span>
                <select value={settings.depth} onChange={(e) => set({ depth: Number(e.currentTarget.value) })}>
                  <option value={8}>8 bits per channel</option>
                  <option value={16}>16 bits per channel (for further editing)</option>
                </select>
              </label>
            ) : (
              <p className="text-xs text-zinc-400">
                {f === "webp" ? "8 bits per channel, sRGB. WebP files carry no camera details." : "8 bits per channel, sRGB."}
              </p>
            )}
            <label className="flex flex-col gap-1">
              <span className="label">Camera details in the file</span>
              <select
                value={settings.meta}
                disabled={f === "png" || f === "webp"}
                onChange={(e) => set({ meta: e.currentTarget.value as ExportSettings["meta"] })}
              >
                {options(META)}
              </select>
            </label>
          </div>
        ) : null}
        {IN_APP && f === "png" ? (
          <p className="text-xs text-zinc-400">PNG files carry the colour profile but no camera details.</p>
        ) : null}

        <label className="flex flex-col gap-1">
          <span className="label">File name</span>
          <input type="text" value={settings.template} onChange={(e) => set({ template: e.currentTarget.value })} />
          <span className="text-xs text-zinc-500">
            Use <code>{"{name}"}</code>, <code>{"{seq}"}</code>, <code>{"{date}"}</code>, <code>{"{rating}"}</code>. Example:{" "}
            {photos.length > 0 ? exportName(photos[0], 1, settings) : "—"}
          </span>
        </label>

        {ANDROID ? (
          <p className="text-xs text-zinc-400">
            Exports are saved to <b>{EXPORT_PLACE}</b>, where your gallery and the Files app show them. Existing files are
            never overwritten. When the export is done you can share it from here.
          </p>
        ) : IN_APP ? (
          <div className="flex flex-col gap-1">
            <span className="label">Folder</span>
            <div className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate rounded-md bg-black/30 px-2 py-1.5 text-zinc-300" title={settings.dir}>
                {settings.dir || "Not chosen yet"}
              </span>
              <button
                type="button"
                className="btn btn-sm"
                disabled={running}
                onClick={() => {
                  pickExportFolder().then(
                    (dir) => {
                      if (dir !== null) set({ dir });
                    },
                    (err: unknown) => toast(errorText(err)),
                  );
                }}
              >
                Choose…
              </button>
            </div>
            <p className="text-xs text-zinc-500">Existing files are never overwritten; a number is added instead.</p>
          </div>
        ) : (
          <p className="text-xs text-zinc-400">In the browser preview, exports go to your Downloads folder.</p>
        )}

        {progress ? (
          <div className="flex flex-col gap-1" aria-live="polite">
            <div className="h-1.5 overflow-hidden rounded-full bg-ink-950">
              <div className="h-full bg-accent transition-[width]" style={{ width: (runTotal > 0 ? (progress.done / runTotal) * 100 : 0) + "%" }} />
            </div>
            <p className="break-all text-xs text-zinc-300">{progressLine(progress, runTotal)}</p>
            {progress.failed.map((line, i) => (
              <p key={i} className="text-xs text-error">
                {line}
              </p>
            ))}
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
