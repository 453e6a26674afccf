#!/bin/sh
# Builds the client and starts it. Extra arguments go to the client.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF >/dev/null
cmake --build build/release --target orvane
exec build/release/app/orvane "$@"
