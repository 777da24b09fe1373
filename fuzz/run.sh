#!/bin/sh
# Builds the RAW fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, seeds them with files the test writers make,
# and runs each for a short while (FUZZ_SECONDS, default 30).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz-raw}
seconds=${FUZZ_SECONDS:-30}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -g -O1"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_SHELL=OFF -DQM_BUILD_FRONTEND=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j2 --target fuzz_cr2 fuzz_rw2 fuzz_panasonic_blocks fuzz_find_embedded_jpeg fuzz_seeds
seeds=$build/fuzz-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
"$build/fuzz_seeds" "$seeds"
shared="$root/../shared/fixtures/raw"
for t in cr2 rw2 panasonic_blocks find_embedded_jpeg; do
  corpus=$build/fuzz-corpus/$t
  mkdir -p "$corpus"
  cp "$seeds/$t"/* "$corpus"/ 2>/dev/null || true
  if [ "$t" = find_embedded_jpeg ] && [ -d "$shared" ]; then
    # Heads of the real camera files: their preview markers without megabytes of data.
    for f in "$shared"/*; do head -c 65536 "$f" > "$corpus/head-$(basename "$f")"; done
  fi
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 "$corpus"
done
