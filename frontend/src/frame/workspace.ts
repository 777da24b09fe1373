import { useCallback, useEffect, useRef, useState } from "react";
import { clearTool, newToolState } from "../tools";
import type { SetTool, ToolState } from "../tools";
import type { HistogramData } from "../develop";

/** The develop workspace's shared state, held by the frame and handed to the view and the panel. */
export interface Workspace {
  cropping: boolean;
  setCropping: (on: boolean) => void;
  aspect: number | null;
  setAspect: (a: number | null) => void;
  tool: ToolState;
  setTool: SetTool;
  before: boolean;
  setBefore: (on: boolean) => void;
  hist: HistogramData | null;
  setHist: (h: HistogramData | null) => void;
}

/** Workspace state that lets go of cropping, before/after and the on-photo tool whenever the photo or module changes. */
export function useWorkspace(activeId: string | null, module: string): Workspace {
  const [cropping, setCroppingState] = useState(false);
  const [aspect, setAspect] = useState<number | null>(null);
  const [tool, setToolState] = useState<ToolState>(newToolState);
  // The tool as last set, ahead of the render that shows it: a change worked
  // out from the current tool starts from here.
  const toolNow = useRef(tool);
  const putTool = useCallback((t: ToolState) => {
    toolNow.current = t;
    setToolState(t);
  }, []);
  const [before, setBefore] = useState(false);
  const [hist, setHist] = useState<HistogramData | null>(null);

  // Choosing an on-photo tool ends cropping; starting to crop lets go of the tool.
  const setTool = useCallback<SetTool>((change) => {
    const t = typeof change === "function" ? change(toolNow.current) : change;
    putTool(t);
    if (t.id !== null) setCroppingState(false);
  }, []);
  const setCropping = useCallback((on: boolean) => {
    setCroppingState(on);
    if (on) putTool(clearTool(toolNow.current));
  }, []);

  useEffect(() => {
    setCroppingState(false);
    setBefore(false);
    putTool(clearTool(toolNow.current));
  }, [activeId, module]);

  return { cropping, setCropping, aspect, setAspect, tool, setTool, before, setBefore, hist, setHist };
}
