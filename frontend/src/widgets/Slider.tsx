import type { CSSProperties } from "react";

export interface SliderProps {
  label: string;
  value: number;
  onChange: (v: number) => void;
  min?: number;
  max?: number;
  step?: number;
  def?: number;
  track?: string;
}

/** The value as a slider shows it: two decimals for fine steps, "+" on the positive side of a bipolar scale. */
export function sliderText(value: number, min: number, step: number): string {
  const text = step < 1 ? value.toFixed(2) : String(Math.round(value));
  return value > 0 && min < 0 ? "+" + text : text;
}

export function Slider({ label, value, onChange, min = -100, max = 100, step = 1, def = 0, track }: SliderProps) {
  const changed = value !== def;
  const reset = () => onChange(def);
  // A scale is drawn a little taller than the plain track so its colours read.
  const style: CSSProperties | undefined = track ? { background: track, borderRadius: 4, height: 8 } : undefined;
  return (
    <div className="py-1">
      <div className="flex items-center justify-between text-[11px]">
        <span className={changed ? "text-zinc-100" : "text-zinc-400"} title="Double-click to reset" onDoubleClick={reset}>
          {label}
        </span>
        <span className={"tabular-nums " + (changed ? "text-accent" : "text-zinc-500")}>{sliderText(value, min, step)}</span>
      </div>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        style={style}
        data-track={track ? "" : undefined}
        onChange={(e) => onChange(Number(e.currentTarget.value))}
        onDoubleClick={reset}
      />
    </div>
  );
}
