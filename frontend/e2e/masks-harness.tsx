// A page with the masks panel beside a stand-in view carrying the mask handles, over a live store.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { MaskHandles } from "../src/view/MaskHandles";
import { MasksPanel } from "../src/panel/MasksPanel";
import type { Mask } from "../src/develop";
import * as store from "../src/store";
import { testPhoto } from "../src/testing/photos";
import { newToolState } from "../src/tools";
import type { ToolState } from "../src/tools";

store.addPhotos([testPhoto("p1", { path: "/photos/a.jpg", name: "a.jpg", width: 3000, height: 2000 })]);

const frame = { x: 20, y: 20, w: 600, h: 400 };
const seen = { lives: [] as (Mask[] | null)[], picks: [] as [number, number][], viewPresses: 0 };

function Harness() {
  const p = store.useStore((s) => s.photos.find((x) => x.id === "p1")!);
  const [tool, setTool] = useState<ToolState>(newToolState());
  const [live, setLive] = useState<Mask[] | null>(null);
  const settings = live ? { ...p.edits, masks: live } : p.edits;
  (window as unknown as Record<string, unknown>).__masks = { store, tool, setTool, seen, frame };
  return (
    <div style={{ display: "flex" }}>
      <div
        data-testid="view"
        style={{ position: "relative", width: 640, height: 440, background: "#333" }}
        onPointerDown={() => seen.viewPresses++}
      >
        <MaskHandles
          photo={p}
          settings={settings}
          frame={frame}
          tool={tool}
          setTool={setTool}
          busy={false}
          onLive={(m) => {
            seen.lives.push(m);
            setLive(m);
          }}
          onPick={(x, y) => seen.picks.push([x, y])}
        />
      </div>
      <div className="panel scroll" style={{ width: 320, height: "100vh", overflow: "auto" }}>
        <MasksPanel photo={p} tool={tool} setTool={setTool} />
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
