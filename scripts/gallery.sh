#!/bin/sh
# Renders every window of the client, in a typical state against the demo
# house, into build/gallery/<window>.png, and prints the list. Extra
# arguments go to orvane-gallery (--only NAME renders one window).
set -eu
cd "$(dirname "$0")/.."
. ./scripts/demo-common.sh
demo_build orvane-gallery
rm -rf build/gallery-profile
demo_start_server build/gallery-profile
trap demo_stop_server EXIT
trap 'exit 130' INT TERM
out=$(pwd)/build/gallery
(
  demo_profile build/gallery-profile
  QT_QPA_PLATFORM=offscreen build/release/app/orvane-gallery --out "$out" "$@"
)
