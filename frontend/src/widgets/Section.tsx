import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { ErrorBoundary } from "./ErrorBoundary";

export interface SectionProps {
  title: string;
  open?: boolean;
  right?: ReactNode;
  children?: ReactNode;
}

export function Section({ title, open, right, children }: SectionProps) {
  const [isOpen, setOpen] = useState(open !== false);
  useEffect(() => {
    if (open === true) setOpen(true);
  }, [open]);
  return (
    <div className="border-b border-white/10">
      <div className="flex items-center">
        <button
          type="button"
          className="flex flex-1 items-center gap-2 px-3 py-2 text-left"
          aria-expanded={isOpen}
          onClick={() => setOpen(!isOpen)}
        >
          <span className={"inline-block text-zinc-500 transition-transform " + (isOpen ? "rotate-90" : "")}>›</span>
          <span className="label">{title}</span>
        </button>
        {right ? <div className="pr-2">{right}</div> : null}
      </div>
      {isOpen ? (
        <div className="px-3 pb-3">
          <ErrorBoundary area={title}>{children}</ErrorBoundary>
        </div>
      ) : null}
    </div>
  );
}
