export interface StarsProps {
  value: number;
  onChange?: (v: number) => void;
  size?: number;
}

/** The rating a click on star n gives: n, or 0 when n is already the rating. */
export function starClick(value: number, n: number): number {
  return n === value ? 0 : n;
}

export function Stars({ value, onChange, size = 13 }: StarsProps) {
  const editable = onChange !== undefined;
  return (
    <span
      className="inline-flex items-center leading-none"
      style={{ fontSize: size }}
      role={editable ? "radiogroup" : "img"}
      aria-label={"Rating " + value + " of 5"}
    >
      {[1, 2, 3, 4, 5].map((n) => {
        const on = n <= value;
        const colour = on ? "text-accent" : "text-zinc-600";
        if (!editable) {
          return (
            <span key={n} className={colour} aria-hidden="true">
              ★
            </span>
          );
        }
        return (
          <button
            key={n}
            type="button"
            role="radio"
            aria-checked={n === value}
            aria-label={n + (n === 1 ? " star" : " stars")}
            className={colour + " px-px hover:text-accent-soft"}
            onClick={(e) => {
              e.stopPropagation();
              onChange(starClick(value, n));
            }}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            ★
          </button>
        );
      })}
    </span>
  );
}
