import { useEffect, useRef, useState } from "react";
import type { FormEvent } from "react";
import {
  BUILTIN_PRESETS,
  addSnapshot,
  applyPreset,
  applySnapshot,
  deletePreset,
  deleteSnapshot,
  historyOf,
  jumpHistory,
  targets,
  toast,
  useStore,
} from "../store";
import type { Photo, Preset } from "../store";
import { Section } from "../widgets";
import { historyRows, presetGroups } from "./lists";

export interface PresetsPanelProps {
  photo: Photo;
  onSavePreset: () => void;
}

const ROW = "group flex items-center rounded hover:bg-white/5";
const ROW_BUTTON = "min-w-0 flex-1 truncate px-2 py-1 text-left text-sm";
// Hidden until the row is hovered or the button itself has keyboard focus.
const DELETE =
  "px-2 text-zinc-500 opacity-0 hover:text-zinc-100 focus-visible:opacity-100 group-hover:opacity-100";

/** Applies a preset to the selection (or the active photo), telling how many when more than one. */
export function applyToTargets(preset: Preset): void {
  const ids = targets();
  applyPreset(ids, preset);
  if (ids.length > 1) toast(preset.name + " applied to " + ids.length + " photos");
}

export function PresetsPanel({ photo, onSavePreset }: PresetsPanelProps) {
  const presets = useStore((s) => s.presets);
  // Histories live outside the state; this number changes with every one of them.
  useStore((s) => s.historyVersion);
  const [name, setName] = useState("");
  const hasSnapshots = photo.snapshots.length > 0;
  // The section opens by itself when a first snapshot appears or another photo
  // with snapshots is shown, even after the user closed it; a new key remounts
  // it open. It never closes by itself.
  const shown = useRef({ id: photo.id, has: hasSnapshots });
  const [opening, setOpening] = useState(0);
  useEffect(() => {
    const before = shown.current;
    if (hasSnapshots && (before.id !== photo.id || !before.has)) setOpening((n) => n + 1);
    shown.current = { id: photo.id, has: hasSnapshots };
  }, [photo.id, hasSnapshots]);

  const groups = presetGroups(presets, BUILTIN_PRESETS);
  const rows = historyRows(historyOf(photo.id));

  const save = (e: FormEvent) => {
    e.preventDefault();
    addSnapshot(photo.id, name);
    setName("");
  };

  const plus = (
    <button type="button" className="btn btn-ghost btn-sm" title="Save the current settings as a preset" onClick={onSavePreset}>
      ＋
    </button>
  );

  return (
    <div className="text-sm">
      <Section title="Presets" right={plus}>
        {[...groups].map(([group, list]) => (
          <div key={group} className="mb-2">
            <div className="px-2 pb-0.5 pt-1 text-[11px] text-zinc-500">{group}</div>
            {list.map((p) => (
              <div key={p.id} className={ROW}>
                <button type="button" className={ROW_BUTTON} onClick={() => applyToTargets(p)}>
                  {p.name}
                </button>
                {!p.builtin ? (
                  <button type="button" className={DELETE} aria-label={"Delete preset " + p.name} onClick={() => deletePreset(p.id)}>
                    ×
                  </button>
                ) : null}
              </div>
            ))}
          </div>
        ))}
      </Section>

      <Section key={opening} title="Snapshots" open={hasSnapshots}>
        {photo.snapshots.map((s, i) => (
          <div key={i} className={ROW}>
            <button type="button" className={ROW_BUTTON} onClick={() => applySnapshot(photo.id, i)}>
              {s.name}
            </button>
            <button type="button" className={DELETE} aria-label={"Delete snapshot " + s.name} onClick={() => deleteSnapshot(photo.id, i)}>
              ×
            </button>
          </div>
        ))}
        <form className="mt-2 flex gap-1.5" onSubmit={save}>
          <input
            type="text"
            className="min-w-0 flex-1"
            placeholder="Name this look"
            value={name}
            onChange={(e) => setName(e.currentTarget.value)}
          />
          <button type="submit" className="btn btn-sm">
            Save
          </button>
        </form>
      </Section>

      <Section title="History">
        {rows.map((r) => (
          <button
            key={r.index}
            type="button"
            className={
              "block w-full truncate rounded px-2 py-1 text-left hover:bg-white/5 " +
              (r.look === "current" ? "text-accent" : r.look === "undone" ? "text-zinc-600" : "text-zinc-300")
            }
            aria-current={r.look === "current" ? "step" : undefined}
            onClick={() => jumpHistory(photo.id, r.index)}
          >
            {r.label}
          </button>
        ))}
      </Section>
    </div>
  );
}
