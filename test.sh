#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the normal build (warnings as
# errors), a build with AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzzing run.
# Ends with one line "N passed, N failed" over all ctest runs; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

jobs=2
fuzz_seconds=${TILPAXO_FUZZ_SECONDS:-30}  # per fuzz target
passed=0
failed=0
problems=()
flaky=()

bash scripts/install-deps.sh

# run_ctest NAME BUILD_DIR: runs the build's tests and adds their counts to the totals. Many tests
# run a real server, sockets and programs in real time; one that fails while two tests share the
# machine's two cores is run once more, alone. If it passes then it counts as passed and is named
# as flaky at the end, with what its first failure said; a fault that shows every time still fails.
run_ctest() {
  local name=$1 dir=$2 log rerun_log
  log=$(mktemp)
  rerun_log=$(mktemp)
  echo "=== $name: ctest" >&2
  if (cd "$dir" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"; then :; fi
  local summary total bad
  summary=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z $summary ]]; then
    if grep -q 'No tests were found' "$log"; then
      problems+=("$name: no tests found")
    else
      problems+=("$name: ctest gave no summary")
    fi
    failed=$((failed + 1))
    rm -f "$log" "$rerun_log"
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
  # What each failure said, briefly: the file and line, the values and the trace. The tail of a
  # CI log is often all that is read, so these lines come again at the very end.
  local details=() detail
  while IFS= read -r detail; do
    details+=("${detail:0:300}")
  done < <(grep -A 7 -E ': Failure$' "$log" |
    grep -v -E '^--$|^[[:space:]]*$|tests? failed out of' | head -n 40 || true)
  local passed_again=()
  if ((bad != 0)); then
    echo "=== $name: the failed tests once more, alone" >&2
    if (cd "$dir" && ctest --rerun-failed --output-on-failure -j 1) 2>&1 |
      tee "$rerun_log"; then :; fi
    local test_name
    while read -r test_name; do
      passed_again+=("$test_name")
    done < <(grep -E 'Test +#[0-9]+: [^ ]+ [.*]+ +Passed' "$rerun_log" |
      sed -E 's/.*Test +#([0-9]+): ([^ ]+) .*/\1 - \2/' || true)
  fi
  bad=$((bad - ${#passed_again[@]}))
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  local test_name
  for test_name in "${passed_again[@]}"; do
    flaky+=("$name: $test_name failed beside another test and passed alone")
  done
  if ((bad != 0)); then
    problems+=("$name: $bad of $total tests failed")
    while read -r test_name; do
      local again=0 p
      for p in "${passed_again[@]}"; do [[ $test_name == "$p "* ]] && again=1; done
      ((again)) || problems+=("$name: $test_name")
    done < <(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
      sed -E 's/^[[:space:]]+//' || true)
  fi
  if ((${#details[@]} != 0)); then
    for detail in "${details[@]}"; do
      if ((bad != 0)); then problems+=("$name:   $detail"); else flaky+=("$name:   $detail"); fi
    done
  fi
  rm -f "$log" "$rerun_log"
}

# build NAME BUILD_DIR CMAKE_ARGS...: configures and builds; a failure is counted and reported.
build() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name: build in $dir" >&2
  if cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs"; then
    return 0
  fi
  problems+=("$name: build failed")
  failed=$((failed + 1))
  return 1
}

started=$SECONDS

# Its own directory: run.sh keeps build/ as a plain Release build.
if build normal build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILPAXO_WERROR=ON \
  -DTILPAXO_TESTS=ON -DTILPAXO_BENCH=ON -DTILPAXO_SANITIZE=OFF -DTILPAXO_FUZZ=OFF; then
  run_ctest normal build-test
fi

if build sanitizers build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILPAXO_WERROR=ON \
  -DTILPAXO_TESTS=ON -DTILPAXO_BENCH=OFF -DTILPAXO_SANITIZE=ON -DTILPAXO_FUZZ=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest sanitizers build-sanitize
fi

if [[ -f tests/fuzz/run_fuzz.sh ]]; then
  echo "=== fuzz: ${fuzz_seconds} s per target" >&2
  # Only the fuzzer and its seed writer are built with clang; the normal build checks warnings.
  if CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTILPAXO_TESTS=ON -DTILPAXO_BENCH=OFF -DTILPAXO_FUZZ=ON >/dev/null &&
    cmake --build build-fuzz --target nsv_reader_fuzz nsv_fuzz_seeds live_parser_fuzz title_relay_fuzz \
      settings_fuzz mount_answer_fuzz -j "$jobs" &&
    sh tests/fuzz/run_fuzz.sh "$fuzz_seconds" "$PWD/build-fuzz"; then
    echo "fuzz: no crash in ${fuzz_seconds} s per target" >&2
  else
    problems+=("fuzz: failed (see above)")
    failed=$((failed + 1))
  fi
else
  echo "=== fuzz: skipped, tests/fuzz/run_fuzz.sh does not exist yet" >&2
fi

echo "test.sh took $((SECONDS - started)) s" >&2
for note in "${flaky[@]}"; do
  echo "FLAKY: $note" >&2
done
for problem in "${problems[@]}"; do
  echo "FAILED: $problem" >&2
done
echo "$passed passed, $failed failed"
((failed == 0))
