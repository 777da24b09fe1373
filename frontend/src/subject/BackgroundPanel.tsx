// The "Background" section of the develop panel: remove the background, choose
// what replaces it, and switch the on-photo cut-out correction on and off.

import type { Backdrop, SettingsPatch } from "../develop";
import { edit, type Photo } from "../store";
import { BACKDROP_TOOL, type ToolState } from "../tools";
import { Section } from "../widgets";
import { editWhenFound } from "./findFirst";
import { SubjectTapControls } from "./SubjectTapControls";
import { BACKDROP_FILLS, fillChosen, fillLabel, toggleBackdropTool } from "./taps";

export interface BackgroundPanelProps {
  photo: Photo;
  tool: ToolState;
  setTool: (tool: ToolState) => void;
}

function editBackdrop(photo: Photo, patch: Partial<Backdrop>, label: string): void {
  const change: SettingsPatch = { backdrop: patch };
  edit(photo.id, change, label);
}

const chosenFill = (on: boolean) => "btn btn-sm " + (on ? "border-accent/60 text-accent" : "");

export function BackgroundPanel({ photo, tool, setTool }: BackgroundPanelProps) {
  const b = photo.edits.backdrop;
  if (!b.on) {
    return (
      <Section title="Background">
        <button type="button" className="btn btn-accent w-full" onClick={() => void editWhenFound(photo, { backdrop: { on: true } }, "Remove background")}>
          Remove background
        </button>
        <p className="mt-2 text-[11px] text-zinc-400">
          Finds the main subject and takes away everything else. It runs on this device; the photo is not sent anywhere.
        </p>
      </Section>
    );
  }
  const fixing = tool.id === BACKDROP_TOOL;
  const fixButton = (
    <button type="button" className={fixing ? "btn btn-sm btn-accent" : "btn btn-sm"} onClick={() => setTool(toggleBackdropTool(tool))}>
      {fixing ? "Done" : "Fix cut-out"}
    </button>
  );
  return (
    <Section title="Background" open right={fixButton}>
      <div className="space-y-2">
        <p className="text-[11px] text-zinc-400">Replace it with</p>
        <div className="flex flex-wrap items-center gap-1">
          {BACKDROP_FILLS.map((f) => (
            <button
              key={f.text}
              type="button"
              className={chosenFill(fillChosen(b, f))}
              aria-pressed={fillChosen(b, f)}
              onClick={() => editBackdrop(photo, f.patch, fillLabel(f))}
            >
              {f.text}
            </button>
          ))}
          <label className="btn btn-sm cursor-pointer gap-1" title="Any other colour">
            Colour
            <input
              type="color"
              aria-label="Background colour"
              className="h-4 w-6 cursor-pointer border-0 bg-transparent p-0"
              value={b.colour}
              onChange={(e) => editBackdrop(photo, { fill: "colour", colour: e.target.value }, "Background colour")}
            />
          </label>
        </div>
        {b.fill === "transparent" ? (
          <p className="text-[11px] text-zinc-400">
            The checkerboard means see-through. Export as PNG or WebP to keep it that way; JPEG and TIFF cannot be see-through and get white.
          </p>
        ) : null}
        {fixing ? (
          <div className="rounded border border-white/10 p-2">
            <SubjectTapControls
              tool={tool}
              setTool={setTool}
              q={b}
              onReset={() => void editWhenFound(photo, { backdrop: { auto: true, points: [] } }, "Find the subject afresh")}
              onManual={() => {
                editBackdrop(photo, { auto: false, points: [] }, "Choose the subject by hand");
                setTool({ ...tool, erase: false });
              }}
            />
          </div>
        ) : null}
        <button
          type="button"
          className="btn btn-sm"
          onClick={() => {
            editBackdrop(photo, { on: false }, "Put the background back");
            if (fixing) setTool({ ...tool, id: null });
          }}
        >
          Put the background back
        </button>
      </div>
    </Section>
  );
}
