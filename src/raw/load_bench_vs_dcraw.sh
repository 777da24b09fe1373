#!/usr/bin/env bash
# Whole-process RAW decoding against LibRaw and dcraw on the same generated
# files: `quillmere --raw-dump FILE OUT 0` against `dcraw_emu -T -4 -Z
# OUT.tiff FILE` and `dcraw -T -4 -c FILE > OUT.tiff`, every output written
# into the same folder and checked to be complete. The files are CR2, RW2 and
# DNG (tiled lossless JPEG and uncompressed strips) of about 12, 24 and 48
# megapixels, written by load_bench with the project's test-file writers.
# The tools run interleaved, RUNS times each (default 5, at least 5), in a
# new order each round, each after a sync; the
# table gives medians of wall time, of cores in use (CPU time over wall time)
# and of peak memory, and the ratios ours / peer (0.25 = four times faster).
#
# Usage: load_bench_vs_dcraw.sh QUILLMERE LOAD_BENCH
#   QUILLMERE   the executable to time
#   LOAD_BENCH  the load_bench program (build target load_bench)
# Environment:
#   RUNS=5               runs of each tool per file
#   SIZES="12 24 48"     megapixel classes
#   FORMATS="cr2 rw2 ljpeg.dng plain.dng"
#   BASELINE=PATH        another quillmere, timed in the same rounds; its
#                        output must be byte-for-byte the same as QUILLMERE's
#   QM_BENCH_DIR=DIR     where the generated files live
#                        (default $TMPDIR/qm-raw-bench, or /tmp/qm-raw-bench)
#   OUT_DIR=DIR          where every tool writes (default a fresh folder in $TMPDIR)
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
exe=$1
bench=$2
runs=${RUNS:-5}
sizes=${SIZES:-12 24 48}
formats=${FORMATS:-cr2 rw2 ljpeg.dng plain.dng}
baseline=${BASELINE:-}
[ "$runs" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 2; }
for tool in dcraw_emu dcraw; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian: libraw-bin, dcraw)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian: time)" >&2; exit 2; }

export QM_BENCH_DIR=${QM_BENCH_DIR:-${TMPDIR:-/tmp}/qm-raw-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-raw-vs-dcraw.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=${OUT_DIR:-$work/out}
mkdir -p "$out"

# Generate what is missing (each size writes all four formats).
size_regex=$(echo $sizes | tr ' ' '|')
"$bench" --benchmark_filter="^BM_WriteBenchFiles/($size_regex)/" >"$work/gen.log" 2>&1 ||
  { cat "$work/gen.log" >&2; exit 1; }

file_for() {  # size format -> path
  case $2 in
    cr2 | rw2) echo "$QM_BENCH_DIR/${1}mp.$2" ;;
    ljpeg.dng | plain.dng) echo "$QM_BENCH_DIR/${1}mp-${2%.dng}.dng" ;;
    *) echo "unknown format $2" >&2; exit 2 ;;
  esac
}

# Runs a command under /usr/bin/time; appends "wall cores peak_kib" to $1.
# The command's standard output goes to $2 (a file, or /dev/null).
measure() {
  local log=$1 stdout=$2
  shift 2
  # Every tool starts with nothing of the others' output left to write back.
  sync
  if ! /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$stdout" 2>"$work/stderr"; then
    echo "failed: $*" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  awk '{ w = $1 < 0.005 ? 0.005 : $1; printf "%s %.2f %s\n", $1, ($2 + $3) / w, $4 }' "$work/time" >>"$log"
}

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Our run must give the sensor picture (not a preview fallback) and write its
# header and half-float RGBA pixels in full.
check_ours() {  # summary output
  local line pixels
  line=$(cat "$1")
  case $line in sensor\ *) ;; *) echo "not decoded from the sensor data: $line" >&2; exit 1 ;; esac
  pixels=$(echo "$line" | sed -E 's/^sensor ([0-9]+)x([0-9]+) .*/\1 \2/' | awk '{ print $1 * $2 }')
  [ "$(size_of "$2")" -eq $((64 + pixels * 8)) ] || { echo "incomplete --raw-dump output: $line" >&2; exit 1; }
  echo "$pixels"
}

# A peer's 16-bit RGB TIFF holds at least six bytes for each pixel of our
# picture, less a margin for the borders each tool crops differently.
check_tiff() {  # file pixels tool
  local n
  n=$(size_of "$1")
  if [ "$n" -lt $(($2 * 6 * 9 / 10)) ]; then
    echo "$3 wrote no complete TIFF ($n bytes for $2 pixels)" >&2
    exit 1
  fi
  rm -f "$1"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
col() { awk -v c="$2" '{ print $c }' "$1" | median; }

echo "load before: $(uptime)"
echo "peers: $(dpkg-query -W -f '${Package} ${Version}  ' libraw-bin dcraw 2>/dev/null || echo dcraw_emu, dcraw)"
printf '%-5s %-10s | %8s %5s %5s | %8s %5s %5s | %8s %5s | %9s %9s' \
  size format "ours s" cores MiB "emu s" cores MiB "dcraw s" cores "ours/emu" "ours/dcr"
[ -n "$baseline" ] && printf ' | %8s %5s %5s %9s' "base s" cores MiB "ours/base"
echo

for size in $sizes; do
  for format in $formats; do
    path=$(file_for "$size" "$format")
    : >"$work/q"; : >"$work/e"; : >"$work/d"; : >"$work/b"
    # Every output is removed as soon as it is checked (ours kept only as its
    # digest), so that no tool runs while another's output is still being
    # written back to the disk.
    run_ours() {
      rm -f "$out/ours.bin"
      measure "$work/q" "$work/summary" "$exe" --raw-dump "$path" "$out/ours.bin" 0
      pixels=$(check_ours "$work/summary" "$out/ours.bin")
      ours_sum=$(sha256sum <"$out/ours.bin")
      rm -f "$out/ours.bin"
    }
    run_baseline() {
      rm -f "$out/base.bin"
      measure "$work/b" "$work/summary.base" "$baseline" --raw-dump "$path" "$out/base.bin" 0
      [ "$(sha256sum <"$out/base.bin")" = "$ours_sum" ] || { echo "$path: output differs from BASELINE's" >&2; exit 1; }
      rm -f "$out/base.bin"
    }
    run_emu() {
      rm -f "$out/emu.tiff"
      measure "$work/e" /dev/null dcraw_emu -T -4 -Z "$out/emu.tiff" "$path"
      check_tiff "$out/emu.tiff" "$pixels" dcraw_emu
    }
    run_dcraw() {
      rm -f "$out/dcraw.tiff"
      measure "$work/d" "$out/dcraw.tiff" dcraw -T -4 -c "$path"
      check_tiff "$out/dcraw.tiff" "$pixels" dcraw
    }
    # One untimed run of ours first: it brings the file into the page cache
    # for every tool, its picture size checks the peers' files and its
    # output's digest the baseline's. Then the rounds, interleaved, each in
    # its own order (shuffled from a fixed seed): turning one order round by
    # round keeps every tool right after the same other one, and a run's
    # time depends much on what ran just before it (right after another
    # --raw-dump, a decode has been seen to take half the system time).
    run_ours
    : >"$work/q"
    order=(run_ours run_emu run_dcraw)
    [ -n "$baseline" ] && order+=(run_baseline)
    RANDOM=$((size * 7 + ${#format}))
    for ((i = 0; i < runs; i++)); do
      for ((k = ${#order[@]} - 1; k > 0; k--)); do
        j=$((RANDOM % (k + 1)))
        t=${order[k]}; order[k]=${order[j]}; order[j]=$t
      done
      for tool in "${order[@]}"; do $tool; done
    done
    q=$(col "$work/q" 1); qc=$(col "$work/q" 2); qm=$(col "$work/q" 3)
    e=$(col "$work/e" 1); ec=$(col "$work/e" 2); em=$(col "$work/e" 3)
    d=$(col "$work/d" 1); dc=$(col "$work/d" 2)
    awk -v s="${size}MP" -v f="$format" -v q="$q" -v qc="$qc" -v qm="$qm" -v e="$e" -v ec="$ec" -v em="$em" \
      -v d="$d" -v dc="$dc" 'BEGIN {
        printf "%-5s %-10s | %8.3f %5.1f %5d | %8.3f %5.1f %5d | %8.3f %5.1f | %9.3f %9.3f",
               s, f, q, qc, qm / 1024, e, ec, em / 1024, d, dc, q / e, q / d }'
    if [ -n "$baseline" ]; then
      b=$(col "$work/b" 1); bc=$(col "$work/b" 2); bm=$(col "$work/b" 3)
      awk -v q="$q" -v b="$b" -v bc="$bc" -v bm="$bm" 'BEGIN { printf " | %8.3f %5.1f %5d %9.3f", b, bc, bm / 1024, q / b }'
    fi
    echo
  done
done
echo "load after: $(uptime)"
