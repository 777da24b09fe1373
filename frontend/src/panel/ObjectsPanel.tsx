// The "Add an object" section of the develop panel: the photo's added objects,
// and every control of the one selected for placing.

import { useEffect, useState } from "react";
import type { AddedObject, ObjectShadow } from "../develop";
import type { PromptSet } from "../develop";
import {
  ensureObjects, peekSprite, spriteKey, MAX_ADDED, FULL_TEXT, duplicateOf, objectIdOf, objectTool, toFront,
  withChanged, withShadow,
} from "../objects";
import { edit } from "../store";
import { landCutout } from "../subject";
import type { Photo } from "../store";
import type { ToolState } from "../tools";
import { Section, Slider } from "../widgets";
import { CutoutDialog } from "./CutoutDialog";

export interface ObjectsPanelProps {
  photo: Photo;
  tool: ToolState;
  setTool: (tool: ToolState) => void;
  onAdd: () => void;
}

interface SliderRow {
  label: string;
  min: number;
  max: number;
  step: number;
  def: number;
  history: string;
  get: (o: AddedObject) => number;
  put: (v: number) => Partial<AddedObject>;
}

const row = (label: string, field: "angle" | "opacity" | "match" | "exposure" | "warmth" | "saturation" | "soften" | "edge", min: number, max: number, step: number, def: number, history: string): SliderRow => ({
  label, min, max, step, def, history, get: (o) => o[field], put: (v) => ({ [field]: v }),
});

const SIZE: SliderRow = {
  label: "Size", min: 1, max: 200, step: 1, def: 25, history: "Object size",
  get: (o) => Math.round(o.size * 100), put: (v) => ({ size: v / 100 }),
};
const TURN = row("Turn", "angle", -180, 180, 1, 0, "Turn object");
const OPACITY = row("Opacity", "opacity", 0, 100, 1, 100, "Object opacity");
const MATCH = row("Match this photo's light", "match", 0, 100, 1, 60, "Match light");
const LIGHT = [
  row("Brightness", "exposure", -3, 3, 0.05, 0, "Object brightness"),
  row("Warmth", "warmth", -100, 100, 1, 0, "Object warmth"),
  row("Saturation", "saturation", -100, 100, 1, 0, "Object saturation"),
  row("Soften", "soften", 0, 100, 1, 0, "Soften object"),
];
const EDGE = row("Trim the edge", "edge", 0, 100, 1, 40, "Trim object edge");

const SHADOW: { label: string; field: Exclude<keyof ObjectShadow, "on">; min: number; max: number; def: number; history: string }[] = [
  { label: "Strength", field: "strength", min: 0, max: 100, def: 45, history: "Shadow strength" },
  { label: "Direction", field: "angle", min: -180, max: 180, def: 70, history: "Shadow direction" },
  { label: "Length", field: "length", min: 5, max: 300, def: 60, history: "Shadow length" },
  { label: "Softness", field: "soft", min: 0, max: 100, def: 40, history: "Shadow softness" },
];

/** What makes the sprites of a list change: which objects are on, and their sources and prompt sets. */
function spriteSignature(list: readonly AddedObject[]): string {
  return JSON.stringify(list.map((o) => [o.on, o.src, o.q]));
}

export function ObjectsPanel({ photo, tool, setTool, onAdd }: ObjectsPanelProps) {
  const list = photo.edits.objects ?? [];
  const selectedId = objectIdOf(tool);
  const selected = list.find((o) => o.id === selectedId);
  const full = list.length >= MAX_ADDED;
  const [cutting, setCutting] = useState(false);
  const [, setSpritesSeen] = useState(0);
  const signature = spriteSignature(list);

  useEffect(() => {
    let live = true;
    ensureObjects(photo.path, photo.edits).then(
      () => {
        if (live) setSpritesSeen((n) => n + 1);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Sprites change only with the photo and the objects' on, src and q.
  }, [photo.path, signature]);

  useEffect(() => {
    if (!selected) setCutting(false);
  }, [selected]);

  const write = (objects: AddedObject[], label: string) => edit(photo.id, { objects }, label);
  const select = (id: string | null) => setTool(id === null ? { ...tool, id: null } : objectTool(tool, id));

  const sprite = selected ? peekSprite(spriteKey(selected)) : undefined;
  const ownAlpha = sprite !== undefined && sprite.own;

  const change = (o: AddedObject, patch: Partial<AddedObject>, label: string) => write(withChanged(list, o.id, patch), label);
  const slider = (o: AddedObject, r: SliderRow) => (
    <Slider key={r.label} label={r.label} value={r.get(o)} min={r.min} max={r.max} step={r.step} def={r.def} onChange={(v) => change(o, r.put(v), r.history)} />
  );

  // A tap's prompts land after a model run, maybe after the dialog was closed and the object changed.
  const writeCutout = (o: AddedObject, q: PromptSet) => void landCutout(photo.id, o.id, q, q.auto ? "Find the object afresh" : "Correct object cut-out");

  return (
    <Section
      // A fresh section for each selection, so that selecting an object opens it again.
      key={selected ? "object:" + selected.id : "none"}
      title="Add an object"
      open={selected ? true : undefined}
      right={
        selected ? (
          <button type="button" className="btn btn-accent btn-sm" title="Finish placing (Esc)" onClick={() => select(null)}>
            Done
          </button>
        ) : undefined
      }
    >
      <button type="button" className="btn w-full" disabled={full} onClick={onAdd}>
        ＋ Add an object from another photo
      </button>
      {list.length === 0 ? (
        <p className="mt-2 text-[11px] text-zinc-500">
          Puts the subject of another photo into this one: a bird on a post, a person into a group. Its light is matched to this photo, and it takes on
          every edit you make here.
        </p>
      ) : null}
      {full ? <p className="mt-2 text-[11px] text-zinc-500">{FULL_TEXT}</p> : null}

      {list.length > 0 ? (
        <ul className="mt-2 flex flex-col gap-1">
          {list.map((o) => {
            const isSelected = o.id === selectedId;
            return (
              <li
                key={o.id}
                className={"flex items-center gap-2 rounded-md border px-2 py-1 " + (isSelected ? "border-accent/60 text-accent" : "border-white/10")}
              >
                <input
                  type="checkbox"
                  checked={o.on}
                  aria-label={o.name + " shown"}
                  title="Show or hide this object"
                  onChange={() => change(o, { on: !o.on }, o.on ? "Hide object" : "Show object")}
                />
                <button type="button" className="min-w-0 flex-1 truncate text-left text-xs" onClick={() => select(isSelected ? null : o.id)}>
                  {o.name}
                </button>
                <button
                  type="button"
                  className="btn btn-ghost btn-sm"
                  aria-label={"Remove " + o.name}
                  title="Remove this object"
                  onClick={() => {
                    write(
                      list.filter((x) => x.id !== o.id),
                      "Remove " + o.name,
                    );
                    if (isSelected) select(null);
                  }}
                >
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}

      {selected ? (
        <div className="mt-3">
          {sprite?.empty ? (
            <p className="mb-2 rounded-md border border-accent/40 px-2 py-1 text-[11px] text-accent">
              Nothing has been cut out of that photo yet. Choose Fix cut-out and tap the object.
            </p>
          ) : null}
          <div className="flex flex-wrap gap-1">
            {ownAlpha ? null : (
              <button type="button" className="btn btn-sm" title="Tap what belongs to the object and what does not" onClick={() => setCutting(true)}>
                Fix cut-out
              </button>
            )}
            <button
              type="button"
              className={"btn btn-sm " + (selected.flip ? "border-accent/60 text-accent" : "")}
              aria-pressed={selected.flip}
              title="Mirror it, so it faces the other way"
              onClick={() => change(selected, { flip: !selected.flip }, "Flip object")}
            >
              ⇋ Flip
            </button>
            <button
              type="button"
              className="btn btn-sm"
              title="Draw it over the other added objects"
              disabled={list[list.length - 1]?.id === selected.id}
              onClick={() => write(toFront(list, selected.id), "Bring object to front")}
            >
              To front
            </button>
            <button
              type="button"
              className="btn btn-sm"
              title="A second copy, beside this one"
              disabled={full}
              onClick={() => {
                const copy = duplicateOf(selected);
                write([...list, copy], "Duplicate object");
                select(copy.id);
              }}
            >
              Duplicate
            </button>
          </div>
          <p className="mt-2 text-[11px] text-zinc-500">Drag the object on the photo to move it, a corner to size it, the round handle to turn it.</p>

          {slider(selected, SIZE)}
          {slider(selected, TURN)}
          {slider(selected, OPACITY)}
          <div className="label mt-2">Light</div>
          {slider(selected, MATCH)}
          {LIGHT.map((r) => slider(selected, r))}
          {ownAlpha ? null : slider(selected, EDGE)}
          <p className="mt-1 text-[11px] text-zinc-500">
            Matching compares the overall brightness and colour cast of the two photos. It is a starting point: finish by eye with the sliders under it.
          </p>

          <label className="mt-2 flex items-center gap-2 text-xs">
            <input
              type="checkbox"
              checked={selected.shadow.on}
              onChange={() => write(withShadow(list, selected.id, { on: !selected.shadow.on }), selected.shadow.on ? "Object shadow off" : "Object shadow on")}
            />
            Shadow on the ground
          </label>
          {selected.shadow.on ? (
            <div className="mt-1 rounded-md border border-white/10 px-2 py-1">
              {SHADOW.map((r) => (
                <Slider
                  key={r.field}
                  label={r.label}
                  value={selected.shadow[r.field]}
                  min={r.min}
                  max={r.max}
                  step={1}
                  def={r.def}
                  onChange={(v) => write(withShadow(list, selected.id, { [r.field]: v }), r.history)}
                />
              ))}
              <p className="mt-1 text-[11px] text-zinc-500">
                The shadow starts at the object's lowest point and lies flat. Direction 90 falls towards you, -90 away from you; match the other shadows in the
                photo.
              </p>
            </div>
          ) : null}

          {cutting ? <CutoutDialog object={selected} onChange={(q) => writeCutout(selected, q)} onClose={() => setCutting(false)} /> : null}
        </div>
      ) : null}
    </Section>
  );
}
