/** Per-channel counts of the developed picture, 256 bins each, as the renderer makes them. */
export type { HistogramData } from "../develop/renderer";
