// The controls of a subject part: tap mode, start over and choose by hand.

import type { ToolState } from "../tools";
import type { PromptSet } from "./types";

export interface SubjectPartControlsProps {
  tool: ToolState;
  setTool: (t: ToolState) => void;
  q: PromptSet;
  onReset: () => void;
  onManual: () => void;
}

export function SubjectPartControls({ tool, setTool, q, onReset, onManual }: SubjectPartControlsProps) {
  const waiting = !q.auto && (Array.isArray(q.points) ? q.points.length : 0) < 3;
  const chosen = (on: boolean) => "btn btn-sm " + (on ? "border-accent text-accent" : "");
  return (
    <div className="space-y-1 rounded border border-white/10 p-2">
      <div className="flex gap-1">
        <button type="button" className={chosen(!tool.erase)} title="Tap something that should be part of the subject" onClick={() => setTool({ ...tool, erase: false })}>
          ＋ Keep
        </button>
        <button type="button" className={chosen(tool.erase)} title="Tap something that should not be part of the subject" onClick={() => setTool({ ...tool, erase: true })}>
          － Remove
        </button>
        <button type="button" className="btn btn-sm" title="Forget the taps and find the subject afresh" disabled={q.auto} onClick={onReset}>
          Start over
        </button>
      </div>
      <button
        type="button"
        className="btn btn-sm w-full"
        title="Forget the automatic choice; your next tap says what the subject is"
        disabled={waiting}
        onClick={onManual}
      >
        It chose the wrong thing: let me choose
      </button>
      <p className="text-[11px] text-zinc-400">
        {waiting
          ? "Tap your subject on the photo."
          : "Tap the photo where the cut-out is wrong: on something it missed (Keep) or something it took by mistake (Remove). Shift-tap does the opposite."}
      </p>
    </div>
  );
}
