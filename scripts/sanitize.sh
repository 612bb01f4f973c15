#!/usr/bin/env bash
# The whole suite under ASan + UBSan, then the threaded test programs under TSan; any report fails.
# The TSan build runs beside the ASan suite and the TSan programs two at a time, which keeps both
# cores busy where the suite's programs wait on their own servers. Each job's output is printed
# whole when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

logs=$(mktemp -d)
asan_pid=
cleanup() {
  if [ -n "$asan_pid" ]; then kill "$asan_pid" 2>/dev/null || true; fi
  rm -rf "$logs"
}
trap cleanup EXIT

cmake --preset asan "${launcher[@]}"
cmake --build --preset asan
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j2 --output-on-failure >"$logs/asan" 2>&1 &
asan_pid=$!

cmake --preset tsan "${launcher[@]}"
cmake --build --preset tsan --target tests_collector tests_fetch tests_engine tests_app tests_cli glimmerpick-cli

# The command-line tests run the TSan build of glimmerpick-cli, which inherits these options. Thread
# leaks are not reported for the command line, whose second Ctrl-C leaves at once by design.
tsan_options=halt_on_error=1:exitcode=66:die_after_fork=0:suppressions=$PWD/tests/tsan.supp
run_tsan() {
  local test=$1 options=$tsan_options
  [ "$test" = tests_cli ] && options=$options:report_thread_leaks=0
  if QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TSAN_OPTIONS=$options \
      "build-tsan/bin/$test" --gtest_brief=1 >"$logs/$test" 2>&1; then
    echo "tsan: $test passed"
  else
    echo "tsan: $test failed (exit $?)"
    cat "$logs/$test"
    return 1
  fi
}
export -f run_tsan
export tsan_options logs
tsan_status=0
printf '%s\n' tests_collector tests_fetch tests_cli tests_engine tests_app |
  xargs -P2 -I{} bash -c 'run_tsan {}' || tsan_status=$?

asan_status=0
wait "$asan_pid" || asan_status=$?
asan_pid=
cat "$logs/asan"
if [ "$asan_status" -ne 0 ]; then
  echo "sanitize: the ASan + UBSan suite failed (exit $asan_status)" >&2
  exit 1
fi
if [ "$tsan_status" -ne 0 ]; then
  echo "sanitize: a TSan test program failed" >&2
  exit 1
fi
