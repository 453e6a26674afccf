# Shared by ./scripts/run.sh --demo and ./scripts/gallery.sh (sourced, not run):
# builds what the demo needs, starts the test server with the demo house on
# 127.0.0.1, and makes a private client profile that connects to it, so the
# demo never touches the user's own settings or server.

# The release build also configures the tests: the test server and the demo
# house live there. Only the targets asked for are built.
demo_build() {
  ./scripts/setup.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=ON \
    -DORVANE_BENCH=OFF >/dev/null
  cmake --build build/release --target orvane-testserver orvane-demohouse "$@"
}

# demo_start_server PROFILE [SERVER OPTIONS]: the demo house as of now in
# PROFILE, served by the test server on an ephemeral port of 127.0.0.1, its
# output in PROFILE/server.log; sets DEMO_PORT and DEMO_SERVER_PID.
demo_start_server() {
  profile=$1
  shift
  mkdir -p "$profile"
  build/release/tests/support/demohouse/orvane-demohouse "$profile/demo-house.orvaDb"
  log="$profile/server.log"
  : >"$log"
  build/release/tests/fakeserver/orvane-testserver --port 0 \
    --database "$profile/demo-house.orvaDb" "$@" >"$log" 2>&1 &
  DEMO_SERVER_PID=$!
  DEMO_PORT=""
  tries=0
  while [ -z "$DEMO_PORT" ]; do
    if ! kill -0 "$DEMO_SERVER_PID" 2>/dev/null || [ "$tries" -ge 200 ]; then
      cat "$log" >&2
      echo "the demo server did not start" >&2
      return 1
    fi
    DEMO_PORT=$(sed -n 's/^orvane-testserver listening on 127\.0\.0\.1 port \([0-9]*\)$/\1/p' "$log")
    tries=$((tries + 1))
    [ -n "$DEMO_PORT" ] || sleep 0.1
  done
  echo "Demo server on 127.0.0.1 port $DEMO_PORT"
}

demo_stop_server() {
  if [ -n "${DEMO_SERVER_PID:-}" ]; then
    kill "$DEMO_SERVER_PID" 2>/dev/null || true
    wait "$DEMO_SERVER_PID" 2>/dev/null || true
    DEMO_SERVER_PID=""
  fi
}

# demo_profile PROFILE: points HOME, the XDG folders and the server's support
# root into PROFILE and writes the client settings: a remote connection to
# the demo server. The server settings keep the client from stopping any
# local server when it quits.
demo_profile() {
  profile=$(cd "$1" && pwd)
  export HOME="$profile/home"
  export XDG_CONFIG_HOME="$profile/config"
  export XDG_DATA_HOME="$profile/data"
  export XDG_CACHE_HOME="$profile/cache"
  export XDG_STATE_HOME="$profile/state"
  export ORVANE_SYSTEM_ROOT="$profile/system"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$profile/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  fi
  server_prefs="$ORVANE_SYSTEM_ROOT/Halvern Systems/Orvane 7.2/Preferences"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$server_prefs"
  cat >"$XDG_CONFIG_HOME/Orvane 7 Client Settings.orvaPref" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<ClientSettings type="dict">
	<ConnectToRemoteServer type="bool">true</ConnectToRemoteServer>
	<DefaultPortNum type="integer">9176</DefaultPortNum>
	<IsFirstLaunch type="bool">false</IsFirstLaunch>
	<LastUserName type="string"></LastUserName>
	<OverridePortNum type="integer">$DEMO_PORT</OverridePortNum>
	<RemoteServerAddress type="string">127.0.0.1</RemoteServerAddress>
</ClientSettings>
SETTINGS
  cat >"$server_prefs/Orvane Server Settings.orvaPref" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<ServerSettings type="dict">
	<ServerConnectionMode type="integer">1</ServerConnectionMode>
</ServerSettings>
SETTINGS
}
