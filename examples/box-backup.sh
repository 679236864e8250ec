#!/bin/sh
# box-backup.sh PORT: back up a box of cartridges into ./box, one after another.
#
# For each cartridge: its header, then its save (read twice, the two reads
# compared), then its ROM read twice the same (up to three attempts), in
# files numbered so that two copies of one game keep both saves, with the
# checker's lines in NNN TITLE.txt.  The save comes first: on an old
# cartridge it is what matters most, and a ROM that will not read must not
# cost it.  A ROM that still fails is read once more with --reads auto,
# which votes over the reads and names the contact to clean.  Stops at q, at
# the end of input or on Ctrl-C; the exit status is 1 when any cartridge
# failed, 2 when the port or quorvantil-cli is not there.
#   sh box-backup.sh /dev/ttyUSB0        (Windows, in Git Bash: COM5)
#   sh box-backup.sh auto                (the port the reader is found on,
#                                         searched for once)
port=${1:?usage: box-backup.sh PORT}
if ! command -v quorvantil-cli >/dev/null 2>&1; then
    echo "box-backup.sh: quorvantil-cli not found: install it, or add its folder to PATH" >&2
    exit 2
fi
if [ "$port" = auto ]; then
    # Found once, not by every command: a search opens every serial port,
    # and an open resets many boards.
    probe=$(quorvantil-cli list-ports --probe)
    status=$?
    [ $status = 130 ] && exit 130
    port=$(printf '%s\n' "$probe" | awk -F '\t' '$NF ~ /^the reader / { print $1 }')
    if [ $status != 0 ] || [ -z "$port" ]; then
        printf '%s\n' "$probe" >&2
        echo "box-backup.sh: no single reader found (above, what each port did): name its port" >&2
        exit 2
    fi
    echo "box-backup.sh: the reader is on $port" >&2
fi
set -- --device "$port"
mkdir -p box && cd box || exit 2
# Numbered on from the cartridges already in the box: each left its .txt.
n=0
for log in *.txt; do
    [ -e "$log" ] && n=$((n + 1))
done
failed=0
while printf 'Insert cartridge %d and press Enter (q to stop): ' $((n + 1)) >&2 &&
      read -r answer && [ "$answer" != q ]; do
    header=$(quorvantil-cli "$@" --quiet header)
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
    problems=""

    # The save first, whatever then happens to the ROM.  No --quiet: the
    # progress line shows on the terminal.
    if ! grep -q '^ram-size: 0x.. None' "$name.txt"; then
        quorvantil-cli "$@" dump-ram "$name.sav" >> "$name.txt"
        status=$?
        [ $status = 130 ] && exit 130
        if [ $status = 0 ]; then
            # A second read that must give the same bytes: a dirty contact
            # spoils a save as it spoils a ROM, and a save has no checksum.
            quorvantil-cli "$@" --quiet dump-ram "$name.read-2.sav" >> "$name.txt"
            status=$?
            [ $status = 130 ] && exit 130
            if [ $status = 0 ] && cmp -s "$name.sav" "$name.read-2.sav"; then
                rm -f "$name.read-2.sav"
                echo "save-twice: OK" >> "$name.txt"
            else
                echo "save-twice: BAD the two reads differ" >> "$name.txt"
                problems="$problems the save read differently twice (both kept: $name.sav, $name.read-2.sav);"
            fi
        else
            problems="$problems the save did not dump (status $status);"
        fi
    fi

    # No --quiet: the progress line shows on the terminal.
    quorvantil-cli "$@" dump-rom "$name.gb" --twice --retries 2 >> "$name.txt"
    status=$?
    [ $status = 130 ] && exit 130
    if [ $status = 1 ]; then
        echo "$name: the ROM failed its checks; reading it again with --reads auto" >&2
        quorvantil-cli "$@" dump-rom "$name.gb" --reads auto >> "$name.txt"
        status=$?
        [ $status = 130 ] && exit 130
    fi
    [ $status = 0 ] || problems="$problems the ROM failed (status $status);"

    if [ -z "$problems" ]; then
        echo "$name: done" >&2
    else
        echo "$name: FAILED:$problems see $name.txt" >&2
        echo "$name: clean the cartridge's contacts (isopropyl alcohol on a cotton bud, dry" \
             "before inserting; $name.txt names the pin where it could tell), then back it" \
             "up again; a save that dumped is kept" >&2
        failed=1
    fi
done
exit $failed
