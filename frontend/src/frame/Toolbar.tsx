// The header: the app's mark, the Library / Develop switch, and the buttons of
// the actions that apply now. Each button runs the same action record as its
// key, and takes its text, tooltip and on/off state from it.

import type { ReactNode } from "react";
import { HAS_SUBJECT, IN_APP } from "../backend";
import { actions as A, canRun, titleOf } from "../keys";
import type { ActionFrame, ActionRecord, KeyContext } from "../keys";
import { ActionButton } from "./ActionButton";
import { targets, useStore } from "../store";
import type { Photo } from "../store";
import { APP_NAME } from "../base";
import { AboutButton, AppIcon } from "./brand";
import { IS_MOBILE } from "./device";

export interface ToolbarProps {
  active: Photo | undefined;
  inDevelop: boolean;
  frame: ActionFrame;
  /** The running import's message, or null. */
  importing: string | null;
}

export function Toolbar({ active, inDevelop, frame, importing }: ToolbarProps) {
  const module = useStore((s) => s.module);
  const loaded = useStore((s) => s.loaded);
  const selectedCount = useStore((s) => s.selected.length);
  const hasClipboard = useStore((s) => s.clipboard !== null);
  const targetCount = targets().length;
  const importFree = loaded && importing === null;
  const c: KeyContext = { module, activeId: active?.id ?? null, selectedCount, hasClipboard, targetCount, dialogOpen: false, importFree };
  const { before } = frame.workspace;

  const button = (action: ActionRecord<void, ActionFrame>, className?: string, children?: ReactNode) => (
    <ActionButton action={action} frame={frame} context={c} className={className}>
      {children}
    </ActionButton>
  );

  return (
    <header className="panel flex flex-wrap items-center gap-x-3 gap-y-2 border-b px-3 py-2 md:flex-nowrap">
      <div className="flex items-center gap-2">
        <AppIcon className="h-9 w-9 xl:h-16 xl:w-16" />
        <span className="cv-appname !text-[17px] xl:!text-[1.25rem]">{APP_NAME}</span>
      </div>
      <AboutButton className="order-2 ml-auto md:order-last md:ml-0" />
      <div className="order-1 flex rounded-md bg-black/30 p-0.5">
        {([A.library, A.develop] as const).map((m) => (
          <button
            key={m.name}
            type="button"
            aria-pressed={module === m.name}
            disabled={!canRun(m, c)}
            className={
              "rounded px-3 py-1 text-sm disabled:opacity-40 " +
              (module === m.name ? "bg-accent font-semibold text-ink-950" : "text-zinc-300 hover:text-zinc-100")
            }
            onClick={() => {
              if (canRun(m, c)) m.perform(frame);
            }}
          >
            {m.label}
          </button>
        ))}
      </div>
      <div className="order-3 flex flex-1 basis-full items-center justify-end gap-1 md:min-w-0 md:basis-auto">
        {/* From 768 px the header is one row: when the actions do not fit they scroll sideways, and "?" stays in view. */}
        <div className="flex min-w-0 flex-1 flex-wrap items-center justify-end gap-1 md:flex-initial md:flex-nowrap md:justify-start md:overflow-x-auto md:whitespace-nowrap md:p-[3px] [scrollbar-width:thin]">
          {inDevelop && active ? (
            <>
              {button(A.undo)}
              {button(A.redo)}
              {button(A.before, "btn btn-sm " + (before ? "btn-accent" : ""))}
              {HAS_SUBJECT ? (
                <>
                  {button(
                    A.removeBackground,
                    "btn btn-sm " + (active.edits.backdrop.on ? "btn-accent" : ""),
                    active.edits.backdrop.on ? "Background removed" : A.removeBackground.label,
                  )}
                  {button(A.addObject)}
                </>
              ) : null}
              {button(A.reset)}
            </>
          ) : null}
          {active ? (
            <>
              {button(A.copy)}
              {button(A.paste)}
              {button(A.sync, undefined, A.sync.text + (selectedCount > 1 ? " " + selectedCount : ""))}
              {button(A.virtualCopy)}
            </>
          ) : null}
          {!IS_MOBILE ? button(A.importFolder) : null}
          {IN_APP ? button(A.importFiles) : null}
          {button(A.exportPhotos, "btn btn-sm btn-accent", A.exportPhotos.label + (targetCount > 1 ? " " + targetCount : ""))}
        </div>
        <button
          type="button"
          className="btn btn-sm btn-ghost shrink-0"
          title={titleOf(A.shortcuts)}
          aria-label={A.shortcuts.label}
          onClick={() => A.shortcuts.perform(frame)}
        >
          {A.shortcuts.text}
        </button>
      </div>
    </header>
  );
}
