// The frame's dialogs: sync, paste, save a preset, remove from the catalog,
// export, the keyboard shortcuts and add object. One is open at a time.

import type { ReactNode } from "react";
import { ANDROID } from "../backend";
import type { DevelopSettings } from "../develop";
import { ExportDialog, GroupPicker } from "../export";
import { KeysDialog } from "../keys";
import type { FrameDialog, KeyWorkspace } from "../keys";
import { addObject, ObjectPicker } from "../panel";
import * as store from "../store";
import { targets, useStore } from "../store";
import type { Photo } from "../store";
import { APP_NAME } from "../base";
import { ErrorBoundary, Modal } from "../widgets";
import { photos as photoCount } from "./imports";

export interface FrameDialogsProps {
  dialog: FrameDialog | null;
  close: () => void;
  active: Photo | undefined;
  /** The groups of settings Sync, Paste and a new preset carry; kept between openings. */
  groups: string[];
  setGroups: (groups: string[]) => void;
  presetName: string;
  setPresetName: (name: string) => void;
  workspace: Pick<KeyWorkspace, "tool" | "setTool">;
}

export function FrameDialogs({ dialog, close, active, groups, setGroups, presetName, setPresetName, workspace: ws }: FrameDialogsProps) {
  const clipboard = useStore((s) => s.clipboard);
  const tgts = targets();
  const others = tgts.filter((id) => id !== active?.id).length;
  return (
    <>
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
              ? `Your original photos stay untouched in your gallery and files; only the copies ${APP_NAME} works on are deleted.`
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

    </>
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
function DialogBoundary({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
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

