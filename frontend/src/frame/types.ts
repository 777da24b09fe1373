/** Per-channel counts of the developed picture, 256 bins each. */
export interface HistogramData {
  r: number[];
  g: number[];
  b: number[];
  l: number[];
}
