// A page with the frame's keyboard over a live store: a search field, a slider,
// the shortcuts dialog and the develop workspace state, for the keys' browser tests.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { showAbout } from "../src/frame/about";
import { useWorkspace } from "../src/frame/workspace";
import { KeysDialog, useShortcuts } from "../src/keys";
import type { KeyDialog } from "../src/keys";
import * as store from "../src/store";
import { testPhoto } from "../src/testing/photos";
import { Modal } from "../src/widgets/Modal";

const photo = (id: string) => testPhoto(id, { path: "/photos/" + id + ".jpg", folder: "/photos" });
store.addPhotos([photo("a"), photo("b"), photo("c")]);

function Harness() {
  const module = store.useStore((s) => s.module);
  const activeId = store.useStore((s) => s.activeId);
  const [dialog, setDialog] = useState<KeyDialog | "keys" | null>(null);
  const [slider, setSlider] = useState(50);
  // A dialog a component opens on its own, as the objects panel opens the cut-out dialog.
  const [own, setOwn] = useState(false);
  const ws = useWorkspace(activeId, module);
  useShortcuts({ dialog, openDialog: setDialog, workspace: ws });
  (window as unknown as Record<string, unknown>).__keys = { store, dialog, cropping: ws.cropping, before: ws.before, tool: ws.tool, setTool: ws.setTool };
  return (
    <div className="p-4">
      <input type="search" aria-label="Search" />
      <input type="range" aria-label="Exposure" min={0} max={100} value={slider} onChange={(e) => setSlider(Number(e.currentTarget.value))} />
      <button type="button" onClick={() => ws.setCropping(true)}>
        Crop
      </button>
      <button type="button" aria-label="Keyboard shortcuts" onClick={() => setDialog("keys")}>
        ?
      </button>
      <button type="button" onClick={() => setOwn(true)}>
        Fix cut-out
      </button>
      <button type="button" onClick={() => void showAbout({ app: "Quillmere", version: "1" })}>
        About
      </button>
      {own ? (
        <Modal title="Cut-out" onClose={() => setOwn(false)}>
          <p>Tap the photo</p>
        </Modal>
      ) : null}
      <p>{"module " + module + ", dialog " + (dialog ?? "none")}</p>
      {dialog === "keys" ? <KeysDialog onClose={() => setDialog(null)} /> : null}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
