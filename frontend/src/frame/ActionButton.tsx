// A button that runs an action record: its text, tooltip and on/off state come
// from the record, and a click runs the record as its key would.

import type { ReactNode } from "react";
import { canRun, tooltipOf } from "../keys";
import type { ActionFrame, ActionRecord, KeyContext } from "../keys";

export interface ActionButtonProps {
  action: ActionRecord<void, ActionFrame>;
  frame: ActionFrame;
  /** The state the record's can-run rule is judged against. */
  context: KeyContext;
  className?: string;
  /** The button's content, where it says more than the record's text or label. */
  children?: ReactNode;
}

export function ActionButton({ action, frame, context, className = "btn btn-sm", children }: ActionButtonProps) {
  return (
    <button type="button" className={className} title={tooltipOf(action)} disabled={!canRun(action, context)} onClick={() => action.perform(frame)}>
      {children ?? action.text ?? action.label}
    </button>
  );
}
