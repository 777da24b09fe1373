// The lasting message about how the catalog was opened. It names where the
// damaged files were kept, so it stays until the person dismisses it.

import { dismissNotice, useStore } from "../store";

export function CatalogNotice() {
  const text = useStore((s) => s.notice);
  if (text === null) return null;
  return (
    <div role="status" className="flex items-center gap-3 border-b border-amber-400/40 bg-amber-950/70 px-4 py-2 text-sm text-amber-50">
      <p className="min-w-0 flex-1 [overflow-wrap:anywhere]">{text}</p>
      <button type="button" className="btn shrink-0" onClick={dismissNotice}>
        Dismiss
      </button>
    </div>
  );
}
