// The Masks section of the develop panel: making masks, choosing the mask and
// part being worked on, how parts combine, and the mask's sliders.

import { useState } from "react";
import { HAS_SUBJECT } from "../backend";
import { MASK_PARAMS, zeroAdj } from "../develop";
import { edit } from "../store";
import type { Photo } from "../store";
import type { SetTool, ToolState } from "../tools";
import { applyMasksOutcome, SubjectTapControls } from "../subject";
import { Section, Slider } from "../widgets";
import {
  MODES, MODE_LABEL, addMaskOutcome, addPartOutcome, deleteMaskOutcome, lumaBound, maskFieldOutcome,
  removePartOutcome, selectMaskTool, SHAPE_NAME, maskLimits, pictureSize,
  selectedPart, setPartMode, setPartShape, toolDisabled,
} from "../masks";
import type { Outcome, ShapeType } from "../masks";
import type { Mask, MaskAdjust, PartMode, Shape } from "../develop";

export interface MaskTool {
  kind: ShapeType;
  icon: string;
  label: string;
  tip: string;
}

const ALL_TOOLS: readonly MaskTool[] = [
  { kind: "subject", icon: "✦", label: "Subject", tip: "Finds the main subject for you; invert it to adjust the background" },
  { kind: "brush", icon: "✎", label: "Brush", tip: "Paint the area to adjust" },
  { kind: "linear", icon: "▤", label: "Linear", tip: "A straight fade, for skies and foregrounds" },
  { kind: "radial", icon: "◯", label: "Radial", tip: "An oval, for faces and spotlights" },
  { kind: "luma", icon: "◐", label: "Brightness", tip: "Everything of a certain brightness, e.g. only the highlights" },
  { kind: "colour", icon: "❖", label: "Colour", tip: "Everything of a certain colour, e.g. only the blue sky" },
];

export const MASK_TOOLS: readonly MaskTool[] = ALL_TOOLS.filter((t) => HAS_SUBJECT || t.kind !== "subject");
export const SHAPE_ICON: Readonly<Record<ShapeType, string>> = Object.fromEntries(
  ALL_TOOLS.map((t) => [t.kind, t.icon]),
) as Record<ShapeType, string>;

export interface MaskSlider {
  key: keyof MaskAdjust;
  label: string;
  min: number;
  max: number;
  step: number;
}

export const MASK_SLIDERS: readonly MaskSlider[] = MASK_PARAMS.map((p) => ({
  key: p.key,
  label: p.label,
  min: p.mask.min ?? p.min,
  max: p.mask.max ?? p.max,
  step: p.step,
}));

export const HUE_TRACK = "linear-gradient(90deg,#e5484d,#e6c93a,#4cb05a,#3fb8b0,#4a7fe0,#d457b5,#e5484d)";
const GREY_TRACK = "linear-gradient(90deg,#000,#fff)";
const SELECT = "rounded border border-white/10 bg-zinc-900 py-0.5 pr-6 pl-1 text-[11px] text-zinc-200";

export interface MasksPanelProps {
  photo: Photo;
  tool: ToolState;
  setTool: SetTool;
}

export function MasksPanel({ photo, tool, setTool }: MasksPanelProps) {
  const [nextMode, setNextMode] = useState<PartMode>("intersect");
  const settings = photo.edits;
  const masks: Mask[] = settings.masks ?? [];
  const [W, H] = pictureSize(photo);
  const limits = maskLimits(masks);
  const sel = selectedPart(masks, tool);

  // A new subject part enters the settings only once its matte is made; the
  // edit and the tool choice then land on the masks and the tool as they are by then.
  const apply = (o: Outcome) => void applyMasksOutcome(photo, tool, setTool, o);
  const shapeEdit = (shape: Shape, label: string) => {
    if (sel) apply({ masks: setPartShape(masks, sel.mask.id, sel.index, shape), label });
  };

  const done = sel ? (
    <button type="button" className="btn btn-sm btn-accent" title="Finish with this mask (Esc)" onClick={() => setTool({ ...tool, id: null, pick: false })}>
      Done
    </button>
  ) : null;

  return (
    <Section title="Masks" open={sel ? true : undefined} right={done}>
      <div className="flex flex-wrap gap-1">
        {MASK_TOOLS.map((t) => (
          <button
            key={t.kind}
            type="button"
            className="btn btn-sm"
            title={t.tip}
            disabled={toolDisabled(limits, t.kind, true)}
            onClick={() => apply(addMaskOutcome(t.kind, settings, W, H, masks, tool))}
          >
            {t.icon} {t.label}
          </button>
        ))}
      </div>
      {masks.length === 0 ? (
        <p className="mt-2 text-[11px] text-zinc-400">
          A mask adjusts only part of the photo: paint with the brush, place a gradient, or choose a brightness or colour, then move the
          sliders that appear here.
        </p>
      ) : null}
      {limits.masksFull ? <p className="mt-2 text-[11px] text-zinc-400">A photo can have up to 8 masks.</p> : null}
      {masks.length > 0 ? (
        <ul className="mt-2 space-y-1">
          {masks.map((m) => (
            <MaskRow key={m.id} mask={m} selected={sel?.mask.id === m.id} masks={masks} photoId={photo.id} tool={tool} apply={apply} />
          ))}
        </ul>
      ) : null}
      {sel && sel.part ? (
        <div className="mt-3 space-y-2">
          <div className="flex gap-4 text-[11px]">
            <label className="flex items-center gap-1" title="Tints the masked area red so you can see where it acts">
              <input type="checkbox" checked={tool.show} onChange={(e) => setTool({ ...tool, show: e.currentTarget.checked })} />
              Show mask
            </label>
            <label className="flex items-center gap-1" title="Act everywhere except the masked area">
              <input
                type="checkbox"
                checked={sel.mask.invert}
                onChange={(e) => apply(maskFieldOutcome(masks, sel.mask.id, "invert", e.currentTarget.checked, "Invert mask"))}
              />
              Invert
            </label>
          </div>
          <PartsBox
            mask={sel.mask}
            index={sel.index}
            masks={masks}
            photoId={photo.id}
            tool={tool}
            limits={limits}
            nextMode={nextMode}
            setNextMode={setNextMode}
            onAdd={(kind) => apply(addPartOutcome(masks, sel.mask.id, kind, nextMode, settings, W, H, tool))}
            apply={apply}
          />
          <ShapeControls shape={sel.part.shape} tool={tool} setTool={setTool} onShape={shapeEdit} />
          <Slider
            label="Amount"
            min={0}
            max={100}
            def={100}
            value={sel.mask.amount}
            onChange={(v) => apply(maskFieldOutcome(masks, sel.mask.id, "amount", v, "Mask amount"))}
          />
          {MASK_SLIDERS.map((s) => (
            <Slider
              key={s.key}
              label={s.label}
              min={s.min}
              max={s.max}
              step={s.step}
              value={sel.mask.adj[s.key]}
              onChange={(v) => {
                const adj = { ...sel.mask.adj, [s.key]: v };
                edit(photo.id, { masks: masks.map((m) => (m.id === sel.mask.id ? { ...m, adj } : m)) }, "Mask " + s.label.toLowerCase());
                // Seeing the adjustment itself matters more than the red tint once a slider moves.
                if (tool.show) setTool({ ...tool, show: false });
              }}
            />
          ))}
          <button
            type="button"
            className="btn btn-sm w-full"
            onClick={() => edit(photo.id, { masks: masks.map((m) => (m.id === sel.mask.id ? { ...m, adj: zeroAdj() } : m)) }, "Reset mask sliders")}
          >
            Reset sliders
          </button>
        </div>
      ) : null}
    </Section>
  );
}

function partIcons(mask: Mask): string {
  return mask.parts.map((p) => SHAPE_ICON[p.shape.type as ShapeType] ?? "").join("");
}

interface RowProps {
  mask: Mask;
  selected: boolean;
  masks: Mask[];
  photoId: string;
  tool: ToolState;
  apply: (o: Outcome) => void;
}

function MaskRow({ mask, selected, masks, tool, apply }: RowProps) {
  return (
    <li className={"flex items-center gap-2 rounded px-1 " + (selected ? "bg-accent/20 text-accent" : "")}>
      <input
        type="checkbox"
        aria-label={mask.name + " on"}
        title="Switch this mask on or off"
        checked={mask.on}
        onChange={(e) => {
          const on = e.currentTarget.checked;
          apply(maskFieldOutcome(masks, mask.id, "on", on, on ? "Mask on" : "Mask off"));
        }}
      />
      <button type="button" className="flex-1 truncate text-left text-[12px]" onClick={() => apply({ tool: selectMaskTool(tool, mask.id) })}>
        {partIcons(mask)} {mask.name}
      </button>
      <button
        type="button"
        className="btn-ghost btn-sm"
        aria-label={"Delete " + mask.name}
        title="Delete this mask"
        onClick={() => apply(deleteMaskOutcome(masks, mask.id, tool))}
      >
        ×
      </button>
    </li>
  );
}

interface PartsProps {
  mask: Mask;
  index: number;
  masks: Mask[];
  photoId: string;
  tool: ToolState;
  limits: ReturnType<typeof maskLimits>;
  nextMode: PartMode;
  setNextMode: (m: PartMode) => void;
  onAdd: (kind: ShapeType) => void;
  apply: (o: Outcome) => void;
}

function PartsBox({ mask, index, masks, photoId, tool, limits, nextMode, setNextMode, onAdd, apply }: PartsProps) {
  return (
    <div className="rounded border border-white/10 p-2">
      <div className="label mb-1">Made of</div>
      {mask.parts.map((p, i) => (
        <div key={i} className={"flex items-center gap-1 rounded px-1 py-0.5 text-[12px] " + (i === index ? "bg-accent/20 text-accent" : "")}>
          {i === 0 ? (
            <span className="text-[11px] text-zinc-400">Starts with</span>
          ) : (
            <select
              className={SELECT}
              aria-label={"How part " + (i + 1) + " combines"}
              value={MODES.includes(p.mode as PartMode) ? p.mode : "add"}
              onChange={(e) => edit(photoId, { masks: setPartMode(masks, mask.id, i, e.currentTarget.value as PartMode) }, "Change how mask parts combine")}
            >
              {MODES.map((m) => (
                <option key={m} value={m}>
                  {MODE_LABEL[m]}
                </option>
              ))}
            </select>
          )}
          <button type="button" className="flex-1 text-left" onClick={() => apply({ tool: { ...tool, part: i, show: true, pick: false } })}>
            {SHAPE_ICON[p.shape.type as ShapeType] ?? ""} {SHAPE_NAME[p.shape.type as ShapeType] ?? p.shape.type}
          </button>
          <button
            type="button"
            className="btn-ghost btn-sm"
            aria-label={"Remove part " + (i + 1)}
            title="Remove this part"
            disabled={mask.parts.length <= 1}
            onClick={() => apply(removePartOutcome(masks, mask.id, i, tool))}
          >
            ×
          </button>
        </div>
      ))}
      <hr className="my-2 border-white/10" />
      <div className="flex flex-wrap items-center gap-1">
        <select
          className={SELECT}
          aria-label="How the next part combines"
          title="Add: also act there. Subtract: do not act there. Intersect: act only where both cover."
          value={nextMode}
          onChange={(e) => setNextMode(e.currentTarget.value as PartMode)}
        >
          {MODES.map((m) => (
            <option key={m} value={m}>
              {MODE_LABEL[m]}
            </option>
          ))}
        </select>
        {MASK_TOOLS.map((t) => (
          <button
            key={t.kind}
            type="button"
            className="btn btn-sm"
            title={MODE_LABEL[nextMode] + ": " + t.tip.toLowerCase()}
            aria-label={MODE_LABEL[nextMode] + " " + SHAPE_NAME[t.kind].toLowerCase()}
            disabled={toolDisabled(limits, t.kind, false)}
            onClick={() => onAdd(t.kind)}
          >
            {t.icon}
          </button>
        ))}
      </div>
    </div>
  );
}

interface ShapeProps {
  shape: Shape;
  tool: ToolState;
  setTool: (t: ToolState) => void;
  onShape: (shape: Shape, label: string) => void;
}

const hint = (text: string) => <p className="text-[11px] text-zinc-400">{text}</p>;

function PickButton({ tool, setTool, idle, armed }: { tool: ToolState; setTool: (t: ToolState) => void; idle: string; armed: string }) {
  return (
    <button type="button" className={"btn btn-sm w-full " + (tool.pick ? "text-accent" : "")} onClick={() => setTool({ ...tool, pick: !tool.pick })}>
      {tool.pick ? armed : idle}
    </button>
  );
}

function ShapeControls({ shape, tool, setTool, onShape }: ShapeProps) {
  switch (shape.type) {
    case "brush":
      return (
        <div className="space-y-1">
          <div className="flex gap-1">
            <button type="button" className={"btn btn-sm " + (!tool.erase ? "btn-accent" : "")} onClick={() => setTool({ ...tool, erase: false })}>
              Paint
            </button>
            <button type="button" className={"btn btn-sm " + (tool.erase ? "btn-accent" : "")} onClick={() => setTool({ ...tool, erase: true })}>
              Erase
            </button>
            <button type="button" className="btn btn-sm" disabled={!Array.isArray(shape.strokes) || shape.strokes.length === 0} onClick={() => onShape({ type: "brush", strokes: [] }, "Clear brush")}>
              Clear
            </button>
          </div>
          <Slider label="Size" min={1} max={100} def={24} value={Math.round(tool.size * 400)} onChange={(v) => setTool({ ...tool, size: v / 400 })} />
          <Slider label="Feather" min={0} max={100} def={60} value={Math.round(tool.feather * 100)} onChange={(v) => setTool({ ...tool, feather: v / 100 })} />
          <Slider label="Flow" min={5} max={100} def={100} value={Math.round(tool.flow * 100)} onChange={(v) => setTool({ ...tool, flow: v / 100 })} />
          {hint("Drag on the photo to paint. [ and ] change the size; hold Alt and drag to move a zoomed photo.")}
        </div>
      );
    case "radial":
      return (
        <div>
          <Slider label="Feather" min={0} max={100} def={50} value={Math.round(shape.feather * 100)} onChange={(v) => onShape({ ...shape, feather: v / 100 }, "Mask feather")} />
          <Slider label="Angle" min={-180} max={180} def={0} value={shape.angle} onChange={(v) => onShape({ ...shape, angle: v }, "Mask angle")} />
          {hint("Drag the centre to move the oval, the outer dots to size it.")}
        </div>
      );
    case "linear":
      return hint("The effect is full before the solid line and fades to nothing at the dashed line. Drag the dots to place them.");
    case "subject":
      return (
        <SubjectTapControls
          tool={tool}
          setTool={setTool}
          q={shape}
          onReset={() => onShape({ type: "subject", auto: true, points: [] }, "Find the subject afresh")}
          onManual={() => {
            onShape({ type: "subject", auto: false, points: [] }, "Choose the subject by hand");
            setTool({ ...tool, erase: false });
          }}
        />
      );
    case "luma":
      return (
        <div>
          <PickButton tool={tool} setTool={setTool} idle="Pick a brightness from the photo" armed="Click a spot on the photo…" />
          <Slider label="Darkest" min={0} max={100} def={60} track={GREY_TRACK} value={Math.round(shape.lo * 100)} onChange={(v) => onShape(lumaBound(shape, "lo", v / 100), "Brightness range")} />
          <Slider label="Brightest" min={0} max={100} def={100} track={GREY_TRACK} value={Math.round(shape.hi * 100)} onChange={(v) => onShape(lumaBound(shape, "hi", v / 100), "Brightness range")} />
          <Slider label="Smoothness" min={0} max={100} def={40} value={Math.round(shape.feather * 100)} onChange={(v) => onShape({ ...shape, feather: v / 100 }, "Range smoothness")} />
          {hint("Brightness is judged on the photo as it was taken, so this mask does not shift when you move other sliders.")}
        </div>
      );
    case "colour":
      return (
        <div>
          <div className="mb-1 flex items-center gap-2">
            <span className="inline-block h-5 w-5 shrink-0 rounded-full border border-white/20" style={{ background: "hsl(" + shape.hue + " 85% 50%)" }} title="The chosen colour" />
            <PickButton tool={tool} setTool={setTool} idle="Pick a colour from the photo" armed="Click a colour on the photo…" />
          </div>
          <Slider label="Colour" min={0} max={360} def={210} track={HUE_TRACK} value={shape.hue} onChange={(v) => onShape({ ...shape, hue: v }, "Colour range")} />
          <Slider label="Range" min={5} max={120} def={25} value={shape.range} onChange={(v) => onShape({ ...shape, range: v }, "Colour range")} />
          <Slider label="Smoothness" min={0} max={100} def={40} value={Math.round(shape.feather * 100)} onChange={(v) => onShape({ ...shape, feather: v / 100 }, "Range smoothness")} />
          {hint("Greys and near-greys are left out: they have no colour to match.")}
        </div>
      );
  }
}
