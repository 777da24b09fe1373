import { useEffect, useRef } from "react";
import type { ReactNode } from "react";
import { ErrorBoundary } from "./ErrorBoundary";

export interface ModalProps {
  title: string;
  onClose: () => void;
  footer?: ReactNode;
  children?: ReactNode;
}

/**
 * Whether a dialog covers the page: one of these modals, the About box, or any
 * other element marked modal. Shortcuts stay idle while one does.
 */
export function dialogOpen(doc: Pick<Document, "querySelector"> = document): boolean {
  return doc.querySelector('[aria-modal="true"]') !== null;
}

/** The dialog drawn on top: the last modal element of the page. */
function topDialog(): Element | null {
  const all = document.querySelectorAll('[aria-modal="true"]');
  return all.length > 0 ? all[all.length - 1] : null;
}

export function Modal({ title, onClose, footer, children }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // Escape closes only the dialog on top, so one press never closes two.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && topDialog() === dialog.current) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-4"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-full w-full max-w-lg flex-col rounded-xl border border-white/10 bg-ink-800 shadow-2xl"
      >
        <div className="flex items-center justify-between border-b border-white/10 px-4 py-3">
          <h2 className="text-base font-semibold text-zinc-100">{title}</h2>
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="scroll min-h-0 flex-1 px-4 py-3 text-sm text-zinc-300">
          <ErrorBoundary area="This dialog">{children}</ErrorBoundary>
        </div>
        {footer ? <div className="flex justify-end gap-2 border-t border-white/10 px-4 py-3">{footer}</div> : null}
      </div>
    </div>
  );
}
