// A page with the objects panel beside a stand-in view carrying the placement
// handles, over a live store, for the objects' browser tests.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { newObject } from "../src/develop/settings";
import { ObjectHandles } from "../src/view/ObjectHandles";
import { ObjectsPanel } from "../src/panel/ObjectsPanel";
import * as store from "../src/store";
import { testPhoto } from "../src/testing/photos";
import { newToolState } from "../src/tools";
import type { ToolState } from "../src/tools";

const objects = [newObject("/src/bird.jpg", "Bird", 0.3, 0.5), newObject("/src/post.jpg", "Post", 0.7, 0.5)];
store.addPhotos([testPhoto("p1", { path: "/photos/a.jpg", name: "a.jpg", width: 3000, height: 2000 }, { objects })]);

const frame = { x: 20, y: 20, w: 600, h: 400 };
const seen = { viewPresses: 0, adds: 0 };

function Harness() {
  const p = store.useStore((s) => s.photos.find((x) => x.id === "p1")!);
  const [tool, setTool] = useState<ToolState>(newToolState());
  (window as unknown as Record<string, unknown>).__objects = { store, tool, seen };
  return (
    <div style={{ display: "flex" }}>
      <div data-testid="view" style={{ position: "relative", width: 640, height: 440, background: "#333" }} onPointerDown={() => seen.viewPresses++}>
        <ObjectHandles photo={p} settings={p.edits} frame={frame} tool={tool} setTool={setTool} />
      </div>
      <div className="panel scroll" style={{ width: 320, height: "100vh", overflow: "auto" }}>
        <ObjectsPanel photo={p} tool={tool} setTool={setTool} onAdd={() => seen.adds++} />
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
