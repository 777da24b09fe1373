// The root of the front end: header, the Library or Develop layout, the empty
// state, the dialogs, the footer and the toast line.

import { useCallback, useEffect, useRef, useState } from "react";
import { ANDROID, HAS_SUBJECT, IN_APP } from "../backend";
import { importFiles, importFolder, samplePhotos, DEFAULT_GROUPS, photoById, targets, useStore } from "../store";
import { DetailsPanel, FilterBar, FoldersSidebar, PhotoGrid } from "../library";
import * as store from "../store";
import type { ImportResult } from "../store";
import type { DevelopSettings } from "../develop";
import "../theme/index.css";
import "./debug";
import { Modal, ErrorBoundary, RetryKey } from "../widgets";
import { exit, onBackButtonPress } from "../shell/app";
import { clearTool } from "../tools";
import { APP_NAME, MAKER } from "../base";
import { AboutButton, AppIcon, BrandFooter } from "./brand";
import { importFailure, importMessage, photos as photoCount } from "./imports";
import { useWorkspace } from "./workspace";
import { DevelopView } from "../view/DevelopView";
import { DevelopPanel, addObject, ObjectPicker } from "../panel";
import { ExportDialog, GroupPicker } from "../export";
import { KeysDialog, useShortcuts } from "../keys";
import { Filmstrip, PresetsPanel } from "../presets";
import { editWhenFound } from "../subject";
import { startUpdateCheck } from "../update";

type Dialog = "export" | "object" | "sync" | "paste" | "preset" | "remove" | "keys" | null;

const userAgent = typeof navigator !== "undefined" ? navigator.userAgent : "";
export const IS_MOBILE: boolean =
  IN_APP &&
  (ANDROID ||
    /iPhone|iPad|iPod/.test(userAgent) ||
    (userAgent.includes("Macintosh") && typeof navigator !== "undefined" && navigator.maxTouchPoints > 1));

const TITLE = APP_NAME + " · " + MAKER;

async function setWindowTitle(): Promise<void> {
  document.title = TITLE;
  if (!IN_APP) return;
  try {
    const { getCurrentWindow } = await import("../shell/window");
    await getCurrentWindow().setTitle(TITLE);
  } catch {
    // The title is a nicety; the frame works on without it.
  }
}

export function App() {
  const loaded = useStore((s) => s.loaded);
  const module = useStore((s) => s.module);
  const count = useStore((s) => s.photos.length);
  const active = useStore((s) => photoById(s.activeId));
  const selectedCount = useStore((s) => s.selected.length);
  const clipboard = useStore((s) => s.clipboard);
  const toastText = useStore((s) => s.toast);
  const tgts = targets();

  const [dialog, setDialog] = useState<Dialog>(null);
  const [groups, setGroups] = useState<string[]>([...DEFAULT_GROUPS]);
  const [presetName, setPresetName] = useState("");
  const [importing, setImporting] = useState<string | null>(null);
  const [includeSubfolders, setIncludeSubfolders] = useState(true);
  const close = useCallback(() => setDialog(null), []);
  const activeId = active?.id ?? null;
  const ws = useWorkspace(activeId, module);
  const { before, setBefore } = ws;

  useEffect(() => {
    void store.loadState();
    void setWindowTitle();
    startUpdateCheck();
  }, []);
  useShortcuts({ dialog, openDialog: setDialog, workspace: ws });

  // Android's back button closes what is open, steps back from Develop, then leaves the app.
  const backState = useRef({ inDevelop: false, dialog: null as Dialog, ws });
  useEffect(() => {
    if (!ANDROID) return;
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    onBackButtonPress(() => {
      const now = backState.current;
      if (document.querySelector(".cv-about-back") || now.dialog !== null) {
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      } else if (now.inDevelop && (now.ws.cropping || now.ws.tool.id !== null)) {
        now.ws.setCropping(false);
        now.ws.setTool(clearTool(now.ws.tool));
      } else if (now.inDevelop) {
        store.setModule("library");
      } else {
        void exit(0);
      }
    }).then(
      (u) => {
        if (gone) void u().catch(() => undefined);
        else unlisten = u;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => undefined);
    };
  }, []);

  const runImport = useCallback(async (job: () => Promise<ImportResult | null>) => {
    setImporting("Importing…");
    try {
      const result = await job();
      if (result === null) return;
      // An import finished before the catalog is in would be measured against an empty one.
      await store.whenLoaded();
      const known = new Set(store.getState().photos.map((p) => p.id));
      const added = store.addPhotos(result.photos);
      const rawAdded = store.getState().photos.filter((p) => !known.has(p.id) && p.raw === true).length;
      const text = importMessage(result, added, rawAdded);
      if (text) store.toast(text);
    } catch (err) {
      store.toast(importFailure(err));
    } finally {
      setImporting(null);
    }
  }, []);

  const folderImport = () => runImport(() => importFolder(includeSubfolders));
  const fileImport = () => runImport(importFiles);
  const sampleImport = () => runImport(async () => ({ photos: await samplePhotos(), rawSkipped: 0 }));

  const inDevelop = module === "develop" && active !== undefined;
  backState.current = { inDevelop, dialog, ws };
  const others = tgts.filter((id) => id !== activeId).length;

  let body;
  if (!loaded) {
    body = <Centred>Opening the catalog…</Centred>;
  } else if (count === 0) {
    body = (
      <EmptyState
        importing={importing}
        includeSubfolders={includeSubfolders}
        setIncludeSubfolders={setIncludeSubfolders}
        onFolder={folderImport}
        onFiles={fileImport}
        onSamples={sampleImport}
      />
    );
  } else if (module === "library") {
    body = (
      <div className="flex min-h-0 flex-1">
        <aside className="panel scroll hidden w-56 shrink-0 border-r md:block">
          <ErrorBoundary area="The folders">
            <FoldersSidebar />
          </ErrorBoundary>
        </aside>
        <main className="flex min-w-0 flex-1 flex-col">
          <ErrorBoundary area="The filter bar">
            <FilterBar />
          </ErrorBoundary>
          <ErrorBoundary area="The photo grid">
            <PhotoGrid />
          </ErrorBoundary>
        </main>
        <aside className="panel scroll hidden w-72 shrink-0 border-l lg:block">
          <ErrorBoundary area="The photo details">
            <DetailsPanel />
          </ErrorBoundary>
        </aside>
      </div>
    );
  } else if (inDevelop) {
    body = (
      <div className="flex min-h-0 flex-1 flex-col md:flex-row">
        <aside className="panel scroll hidden w-56 shrink-0 border-r lg:block">
          <ErrorBoundary area="The presets">
            <PresetsPanel
              photo={active}
              onSavePreset={() => {
                setPresetName("");
                setGroups([...DEFAULT_GROUPS]);
                setDialog("preset");
              }}
            />
          </ErrorBoundary>
        </aside>
        <div className="flex min-h-0 min-w-0 flex-[1.2] flex-col bg-stage md:flex-1">
          <ErrorBoundary area="The photo view">
            <DevelopView
              photo={active}
              cropping={ws.cropping}
              before={before}
              aspect={ws.aspect}
              tool={ws.tool}
              setTool={ws.setTool}
              onHistogram={ws.setHist}
            />
          </ErrorBoundary>
          <ErrorBoundary area="The filmstrip">
            <Filmstrip />
          </ErrorBoundary>
        </div>
        <aside className="panel scroll min-h-0 flex-1 border-t md:w-80 md:flex-none md:border-t-0 md:border-l">
          <ErrorBoundary area="The develop panel">
            <DevelopPanel
              photo={active}
              hist={ws.hist}
              cropping={ws.cropping}
              setCropping={ws.setCropping}
              aspect={ws.aspect}
              setAspect={ws.setAspect}
              tool={ws.tool}
              setTool={ws.setTool}
              onAddObject={() => setDialog("object")}
            />
          </ErrorBoundary>
        </aside>
      </div>
    );
  } else {
    body = <Centred>Select a photo in the Library first.</Centred>;
  }

  const importButtonLabel = IN_APP ? "Import folder" : "Import photos";
  const syncDisabled = selectedCount < 2;

  return (
    <div className="safe-t safe-b flex h-full flex-col">
      <header className="panel flex flex-wrap items-center gap-x-3 gap-y-2 border-b px-3 py-2 md:flex-nowrap">
        <div className="flex items-center gap-2">
          <AppIcon className="h-9 w-9 xl:h-16 xl:w-16" />
          <span className="cv-appname !text-[17px] xl:!text-[1.25rem]">{APP_NAME}</span>
        </div>
        <AboutButton className="order-2 ml-auto md:order-last md:ml-0" />
        <div className="order-1 flex rounded-md bg-black/30 p-0.5">
          {(["library", "develop"] as const).map((m) => (
            <button
              key={m}
              type="button"
              aria-pressed={module === m}
              disabled={m === "develop" && !active}
              className={
                "rounded px-3 py-1 text-sm disabled:opacity-40 " +
                (module === m ? "bg-accent font-semibold text-ink-950" : "text-zinc-300 hover:text-zinc-100")
              }
              onClick={() => {
                if (m === "library" || active) store.setModule(m);
              }}
            >
              {m === "library" ? "Library" : "Develop"}
            </button>
          ))}
        </div>
        <div className="order-3 flex flex-1 basis-full items-center justify-end gap-1 md:min-w-0 md:basis-auto">
          {/* From 768 px the header is one row: when the actions do not fit they scroll sideways, and "?" stays in view. */}
          <div className="flex min-w-0 flex-1 flex-wrap items-center justify-end gap-1 md:flex-initial md:flex-nowrap md:justify-start md:overflow-x-auto md:whitespace-nowrap md:p-[3px] [scrollbar-width:thin]">
          {inDevelop ? (
            <>
              <button type="button" className="btn btn-sm" title="Undo (Ctrl+Z)" onClick={() => store.undo(active.id)}>
                ↶ Undo
              </button>
              <button type="button" className="btn btn-sm" title="Redo (Ctrl+Shift+Z)" onClick={() => store.redo(active.id)}>
                ↷ Redo
              </button>
              <button
                type="button"
                className={"btn btn-sm " + (before ? "btn-accent" : "")}
                title="Before / after (\)"
                onClick={() => setBefore(!before)}
              >
                Before
              </button>
              {HAS_SUBJECT ? (
                <>
                  <button
                    type="button"
                    className={"btn btn-sm " + (active.edits.backdrop.on ? "btn-accent" : "")}
                    title="Keep the subject, take away everything behind it"
                    onClick={() => {
                      if (active.edits.backdrop.on) store.edit(active.id, { backdrop: { on: false } }, "Put the background back");
                      else void editWhenFound(active, { backdrop: { on: true } }, "Remove background");
                    }}
                  >
                    {active.edits.backdrop.on ? "Background removed" : "Remove background"}
                  </button>
                  <button
                    type="button"
                    className="btn btn-sm"
                    title="Put the subject of another photo into this one"
                    onClick={() => setDialog("object")}
                  >
                    Add object
                  </button>
                </>
              ) : null}
              <button type="button" className="btn btn-sm" title="Back to the untouched photo" onClick={() => store.resetEdits([active.id])}>
                Reset
              </button>
            </>
          ) : null}
          {active ? (
            <>
              <button type="button" className="btn btn-sm" title="Copy settings (Ctrl+Shift+C)" onClick={() => store.copySettings()}>
                Copy
              </button>
              <button
                type="button"
                className="btn btn-sm"
                title="Paste settings (Ctrl+Shift+V)"
                disabled={!clipboard}
                onClick={() => setDialog("paste")}
              >
                Paste
              </button>
              <button
                type="button"
                className="btn btn-sm"
                title="Give the selected photos the active photo's settings (Ctrl+Shift+S)"
                disabled={syncDisabled}
                onClick={() => setDialog("sync")}
              >
                {"Sync" + (selectedCount > 1 ? " " + selectedCount : "")}
              </button>
              <button
                type="button"
                className="btn btn-sm"
                title="Second version of this photo, same file (Ctrl+')"
                onClick={() => store.virtualCopy(active.id)}
              >
                Virtual copy
              </button>
            </>
          ) : null}
          {!IS_MOBILE ? (
            <button type="button" className="btn btn-sm" disabled={importing !== null || !loaded} onClick={folderImport}>
              {importButtonLabel}
            </button>
          ) : null}
          {IN_APP ? (
            <button type="button" className="btn btn-sm" disabled={importing !== null || !loaded} onClick={fileImport}>
              Import files
            </button>
          ) : null}
          <button
            type="button"
            className="btn btn-sm btn-accent"
            title="Export (Ctrl+E)"
            disabled={tgts.length === 0}
            onClick={() => setDialog("export")}
          >
            {"Export" + (tgts.length > 1 ? " " + tgts.length : "")}
          </button>
          </div>
          <button
            type="button"
            className="btn btn-sm btn-ghost shrink-0"
            title="Keyboard shortcuts"
            aria-label="Keyboard shortcuts"
            onClick={() => setDialog("keys")}
          >
            ?
          </button>
        </div>
      </header>

      <RetryKey.Provider value={(activeId ?? "") + "|" + module}>{body}</RetryKey.Provider>

      {module !== "develop" ? (
        <footer className="panel border-t py-2">
          <BrandFooter />
        </footer>
      ) : null}

      {dialog === "sync" && active ? (
        <CarryOverDialog
          title={"Sync settings to " + others + " other photo" + (others > 1 ? "s" : "")}
          from={active.name}
          action="Sync"
          settings={active.edits}
          ids={() => targets().filter((id) => id !== active.id)}
          groups={groups}
          setGroups={setGroups}
          onClose={close}
        />
      ) : null}

      {dialog === "paste" && active ? (
        <CarryOverDialog
          title={"Paste settings onto " + photoCount(tgts.length)}
          from={clipboard?.from ?? ""}
          action="Paste"
          settings={clipboard?.settings}
          ids={targets}
          groups={groups}
          setGroups={setGroups}
          onClose={close}
        />
      ) : null}

      {dialog === "preset" ? (
        <Modal
          title="Save a preset"
          onClose={close}
          footer={
            <CancelAndAct
              label="Save"
              disabled={presetName.trim() === "" || groups.length === 0}
              onCancel={close}
              onAct={() => {
                store.savePreset(presetName, groups);
                close();
              }}
            />
          }
        >
          <label className="label" htmlFor="preset-name">
            Name
          </label>
          <input
            id="preset-name"
            type="text"
            autoFocus
            className="mt-1 w-full"
            placeholder="e.g. Wedding warm"
            value={presetName}
            onChange={(e) => setPresetName(e.currentTarget.value)}
          />
          <GroupPicker groups={groups} setGroups={setGroups} />
        </Modal>
      ) : null}

      {dialog === "remove" ? (
        <Modal
          title={"Remove " + photoCount(tgts.length) + " from the catalog?"}
          onClose={close}
          footer={
            <CancelAndAct
              label="Remove"
              onCancel={close}
              onAct={() => {
                store.removeFromCatalog(targets());
                close();
              }}
            />
          }
        >
          <p>
            {(ANDROID
              ? "Your original photos stay untouched in your gallery and files; only the copies Quillmere works on are deleted."
              : "The files stay on your disk untouched.") + " Their ratings and edits in this catalog are removed and cannot be brought back."}
          </p>
        </Modal>
      ) : null}

      {dialog === "export" ? (
        <DialogBoundary title="Export" onClose={close}>
          <ExportDialog onClose={close} />
        </DialogBoundary>
      ) : null}

      {dialog === "keys" ? (
        <DialogBoundary title="Keyboard shortcuts" onClose={close}>
          <KeysDialog onClose={close} />
        </DialogBoundary>
      ) : null}

      {dialog === "object" && active ? (
        <DialogBoundary title="Add object" onClose={close}>
          <ObjectPicker
            into={active}
            onClose={close}
            onPick={(source) => {
              void addObject(active, source, ws.tool, ws.setTool);
              close();
            }}
          />
        </DialogBoundary>
      ) : null}

      {toastText !== null ? (
        <div
          role="status"
          className="pointer-events-none fixed bottom-5 left-1/2 z-60 max-w-[90%] -translate-x-1/2 rounded-lg border border-white/20 bg-ink-700 px-4 py-2 text-sm text-zinc-100 shadow-xl"
        >
          {toastText}
        </div>
      ) : null}
    </div>
  );
}

interface CarryOverDialogProps {
  title: string;
  from: string;
  action: "Sync" | "Paste";
  /** The settings carried over; the action is off while there are none. */
  settings: DevelopSettings | undefined;
  ids: () => string[];
  groups: string[];
  setGroups: (groups: string[]) => void;
  onClose: () => void;
}

/** The footer of the frame's confirming dialogs: Cancel, then the accent action. */
function CancelAndAct({ label, disabled, onCancel, onAct }: { label: string; disabled?: boolean; onCancel: () => void; onAct: () => void }) {
  return (
    <>
      <button type="button" className="btn" onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className="btn btn-accent" disabled={disabled} onClick={onAct}>
        {label}
      </button>
    </>
  );
}

/** Sync and Paste: the chosen groups of one set of settings onto other photos, one history step each. */
function CarryOverDialog({ title, from, action, settings, ids, groups, setGroups, onClose }: CarryOverDialogProps) {
  return (
    <Modal
      title={title}
      onClose={onClose}
      footer={
        <CancelAndAct
          label={action}
          disabled={groups.length === 0 || !settings}
          onCancel={onClose}
          onAct={() => {
            if (!settings) return;
            const n = store.applyToMany(ids(), settings, groups, action + " settings");
            store.toast(n + " photo" + (n === 1 ? "" : "s") + " updated");
            onClose();
          }}
        />
      }
    >
      <p>{"From " + from + ". Choose what to carry over; each photo keeps its own history, so this can be undone."}</p>
      <GroupPicker groups={groups} setGroups={setGroups} />
    </Modal>
  );
}

/** A dialog of its own making that fails to draw still leaves a box that closes. */
function DialogBoundary({ title, onClose, children }: { title: string; onClose: () => void; children: React.ReactNode }) {
  return (
    <ErrorBoundary
      area="This dialog"
      fallback={(message) => (
        <Modal title={title} onClose={onClose}>
          <p>{message}</p>
        </Modal>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}

function Centred({ children }: { children: React.ReactNode }) {
  return <div className="flex flex-1 items-center justify-center p-6 text-center text-sm text-zinc-500">{children}</div>;
}

interface EmptyStateProps {
  importing: string | null;
  includeSubfolders: boolean;
  setIncludeSubfolders: (on: boolean) => void;
  onFolder: () => void;
  onFiles: () => void;
  onSamples: () => void;
}

function EmptyState({ importing, includeSubfolders, setIncludeSubfolders, onFolder, onFiles, onSamples }: EmptyStateProps) {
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
