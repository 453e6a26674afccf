#!/bin/sh
# Builds the client and starts it. Extra arguments go to the client.
#   ./scripts/run.sh          the client, for a real server
#   ./scripts/run.sh --demo   the client connected to a demo house: the test
#                             server on 127.0.0.1 with a private profile under
#                             build/demo-profile; the server stops with the client
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--demo" ]; then
  shift
  . ./scripts/demo-common.sh
  demo_build orvane
  demo_start_server build/demo-profile --simulate
  trap demo_stop_server EXIT
  trap 'exit 130' INT TERM
  demo_profile build/demo-profile
  status=0
  build/release/app/orvane "$@" || status=$?
  exit "$status"
fi
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=ON -DORVANE_BENCH=OFF >/dev/null
cmake --build build/release --target orvane
exec build/release/app/orvane "$@"
