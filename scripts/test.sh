#!/bin/sh
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them,
# then builds the fuzz targets with clang (when installed) and replays their seed corpora.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

# -g1: line tables only, enough for the sanitisers' stack traces; full debug
# information made every file about a third slower to compile.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DORVANE_SANITIZE=ON -DORVANE_TESTS=ON -DORVANE_BENCH=ON -DORVANE_SHARED_LIBS=ON >/dev/null
cmake --build build/test -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/test -j "$jobs" --output-on-failure

if command -v clang++ >/dev/null 2>&1; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target orvane_fuzzers
  for corpus in tests/fuzz/corpus/*/; do
    name=$(basename "$corpus")
    [ -x "build/fuzz/tests/fuzz/$name" ] || continue
    "build/fuzz/tests/fuzz/$name" -runs=0 "$corpus"
  done
fi
echo "All tests passed."
