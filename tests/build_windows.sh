#!/bin/sh
# Moved to scripts/build_windows.sh, with the other build scripts; this
# forwards for the callers that still name the old place.
echo "note: tests/build_windows.sh is now scripts/build_windows.sh" >&2
exec "$(dirname "$0")/../scripts/build_windows.sh" "$@"
