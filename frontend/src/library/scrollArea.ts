import { useCallback, useEffect, useRef, useState } from "react";

/**
 * A scrolling area's measurements as a view's state: `read` takes them from
 * the area when it appears, scrolls (`measure`, for its scroll handler) or
 * changes size; an equal reading (`same`) keeps the state as it was. Give
 * `attach` as the area's ref; `appears` changes whenever the area may have
 * come or gone. `read` and `same` are taken once.
 */
export function useScrollArea<T>(read: (el: HTMLDivElement) => T, same: (a: T, b: T) => boolean, initial: T, appears: unknown = true) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState(initial);
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const next = read(el);
    setView((v) => (same(v, next) ? v : next));
  }, []);
  const attach = useCallback(
    (el: HTMLDivElement | null) => {
      scroller.current = el;
      if (el) measure();
    },
    [measure],
  );
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [measure, appears]);
  return { scroller, view, measure, attach };
}
