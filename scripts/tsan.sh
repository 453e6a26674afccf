#!/bin/sh
# Builds every test with ThreadSanitizer in build/tsan and runs them, with the
# suppressions of tests/tsan.supp (set for each test by tests/CMakeLists.txt).
# Not part of scripts/test.sh: the run is long and needs its own build.
#   ./scripts/tsan.sh              every test
#   ./scripts/tsan.sh REGEX        the tests whose names match (ctest -R)
# Parallel jobs: ORVANE_JOBS (default 3).
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=${ORVANE_JOBS:-3}

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
cmake -S . -B build/tsan -G Ninja $launcher -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DORVANE_TSAN=ON -DORVANE_TESTS=ON -DORVANE_BENCH=OFF -DORVANE_SHARED_LIBS=ON >/dev/null
cmake --build build/tsan -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# Also for ctest's listing of the tests, which runs each binary outside the
# tests' own environment.
TSAN_OPTIONS="suppressions=$(pwd)/tests/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export TSAN_OPTIONS
status=0
if [ $# -gt 0 ]; then
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure -R "$1" || status=$?
else
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure || status=$?
fi

# Every report the suppressions let through is a failure of its test; count
# them, and list their summaries (the top frame of each), most frequent first.
# The TsanRaceCanary tests race on purpose and pass only when reported: their
# reports are left out.
log=build/tsan/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  awk '/^[0-9]+\/[0-9]+ Testing: / { canary = ($3 ~ /^TsanRaceCanary\./) }
       !canary && /^(WARNING|SUMMARY): ThreadSanitizer/' "$log" >build/tsan/reports.txt
  reports=$(grep -c '^WARNING: ThreadSanitizer' build/tsan/reports.txt || true)
  echo "ThreadSanitizer reports: $reports"
  if [ "$reports" -gt 0 ]; then
    grep '^SUMMARY: ThreadSanitizer' build/tsan/reports.txt | sort | uniq -c | sort -rn | head -20
  fi
fi
[ "$status" -eq 0 ] && echo "All tests passed under ThreadSanitizer."
exit "$status"
