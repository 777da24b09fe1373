#!/bin/sh
# The executable's start-up, as a whole process: the command-line RAW tools
# load no GUI library (GTK, GDK, WebKit, libsoup), and the serve mode still
# finds and loads the shell module that carries them.
# Usage: startup_test.sh QUILLMERE
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in --raw-dump --raw-thumb; do
  LD_DEBUG=libs "$exe" "$tool" >/dev/null 2>"$work/libs"
  # The loader's trace must be there for its absence of GUI libraries to mean anything.
  grep -q 'libjpeg' "$work/libs" || { echo "no loader trace for $tool"; exit 1; }
  if grep -iE 'lib(gtk|gdk|webkit|javascriptcore|soup)' "$work/libs"; then
    echo "$tool loads a GUI library"
    exit 1
  fi
done

# Serve mode prints its address once the module is loaded and its server
# listens; its folders go into the scratch folder.
XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" "$exe" --serve >"$work/serve" 2>"$work/serve.err" &
pid=$!
i=0
until grep -q '^http://127\.0\.0\.1:[0-9]*/#qmt=' "$work/serve"; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 $pid 2>/dev/null; then
    kill $pid 2>/dev/null
    echo "serve mode did not start:"; cat "$work/serve.err"
    exit 1
  fi
  sleep 0.1
done
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || { echo "serve mode ended with status $status"; exit 1; }
echo "tools load no GUI library; serve mode loads its shell"
