// Tap mode, "Start over" and "let me choose" for a cut-out being corrected.

import type { PromptSet } from "../develop";
import type { ToolState } from "../tools";
import { waitingForFirstTap } from "./taps";

export interface SubjectTapControlsProps {
  tool: ToolState;
  setTool: (tool: ToolState) => void;
  q: PromptSet;
  onReset: () => void;
  onManual: () => void;
}

const mode = (on: boolean) => "btn btn-sm " + (on ? "border-accent text-accent" : "");

export function SubjectTapControls({ tool, setTool, q, onReset, onManual }: SubjectTapControlsProps) {
  const waiting = waitingForFirstTap(q);
  return (
    <div className="space-y-1.5">
      <div className="flex gap-1">
        <button
          type="button"
          className={mode(!tool.erase)}
          aria-pressed={!tool.erase}
          title="Tap something that should be part of the subject"
          onClick={() => setTool({ ...tool, erase: false })}
        >
          ＋ Keep
        </button>
        <button
          type="button"
          className={mode(tool.erase)}
          aria-pressed={tool.erase}
          title="Tap something that should not be part of the subject"
          onClick={() => setTool({ ...tool, erase: true })}
        >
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
