#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked GNOME keyring
# (the Secret Service), so keyring tests never touch the user's own keyring:
# the keyring files and sockets live in a temporary folder removed afterwards.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/runtime"
chmod 700 "$root/runtime"
ORVANE_PRIVATE_KEYRING=1 HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime" \
  dbus-run-session -- sh -c '
    printf "%s" pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' with-keyring "$@"
