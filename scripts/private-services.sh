# Sourced by the test wrappers (with-dbus, with-desktop) once their private session bus is
# up. Each function starts one private service and appends how to stop it to the caller's
# `cleanup` array.

# An unlocked GNOME Keyring (Secret Service) whose files live in a throw-away folder.
# Exports TAVRIN_SECRET_SERVICE=1 once it answers and TAVRIN_KEYRING_DIR (its HOME,
# XDG_DATA_HOME is $TAVRIN_KEYRING_DIR/data, XDG_RUNTIME_DIR $TAVRIN_KEYRING_DIR/run).
start_private_keyring() {
  command -v gnome-keyring-daemon >/dev/null || return 0
  local folder daemon
  folder=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-keyring-XXXXXX")
  mkdir -m 700 "$folder/run"
  printf 'tavrin-test-keyring' |
    HOME="$folder" XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder/run" \
      gnome-keyring-daemon --foreground --components=secrets --unlock >/dev/null 2>&1 &
  daemon=$!
  cleanup+=("kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true; rm -rf '$folder'")
  export TAVRIN_KEYRING_DIR="$folder"
  for _ in $(seq 600); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      export TAVRIN_SECRET_SERVICE=1
      break
    fi
    sleep 0.05
  done
}

# A second private bus exported as DBUS_SYSTEM_BUS_ADDRESS, for mocked system services
# (python3-dbusmock --system).
start_private_system_bus() {
  local folder daemon
  folder=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-system-bus-XXXXXX")
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$folder/bus" >/dev/null 2>&1 &
  daemon=$!
  cleanup+=("kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true; rm -rf '$folder'")
  for _ in $(seq 600); do
    [[ -S "$folder/bus" ]] && break
    sleep 0.05
  done
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/bus"
}
