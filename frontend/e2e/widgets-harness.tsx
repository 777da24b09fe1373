// Shared widgets on one page, driven the way the app uses them: thumbnails in a
// scrolling box, dialogs stacked over each other, a section opened from
// outside, stars inside a clickable tile.
import { useCallback, useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/theme/index.css";
import { defaultSettings } from "../src/develop/settings";
import { LazyThumb } from "../src/library/LazyThumb";
import { Modal } from "../src/widgets/Modal";
import { Section } from "../src/widgets/Section";
import { Stars } from "../src/widgets/Stars";

const seen = { tileClicks: 0, ratings: [] as number[], closed: [] as string[] };
(window as unknown as Record<string, unknown>).__widgets = seen;

const photos = Array.from({ length: 30 }, (_, i) => ({ id: "t" + i, path: "/p/" + i + ".jpg", name: i + ".jpg", edits: defaultSettings() }));

function Harness() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  const [open, setOpen] = useState<boolean | undefined>(false);
  const [rating, setRating] = useState(2);
  // Steady close callbacks, as a frame's own close function is: the lower dialog's
  // key listener then stays put while the upper one closes.
  const closeFirst = useCallback(() => {
    seen.closed.push("First");
    setFirst(false);
  }, []);
  const closeSecond = useCallback(() => {
    seen.closed.push("Second");
    setSecond(false);
  }, []);
  return (
    <div style={{ display: "flex", gap: 16 }}>
      <div data-testid="thumbs" style={{ height: 400, width: 140, overflowY: "auto" }}>
        {photos.map((p) => (
          <div key={p.id} data-thumb={p.id} style={{ height: 100 }}>
            <LazyThumb photo={p} className="h-full w-full" />
          </div>
        ))}
      </div>
      <div style={{ width: 320 }}>
        <button type="button" onClick={() => setFirst(true)}>
          Open first
        </button>
        <button type="button" onClick={() => setOpen(true)}>
          Ask open
        </button>
        <button type="button" onClick={() => setOpen(false)}>
          Ask closed
        </button>
        <Section title="Light" open={open}>
          <p>Section body</p>
        </Section>
        <div data-testid="tile" style={{ padding: 8 }} onClick={() => seen.tileClicks++}>
          <Stars
            value={rating}
            onChange={(v) => {
              seen.ratings.push(v);
              setRating(v);
            }}
          />
        </div>
        {first ? (
          <Modal title="First" onClose={closeFirst}>
            <input aria-label="Name" />
            <button type="button" onClick={() => setSecond(true)}>
              Open second
            </button>
            {second ? (
              <Modal title="Second" onClose={closeSecond}>
                <p>On top</p>
              </Modal>
            ) : null}
          </Modal>
        ) : null}
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
