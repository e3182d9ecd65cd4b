#!/bin/sh
# Runs the NSV reader fuzzer for SECONDS from a freshly generated corpus.
# Exits non-zero when the fuzzer finds a crash (the reproducer is left in the work directory).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 SECONDS BUILD_DIR" >&2
  exit 2
fi
seconds=$1
build=$2
fuzzer="$build/tests/fuzz/nsv_reader_fuzz"
seeds="$build/tests/fuzz/nsv_fuzz_seeds"
for tool in "$fuzzer" "$seeds"; do
  if [ ! -x "$tool" ]; then
    echo "$tool is missing: configure with CXX=clang++ -DTILPAXO_FUZZ=ON and build it" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tilpaxo-fuzz.XXXXXX")
mkdir "$work/corpus" "$work/seeds"
"$seeds" "$work/seeds"
cd "$work"
status=0
TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
  corpus seeds || status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$work"
else
  echo "fuzzer failed with status $status; inputs kept in $work" >&2
fi
exit "$status"
