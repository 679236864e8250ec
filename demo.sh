#!/usr/bin/env bash
# Try quorvantil without a cartridge reader: builds what is missing, starts
# quorvantil-sim with its demo cartridge on a pseudo-terminal, and runs
# quorvantil on it in this terminal.  Dumps land in demo/ (or
# $QUORVANTIL_DEMO_DIR; the build is in build/ or $QUORVANTIL_DEMO_BUILD); each save upload that reaches the simulated cartridge
# is written to demo/received.sav.  When quorvantil exits the simulator stays
# up and the script prints the quorvantil-cli command that talks to it, until
# Enter (or the end of input) stops it.
#
#   ./demo.sh                   the demo cartridge at the real line speed
#   ./demo.sh --fast            the same without waiting for the line
#   ./demo.sh game.gb --sav game.sav   a cartridge image of your own
# Every argument goes to quorvantil-sim (see quorvantil-sim --help).
set -eu

root=$(cd "$(dirname "$0")" && pwd)
build="${QUORVANTIL_DEMO_BUILD:-$root/build}"
# JOBS: parallel build jobs, the processor count unless set.
jobs=${JOBS:-$(nproc 2> /dev/null || echo 2)}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac
work="${QUORVANTIL_DEMO_DIR:-$root/demo}"

mkdir -p "$build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "Configuring the build in $build ..."
    cmake -S "$root" -B "$build" > "$build/demo-configure.log" 2>&1 ||
        { cat "$build/demo-configure.log"; exit 1; }
fi
echo "Building quorvantil, quorvantil-cli and quorvantil-sim ..."
cmake --build "$build" --target quorvantil quorvantil-cli quorvantil-sim -j "$jobs" \
    > "$build/demo-build.log" 2>&1 || { cat "$build/demo-build.log"; exit 1; }

mkdir -p "$work"
port_file="$work/.sim-port"
rm -f "$port_file"
"$build/sim/quorvantil-sim" --save-out "$work/received.sav" "$@" > "$port_file" &
sim_pid=$!
stop_sim() {
    kill "$sim_pid" 2> /dev/null || true
    wait "$sim_pid" 2> /dev/null || true
    rm -f "$port_file"
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

port=""
for _ in $(seq 100); do
    port=$(head -n 1 "$port_file" 2> /dev/null || true)
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2> /dev/null || { echo "quorvantil-sim did not start."; exit 1; }
    sleep 0.05
done
[ -n "$port" ] || { echo "quorvantil-sim printed no port."; exit 1; }

echo "A simulated cartridge reader is on $port (QUORVANTIL_COM1)."
echo "Files go to $work; what an upload writes into the cartridge goes to $work/received.sav."
echo
cd "$work"
status=0
QUORVANTIL_COM1="$port" "$build/quorvantil" || status=$?

# The same reader from the command line; the line is printed as a shell
# takes it, so that it can be pasted as it is.
echo
echo "The simulated reader is still on $port. Try the command line, in this folder or another:"
printf '  %q --device %q header\n' "$build/cli/quorvantil-cli" "$port"
echo "Press Enter here to stop the simulator."
read -r _ || true
exit "$status"
