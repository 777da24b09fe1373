/** The on-photo tool of the develop workspace and the brush settings; never saved. */
export interface ToolState {
  /** null: no tool; a mask id; BACKDROP_TOOL; or OBJECT_TOOL followed by an object id. */
  id: string | null;
  part: number;
  size: number;
  feather: number;
  flow: number;
  erase: boolean;
  show: boolean;
  pick: boolean;
}

/**
 * The frame's tool setter: a new state, or a change worked out from the state
 * as it is when the change is made (work that lands late must not bring back
 * the tool as it was when the work started).
 */
export type SetTool = (change: ToolState | ((current: ToolState) => ToolState)) => void;

export const BACKDROP_TOOL = "@backdrop";
export const OBJECT_TOOL = "@object:";

export function newToolState(): ToolState {
  return { id: null, part: 0, size: 0.06, feather: 0.6, flow: 1, erase: false, show: true, pick: false };
}

/** The tool with no on-photo selection, keeping the brush settings and the tint choice. */
export function clearTool(tool: ToolState): ToolState {
  return tool.id === null && !tool.pick ? tool : { ...tool, id: null, pick: false };
}

/** The selected part index, held to the selected mask's last part. */
export function partIndex(tool: ToolState, partCount: number): number {
  return Math.max(0, Math.min(tool.part, partCount - 1));
}
