import { Modal } from "../widgets";
import { SHORTCUT_ROWS } from "./shortcuts";

/** The "Keyboard shortcuts" dialog: every key of the frame and the workspace, with what it does. */
export function KeysDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal title="Keyboard shortcuts" onClose={onClose}>
      <dl className="grid grid-cols-[auto_1fr] items-baseline gap-x-4 gap-y-1.5">
        {SHORTCUT_ROWS.map(([keys, what]) => (
          <div key={keys} className="contents">
            <dt className="font-mono text-xs whitespace-nowrap text-accent">{keys}</dt>
            <dd className="m-0 text-zinc-300">{what}</dd>
          </div>
        ))}
      </dl>
    </Modal>
  );
}
