import { useState } from "react";
import { addKeyword, photoById, setFlag, setKeywords, setLabel, setRating, targets, useStore } from "../store";
import { LabelSwatches } from "./LabelSwatches";
import { LazyThumb } from "./LazyThumb";
import { Section, Stars } from "../widgets";
import { detailRows } from "./format";

export function DetailsPanel() {
  const photo = useStore((s) => photoById(s.activeId));
  const selectedCount = useStore((s) => s.selected.length);
  const [word, setWord] = useState("");
  if (!photo) return <p className="p-4 text-sm text-zinc-500">Select a photo to see its details.</p>;
  const many = selectedCount > 1;
  const submit = () => {
    if (word.trim() === "") return;
    addKeyword(targets(), word);
    setWord("");
  };
  const pressed = (on: boolean, colour: string) => (on ? colour : "");
  return (
    <div>
      <LazyThumb photo={photo} className="aspect-[3/2] w-full bg-black/20" />
      <Section title={many ? "Rate " + selectedCount + " photos" : "Rating"}>
        <Stars size={20} value={photo.rating} onChange={(v) => setRating(targets(), v)} />
        <div className="mt-2 flex gap-2">
          <button
            type="button"
            title="Pick (P)"
            aria-pressed={photo.flag === 1}
            className={"btn btn-sm " + pressed(photo.flag === 1, "!border-[#10B981]/60 !text-[#6EE7B7]")}
            onClick={() => setFlag(targets(), photo.flag === 1 ? 0 : 1)}
          >
            ⚑ Pick
          </button>
          <button
            type="button"
            title="Reject (X)"
            aria-pressed={photo.flag === -1}
            className={"btn btn-sm " + pressed(photo.flag === -1, "!border-[#EF4444]/60 !text-error")}
            onClick={() => setFlag(targets(), photo.flag === -1 ? 0 : -1)}
          >
            ✕ Reject
          </button>
        </div>
        <LabelSwatches value={photo.label} onPick={(l) => setLabel(targets(), l)} size="h-5 w-5" className="mt-2 flex gap-2" />
      </Section>
      <Section title="Keywords">
        <div className="flex flex-wrap gap-1">
          {photo.keywords.length === 0 ? <span className="text-sm text-zinc-500">None yet.</span> : null}
          {photo.keywords.map((k) => (
            <span key={k} className="flex items-center gap-1 rounded-full bg-white/10 px-2 py-0.5 text-[11px] text-zinc-300">
              {k}
              <button
                type="button"
                aria-label={"Remove " + k}
                className="text-zinc-500 hover:text-zinc-100"
                onClick={() => setKeywords([photo.id], photo.keywords.filter((x) => x !== k))}
              >
                ×
              </button>
            </span>
          ))}
        </div>
        <form
          className="mt-2 flex gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <input
            type="text"
            className="min-w-0 flex-1"
            placeholder={many ? "Add to " + selectedCount + " photos" : "Add a keyword"}
            value={word}
            onChange={(e) => setWord(e.currentTarget.value)}
          />
          <button type="submit" className="btn btn-sm" disabled={word.trim() === ""}>
            Add
          </button>
        </form>
      </Section>
      <Section title="Details">
        <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-3 gap-y-1 text-[11px]">
          {detailRows(photo).map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-zinc-500">{label}</dt>
              <dd className="select-text break-all text-zinc-300">{value}</dd>
            </div>
          ))}
        </dl>
      </Section>
    </div>
  );
}
