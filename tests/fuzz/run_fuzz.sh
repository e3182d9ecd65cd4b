#!/bin/sh
# Runs every fuzzer for SECONDS each, from a fresh corpus: the seeds that its seed writer makes, or
# else the ones kept in tests/fuzz/NAME_seeds, and the dictionary tests/fuzz/NAME.dict when there
# is one (NAME: the target without "_fuzz").
# Exits non-zero when a fuzzer finds a crash (the reproducer is left in its work directory).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 SECONDS BUILD_DIR" >&2
  exit 2
fi
seconds=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
# Each target, and the program in the build that writes its seeds ("-" for none).
targets="nsv_reader_fuzz live_parser_fuzz title_relay_fuzz settings_fuzz mount_answer_fuzz"
seed_writer() {
  case $1 in
    nsv_reader_fuzz | live_parser_fuzz) echo nsv_fuzz_seeds ;;
    *) echo - ;;
  esac
}

for target in $targets $(for t in $targets; do seed_writer "$t"; done | grep -v '^-$'); do
  if [ ! -x "$build/tests/fuzz/$target" ]; then
    echo "$build/tests/fuzz/$target is missing: configure with CXX=clang++ -DTILPAXO_FUZZ=ON and build it" >&2
    exit 2
  fi
done

# fuzz TARGET: one bounded run; returns the fuzzer's status.
fuzz() {
  target=$1
  name=${target%_fuzz}
  work=$(mktemp -d "${TMPDIR:-/tmp}/tilpaxo-$target.XXXXXX")
  mkdir "$work/corpus" "$work/seeds"
  writer=$(seed_writer "$target")
  if [ "$writer" != - ]; then
    "$build/tests/fuzz/$writer" "$work/seeds"
  elif [ -d "$here/${name}_seeds" ]; then
    cp "$here/${name}_seeds"/* "$work/seeds/"
  fi
  dict=""
  if [ -f "$here/$name.dict" ]; then dict="-dict=$here/$name.dict"; fi
  echo "=== $target: $seconds s" >&2
  status=0
  (cd "$work" && TMPDIR="$work" "$build/tests/fuzz/$target" -max_total_time="$seconds" \
    -max_len=8192 -timeout=10 -print_final_stats=1 $dict corpus seeds) || status=$?
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "$target failed with status $status; inputs kept in $work" >&2
  fi
  return "$status"
}

failed=0
for target in $targets; do
  fuzz "$target" || failed=1
done
exit "$failed"
