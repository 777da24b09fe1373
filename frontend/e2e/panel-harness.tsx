// A page with only the develop panel over a live store, for the panel's browser tests.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { DevelopPanel } from "../src/panel";
import * as store from "../src/store";
import { testPhoto } from "../src/testing/photos";
import { newToolState } from "../src/tools";
import type { ToolState } from "../src/tools";

const params = new URLSearchParams(location.search);
const photo = testPhoto("p1", {
  path: "/photos/a.cr2",
  name: "a.cr2",
  width: 3000,
  height: 2000,
  rawMode: "sensor",
  hasLens: true,
  ...(params.has("frame") ? { frame: { x: 0.05, y: 0.1, w: 0.9, h: 0.8 } } : {}),
});
store.addPhotos([photo]);

const hist = (() => {
  const d = { r: new Uint32Array(256), g: new Uint32Array(256), b: new Uint32Array(256), l: new Uint32Array(256) };
  for (let i = 0; i < 256; i++) {
    d.r[i] = Math.round(400 * Math.exp(-((i - 90) ** 2) / 900));
    d.g[i] = Math.round(500 * Math.exp(-((i - 130) ** 2) / 1400));
    d.b[i] = Math.round(450 * Math.exp(-((i - 160) ** 2) / 1100));
    d.l[i] = Math.round((d.r[i] + d.g[i] + d.b[i]) / 3);
  }
  d.l[255] = 300;
  return d;
})();

function Harness() {
  const p = store.useStore((s) => s.photos.find((x) => x.id === "p1")!);
  const [cropping, setCropping] = useState(false);
  const [aspect, setAspect] = useState<number | null>(null);
  const [tool, setTool] = useState<ToolState>(newToolState());
  (window as unknown as Record<string, unknown>).__panel = { store, cropping, aspect };
  return (
    <div className="panel scroll" style={{ width: 320, height: "100vh", overflow: "auto" }}>
      <DevelopPanel
        photo={p}
        hist={hist}
        cropping={cropping}
        setCropping={setCropping}
        aspect={aspect}
        setAspect={setAspect}
        tool={tool}
        setTool={setTool}
        onAddObject={() => {}}
      />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
