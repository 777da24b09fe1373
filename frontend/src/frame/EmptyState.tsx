import { IN_APP } from "../backend";
import { actions as A } from "../keys";
import type { ActionFrame, ActionRecord, KeyContext } from "../keys";
import { ActionButton } from "./ActionButton";
import { AppIcon } from "./brand";
import { IS_MOBILE } from "./device";

interface EmptyStateProps {
  importing: string | null;
  setIncludeSubfolders: (on: boolean) => void;
  /** The frame the import actions run in; its sub-folder choice is the check box's. */
  frame: ActionFrame;
  /** The state the import actions are judged against. */
  context: KeyContext;
}

/** The Library of an empty catalog: the ways to bring photos in. */
export function EmptyState({ importing, setIncludeSubfolders, frame, context }: EmptyStateProps) {
  const mainLabel = IS_MOBILE ? "Import photos" : IN_APP ? "Import a folder" : "Import photos";
  const importButton = (action: ActionRecord<void, ActionFrame>, className: string, text?: string) => (
    <ActionButton action={action} frame={frame} context={context} className={className}>
      {text}
    </ActionButton>
  );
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
          {importButton(IS_MOBILE ? A.importFiles : A.importFolder, "btn btn-accent", importing ?? mainLabel)}
          {IN_APP && !IS_MOBILE ? importButton(A.importFiles, "btn") : null}
          {importButton(A.importSamples, "btn")}
        </div>
        {IN_APP && !IS_MOBILE ? (
          <label className="flex items-center gap-2 text-sm text-zinc-300">
            <input type="checkbox" checked={frame.includeSubfolders} onChange={(e) => setIncludeSubfolders(e.currentTarget.checked)} />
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
