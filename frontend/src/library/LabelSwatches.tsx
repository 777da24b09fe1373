import { LABELS, LABEL_COLOURS } from "../store";

export interface LabelSwatchesProps {
  /** The label shown as chosen. */
  value: string;
  onPick: (label: string) => void;
  /** Tailwind size classes of one swatch. */
  size: string;
  className: string;
}

/** The five colour labels as round buttons, the chosen one ringed. */
export function LabelSwatches({ value, onPick, size, className }: LabelSwatchesProps) {
  return (
    <span className={className}>
      {LABELS.map((l) => (
        <button
          key={l}
          type="button"
          title={"Label: " + l}
          aria-label={"Label: " + l}
          aria-pressed={value === l}
          className={size + " rounded-full " + (value === l ? "ring-2 ring-white" : "")}
          style={{ background: LABEL_COLOURS[l] }}
          onClick={() => onPick(l)}
        />
      ))}
    </span>
  );
}
