#!/bin/sh
# box-backup.sh PORT: back up a box of cartridges into ./box, one after another.
#
# For each cartridge: its header, a ROM read twice the same (up to three
# attempts) and its save, in files numbered so that two copies of one game
# keep both saves, with the checker's lines in NNN TITLE.txt.  Stops at q, at
# the end of input or on Ctrl-C; the exit status is 1 when any cartridge
# failed, 2 when the port or quorvantil-cli is not there.
#   sh box-backup.sh /dev/ttyUSB0        (Windows, in Git Bash: COM5)
port=${1:?usage: box-backup.sh PORT}
if ! command -v quorvantil-cli >/dev/null 2>&1; then
    echo "box-backup.sh: quorvantil-cli not found: install it, or add its folder to PATH" >&2
    exit 2
fi
mkdir -p box && cd box || exit 2
n=$(ls | grep -c '\.gb$')
failed=0
while printf 'Insert cartridge %d and press Enter (q to stop): ' $((n + 1)) >&2 &&
      read answer && [ "$answer" != q ]; do
    header=$(quorvantil-cli --device "$port" --quiet header)
    case $? in
        0) ;;
        1) continue ;;  # no cartridge or no answer: quorvantil-cli said what to do
        130) exit 130 ;;
        *) exit 2 ;;    # the port: quorvantil-cli said why
    esac
    n=$((n + 1))
    title=$(printf '%s\n' "$header" | sed -n 's/^title: //p' | tr -c 'A-Za-z0-9._ \n' _)
    name=$(printf '%03d %s' $n "$title")
    printf '%s\n' "$header" > "$name.txt"
    # No --quiet: the progress line shows on the terminal.
    # A cartridge that fails here: dump it alone with --reads auto, which names the contact to clean.
    quorvantil-cli --device "$port" dump-rom "$name.gb" --twice --retries 2 >> "$name.txt"
    status=$?
    [ $status = 130 ] && exit 130
    if [ $status = 0 ] && ! grep -q '^ram-size: 0x.. None' "$name.txt"; then
        quorvantil-cli --device "$port" dump-ram "$name.sav" >> "$name.txt"
        status=$?
        [ $status = 130 ] && exit 130
    fi
    if [ $status = 0 ]; then
        echo "$name: done" >&2
    else
        echo "$name: FAILED (status $status), see $name.txt" >&2
        failed=1
    fi
done
exit $failed
