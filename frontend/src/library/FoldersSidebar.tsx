import { useMemo } from "react";
import { emptyFilter, isEdited, setFilter, useStore } from "../store";
import { Section } from "../widgets";
import { folderName } from "./format";

function Row({ label, count, active, title, onClick }: { label: string; count: number; active?: boolean; title?: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      className={
        "flex w-full items-center justify-between rounded-md px-2 py-1 text-left text-sm hover:bg-white/5 " +
        (active ? "bg-white/8 text-accent" : "text-zinc-300")
      }
    >
      <span className="truncate">{label}</span>
      <span className="ml-2 text-[11px] tabular-nums text-zinc-500">{count}</span>
    </button>
  );
}

export function FoldersSidebar() {
  const photos = useStore((s) => s.photos);
  const folder = useStore((s) => s.filter.folder);
  const folders = useMemo(() => {
    const counts = new Map<string, number>();
    for (const p of photos) if (p.folder !== undefined) counts.set(p.folder, (counts.get(p.folder) ?? 0) + 1);
    return [...counts.entries()].sort((a, b) => a[0].localeCompare(b[0]));
  }, [photos]);
  const picks = photos.filter((p) => p.flag === 1).length;
  const starred = photos.filter((p) => p.rating >= 4).length;
  const edited = photos.filter(isEdited).length;
  const replace = (patch: Parameters<typeof setFilter>[0]) => setFilter({ ...emptyFilter(), ...patch });
  return (
    <div>
      <Section title="Catalog">
        <Row label="All photographs" count={photos.length} active={folder === null} onClick={() => setFilter({ folder: null })} />
        <Row label="Picks" count={picks} onClick={() => replace({ flag: "picks" })} />
        <Row label="4 stars and up" count={starred} onClick={() => replace({ minRating: 4 })} />
        <Row label="Edited" count={edited} onClick={() => replace({ editedOnly: true })} />
      </Section>
      <Section title="Folders">
        {folders.length === 0 ? <p className="px-2 text-sm text-zinc-500">No folders yet.</p> : null}
        {folders.map(([path, count]) => (
          <Row
            key={path}
            label={folderName(path)}
            title={path}
            count={count}
            active={folder === path}
            onClick={() => setFilter({ folder: path })}
          />
        ))}
      </Section>
    </div>
  );
}
