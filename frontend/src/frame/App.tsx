// The root of the front end: the header, the Library or Develop layout, the
// empty state, the dialogs, the footer and the toast line.

import { useCallback, useEffect, useState } from "react";
import { IN_APP } from "../backend";
import { DEFAULT_GROUPS, photoById, useStore } from "../store";
import { DetailsPanel, FilterBar, FoldersSidebar, PhotoGrid } from "../library";
import * as store from "../store";
import type { ImportResult } from "../store";
import "../theme/index.css";
import "./debug";
import { ErrorBoundary, RetryKey } from "../widgets";
import { APP_NAME, MAKER } from "../base";
import { BrandFooter } from "./brand";
import { importFailure, importMessage } from "./imports";
import { useWorkspace } from "./workspace";
import { DevelopView } from "../view/DevelopView";
import { DevelopPanel } from "../panel";
import { keyContext, useShortcuts } from "../keys";
import type { ActionFrame, FrameDialog } from "../keys";
import { Filmstrip, PresetsPanel } from "../presets";
import { startUpdateCheck } from "../update";
import { useBackButton } from "./backButton";
import { FrameDialogs } from "./Dialogs";
import { CatalogNotice } from "./CatalogNotice";
import { EmptyState } from "./EmptyState";
import { Toolbar } from "./Toolbar";
import { joinWindow } from "./windowLife";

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
  const toastText = useStore((s) => s.toast);

  const [dialog, setDialog] = useState<FrameDialog | null>(null);
  const [groups, setGroups] = useState<string[]>([...DEFAULT_GROUPS]);
  const [presetName, setPresetName] = useState("");
  const [importing, setImporting] = useState<string | null>(null);
  const [includeSubfolders, setIncludeSubfolders] = useState(true);
  const close = useCallback(() => setDialog(null), []);
  const activeId = active?.id ?? null;
  const ws = useWorkspace(activeId, module);
  const { before } = ws;

  useEffect(() => {
    void joinWindow(store.loadState());
    void setWindowTitle();
    startUpdateCheck();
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

  const frame: ActionFrame = { dialog, openDialog: setDialog, workspace: ws, runImport: (job) => void runImport(job), includeSubfolders };
  useShortcuts(frame);

  const inDevelop = module === "develop" && active !== undefined;
  useBackButton({ inDevelop, dialog, ws });

  let body;
  if (!loaded) {
    body = <Centred>Opening the catalog…</Centred>;
  } else if (count === 0) {
    body = (
      <EmptyState
        importing={importing}
        setIncludeSubfolders={setIncludeSubfolders}
        frame={frame}
        context={{ ...keyContext(false), importFree: importing === null }}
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

  return (
    <div className="safe-t safe-b flex h-full flex-col">
      <Toolbar
        active={active}
        inDevelop={inDevelop}
        frame={frame}
        importing={importing}
      />
      <CatalogNotice />

      <RetryKey.Provider value={(activeId ?? "") + "|" + module}>{body}</RetryKey.Provider>

      {module !== "develop" ? (
        <footer className="panel border-t py-2">
          <BrandFooter />
        </footer>
      ) : null}

      <FrameDialogs
        dialog={dialog}
        close={close}
        active={active}
        groups={groups}
        setGroups={setGroups}
        presetName={presetName}
        setPresetName={setPresetName}
        workspace={ws}
      />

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

function Centred({ children }: { children: React.ReactNode }) {
  return <div className="flex flex-1 items-center justify-center p-6 text-center text-sm text-zinc-500">{children}</div>;
}
