import { useState } from "react";
import type { HistogramData, DevelopSettings, ParamSection } from "../develop";
import { BAND_COLOURS, BAND_NAMES } from "../develop";
import { HAS_SUBJECT } from "../backend";
import { MasksPanel } from "./MasksPanel";
import { ObjectsPanel } from "./ObjectsPanel";
import { BackgroundPanel } from "../subject";
import { edit } from "../store";
import type { Photo } from "../store";
import type { SetTool, ToolState } from "../tools";
import { Section, Slider } from "../widgets";
import {
  ASPECT_PRESETS,
  GRADE_RANGES,
  SLIDER_SECTIONS,
  bwChange,
  choosePreset,
  curveChange,
  flip,
  fullSensor,
  gradeChange,
  gradeSwatch,
  lensChange,
  mixerChange,
  mixerList,
  resetCrop,
  resetCurve,
  resetGrading,
  resetMixer,
  rotate,
  sliderChange,
} from "./actions";
import type { Change, MixerMode } from "./actions";
import { CurveEditor } from "./CurveEditor";
import type { CurveChannel } from "./curve-edit";
import { HistogramView } from "./HistogramView";

export interface DevelopPanelProps {
  photo: Photo;
  hist: HistogramData | null;
  cropping: boolean;
  setCropping: (on: boolean) => void;
  aspect: number | null;
  setAspect: (aspect: number | null) => void;
  tool: ToolState;
  setTool: SetTool;
  onAddObject: () => void;
}

const CHANNELS: ReadonlyArray<[CurveChannel, string]> = [
  ["rgb", "RGB"],
  ["r", "R"],
  ["g", "G"],
  ["b", "B"],
];

const MODES: ReadonlyArray<[MixerMode, string]> = [
  ["h", "Hue"],
  ["s", "Saturation"],
  ["l", "Luminance"],
];

const DEFAULT_HUE = { sh: 220, mid: 40, hi: 45 } as const;

const FRAME_NOTE =
  "The camera saved only part of its sensor for this shot (the dashed outline in the crop tool). Drag the crop past it, or choose Full sensor, to bring the rest back. Reset returns to the camera's framing.";

/** A small button that shows its choice with an accent border and text. */
function choiceClass(on: boolean): string {
  return "btn btn-sm flex-1 px-1 " + (on ? "!border-accent text-accent" : "");
}

function SliderSection({ title, s, apply }: { title: ParamSection; s: DevelopSettings; apply: (c: Change) => void }) {
  const section = SLIDER_SECTIONS.find((x) => x.title === title)!;
  return (
    <Section title={section.title} open={section.open}>
      {section.sliders.map((spec) => (
        <Slider
          key={spec.key}
          label={spec.label}
          value={s[spec.key]}
          min={spec.min}
          max={spec.max}
          step={spec.step}
          def={spec.def}
          onChange={(v) => apply(sliderChange(spec, v))}
        />
      ))}
      {title === "Presence" ? (
        <label className="mt-2 flex items-center gap-2 text-xs">
          <input type="checkbox" checked={s.bw} onChange={(e) => apply(bwChange(e.currentTarget.checked))} />
          Black and white
        </label>
      ) : null}
      {title === "Detail" ? (
        <p className="mt-1 text-[11px] text-zinc-500">Judge detail at 100% zoom (double-click the photo).</p>
      ) : null}
    </Section>
  );
}

/** The right-hand column of Develop: histogram, crop, local and subject tools, then the global sliders. */
export function DevelopPanel({ photo, hist, cropping, setCropping, setAspect, tool, setTool, onAddObject }: DevelopPanelProps) {
  const [channel, setChannel] = useState<CurveChannel>("rgb");
  const [mode, setMode] = useState<MixerMode>("s");
  const s = photo.edits;
  const apply = (c: Change) => edit(photo.id, c.patch, c.label);
  const frame = photo.frame;
  const sensor = photo.rawMode === "sensor" || photo.rawMode === "sensor-generic";
  const list = mixerList(s, mode);

  return (
    <div>
      <HistogramView data={hist} />

      <Section
        title="Crop and rotate"
        open={cropping}
        right={
          <button
            type="button"
            className={"btn btn-sm " + (cropping ? "btn-accent" : "")}
            title="Crop tool (R)"
            onClick={() => setCropping(!cropping)}
          >
            {cropping ? "Done" : "Crop"}
          </button>
        }
      >
        <div className="mb-2 flex flex-wrap gap-1">
          {ASPECT_PRESETS.map((p) => (
            <button
              key={p.name}
              type="button"
              className="btn btn-sm px-2"
              onClick={() => {
                setCropping(true);
                const chosen = choosePreset(p.name, photo);
                setAspect(chosen.aspect);
                if (chosen.change) apply(chosen.change);
              }}
            >
              {p.name}
            </button>
          ))}
        </div>
        <Slider label="Straighten" value={s.angle} min={-45} max={45} step={0.1} onChange={(v) => apply({ patch: { angle: v }, label: "Straighten" })} />
        <div className="mt-2 flex flex-wrap gap-1">
          <button type="button" className="btn btn-sm" onClick={() => apply(rotate(s, -1))}>
            ↺ Left
          </button>
          <button type="button" className="btn btn-sm" onClick={() => apply(rotate(s, 1))}>
            ↻ Right
          </button>
          <button type="button" className={"btn btn-sm " + (s.flipH ? "text-accent" : "")} onClick={() => apply(flip(s, "h"))}>
            ⇋ Flip H
          </button>
          <button type="button" className={"btn btn-sm " + (s.flipV ? "text-accent" : "")} onClick={() => apply(flip(s, "v"))}>
            ⇅ Flip V
          </button>
          <button
            type="button"
            className="btn btn-sm"
            onClick={() => {
              setAspect(null);
              apply(resetCrop());
            }}
          >
            Reset
          </button>
          {frame ? (
            <button
              type="button"
              className="btn btn-sm"
              title="Use every pixel the sensor recorded, including the part the camera left out of its own picture."
              onClick={() => {
                setAspect(null);
                setCropping(true);
                apply(fullSensor(frame, s));
              }}
            >
              Full sensor
            </button>
          ) : null}
        </div>
        {frame ? <p className="mt-2 text-[11px] text-zinc-500">{FRAME_NOTE}</p> : null}
      </Section>

      {HAS_SUBJECT ? <BackgroundPanel photo={photo} tool={tool} setTool={setTool} /> : null}

      {HAS_SUBJECT ? <ObjectsPanel photo={photo} tool={tool} setTool={setTool} onAdd={onAddObject} /> : null}

      <MasksPanel photo={photo} tool={tool} setTool={setTool} />

      {sensor ? (
        <Section title="RAW profile">
          <select
            aria-label="RAW profile"
            className="w-full rounded-md border border-white/10 bg-ink-900 px-2 py-1 text-xs"
            value={s.profile}
            onChange={(e) => apply({ patch: { profile: e.currentTarget.value as DevelopSettings["profile"] }, label: "RAW profile" })}
          >
            <option value="camera">Camera look (contrast and brightness like the camera's JPEG)</option>
            <option value="linear">Linear (flat sensor data, for grading from scratch)</option>
          </select>
          {photo.hasLens ? (
            <label
              className="mt-2 flex items-center gap-2 text-xs"
              title="Uses the distortion the camera measured for this shot and stored in the file, the same data it uses for its own JPEGs."
            >
              <input type="checkbox" checked={s.lens} onChange={(e) => apply(lensChange(e.currentTarget.checked))} />
              <span>
                {"Correct lens distortion "}
                <span className="text-zinc-500">(from the camera's data in this file)</span>
              </span>
            </label>
          ) : null}
        </Section>
      ) : null}

      <SliderSection title="White balance" s={s} apply={apply} />
      <SliderSection title="Light" s={s} apply={apply} />

      <Section
        title="Tone curve"
        open={false}
        right={
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => apply(resetCurve())}>
            Reset
          </button>
        }
      >
        <div className="mb-2 flex gap-1">
          {CHANNELS.map(([c, name]) => (
            <button key={c} type="button" className={choiceClass(channel === c)} onClick={() => setChannel(c)}>
              {name}
            </button>
          ))}
        </div>
        <CurveEditor points={s.curve[channel]} channel={channel} onChange={(pts) => apply(curveChange(channel, pts))} />
        <p className="mt-1 text-[11px] text-zinc-500">Click to add a point, drag to shape, double-click a point to remove it.</p>
      </Section>

      <SliderSection title="Presence" s={s} apply={apply} />

      <Section
        title={s.bw ? "Black and white mixer" : "Colour mixer"}
        open={false}
        right={
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => apply(resetMixer())}>
            Reset
          </button>
        }
      >
        {!s.bw ? (
          <div className="mb-2 flex gap-1">
            {MODES.map(([m, name]) => (
              <button key={m} type="button" className={choiceClass(mode === m)} onClick={() => setMode(m)}>
                {name}
              </button>
            ))}
          </div>
        ) : null}
        {BAND_NAMES.map((band, i) => (
          <div key={band} className="flex items-center gap-2">
            <span className="inline-block h-3 w-3 shrink-0 rounded-full" style={{ background: BAND_COLOURS[i] }} />
            <div className="flex-1">
              <Slider label={band} value={s.hsl[list][i]} onChange={(v) => apply(mixerChange(s.hsl, list, i, band, v))} />
            </div>
          </div>
        ))}
      </Section>

      <Section
        title="Colour grading"
        open={false}
        right={
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => apply(resetGrading())}>
            Reset
          </button>
        }
      >
        {GRADE_RANGES.map(({ key, name }) => (
          <div key={key} className="mb-2 rounded-md border border-white/10 p-2">
            <div className="flex items-center justify-between text-xs">
              <span>{name}</span>
              <span className="inline-block h-3 w-3 rounded-full" style={{ background: gradeSwatch(s.grade[key]) }} />
            </div>
            <Slider
              label="Hue"
              value={s.grade[key].h}
              min={0}
              max={360}
              def={DEFAULT_HUE[key]}
              onChange={(v) => apply(gradeChange(s.grade, key, name, "h", v))}
            />
            <Slider
              label="Strength"
              value={s.grade[key].s}
              min={0}
              max={100}
              onChange={(v) => apply(gradeChange(s.grade, key, name, "s", v))}
            />
          </div>
        ))}
        <Slider
          label="Balance"
          value={s.grade.balance}
          onChange={(v) => apply({ patch: { grade: { balance: v } }, label: "Grading balance" })}
        />
      </Section>

      <SliderSection title="Detail" s={s} apply={apply} />
      <SliderSection title="Effects" s={s} apply={apply} />
    </div>
  );
}
