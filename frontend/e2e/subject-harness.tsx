// A page with only the tap overlay over a stand-in photo area, for the overlay's browser test.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { defaultSettings } from "../src/develop/settings";
import type { PromptSet } from "../src/develop";
import * as store from "../src/store";
import { testPhoto } from "../src/testing/photos";
import { TapOverlay, runQueued } from "../src/subject";

const params = new URLSearchParams(location.search);
const settings = defaultSettings();
// A crop reaching past the camera frame on the left shows sensor outside the picture.
if (params.has("wide")) settings.crop = { x: -0.25, y: 0, w: 1.25, h: 1 };
const photo = testPhoto("p1", { path: "/photos/a.jpg", name: "a.jpg", width: 3000, height: 2000, edits: settings });
store.addPhotos([photo]);

const seen = { beneath: [] as string[], changes: [] as PromptSet[] };
// Whether a tap's prompts are being worked out.
const taps = { working: false };
(window as unknown as Record<string, unknown>).__overlay = { seen, taps, store, runQueued };

function Harness() {
  const [q, setQ] = useState<PromptSet>({ auto: false, points: [] });
  const [remove, setRemove] = useState(false);
  const [busy, setBusy] = useState(false);
  (window as unknown as Record<string, unknown>).__controls = { setRemove, setBusy, setQ };
  return (
    <div
      data-testid="view"
      style={{ position: "relative", width: 400, height: 300, background: "#222" }}
      onPointerDown={(e) => seen.beneath.push(`down ${e.button}${e.altKey ? " alt" : ""}`)}
      onDoubleClick={() => seen.beneath.push("dblclick")}
    >
      <TapOverlay
        photo={photo}
        settings={settings}
        frame={{ x: 50, y: 50, w: 300, h: 200 }}
        q={q}
        remove={remove}
        busy={busy}
        onChange={(next) => {
          seen.changes.push(next);
          setQ(next);
        }}
        onWorking={(working) => (taps.working = working)}
      />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
