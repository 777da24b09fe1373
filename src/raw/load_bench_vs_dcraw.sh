#!/bin/sh
# Full-size --raw-dump of the generated 24-megapixel CR2 and RW2 files (and,
# given DNG_BENCH, the two DNG files) against LibRaw's dcraw_emu (-T -4) and
# dcraw (-T -4) on the same files, runs interleaved, medians of RUNS (default
# 5), with the peak memory of each.
# Usage: load_bench_vs_dcraw.sh QUILLMERE LOAD_BENCH [DNG_BENCH]
#   LOAD_BENCH is the load_bench program; it writes the files on first use.
#   DNG_BENCH is the dng_bench program; one decode run writes its files.
set -eu
exe=$1
bench=$2
runs=${RUNS:-5}
dir=${TMPDIR:-/tmp}/qm-raw-bench
"$bench" --benchmark_filter=BM_WriteBenchFiles >/dev/null
files="$dir/24mp.cr2 $dir/24mp.rw2"
if [ $# -ge 3 ]; then
  "$3" --benchmark_filter=BM_decode_dng >/dev/null
  files="$files ${TMPDIR:-/tmp}/qm-bench-ljpeg.dng ${TMPDIR:-/tmp}/qm-bench-plain.dng"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "seconds peak_kib" for one run of a command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for path in $files; do
  f=${path##*/}
  : >"$work/q"; : >"$work/e"; : >"$work/d"; : >"$work/qm"
  i=0
  while [ $i -lt "$runs" ]; do
    set -- $(measure "$exe" --raw-dump "$path" "$work/out.bin"); echo "$1" >>"$work/q"; echo "$2" >>"$work/qm"
    cp "$path" "$work/in.${f##*.}"
    set -- $(measure dcraw_emu -T -4 "$work/in.${f##*.}"); echo "$1" >>"$work/e"
    set -- $(measure dcraw -T -4 -c "$path"); echo "$1" >>"$work/d"
    i=$((i + 1))
  done
  q=$(median <"$work/q"); e=$(median <"$work/e"); d=$(median <"$work/d"); m=$(median <"$work/qm")
  awk -v f="$f" -v q="$q" -v e="$e" -v d="$d" -v m="$m" 'BEGIN {
    printf "%s: --raw-dump %.2f s (peak %d MiB), dcraw_emu %.2f s (%.1fx), dcraw %.2f s (%.1fx)\n",
           f, q, m / 1024, e, e / q, d, d / q }'
done
