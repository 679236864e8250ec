#!/usr/bin/env python3
"""Times a verified dump (quorvantil-cli dump-rom --twice) of a cartridge a
DAT knows and of one it does not, against the simulator at the line's own
speed, and prints each figure as "name: value (goal)".

  dump_known_reads     READROM commands for --twice on a cartridge a DAT
                       entry (CRC32 and SHA-1) proves: the first read is enough
  dump_unknown_reads   the same for a cartridge no DAT knows: two reads
  dump_known_floor     the known dump's wall time over the line floor of one
                       read (its bytes at 5760 bytes a second), the 2 s the
                       command waits for the reader and the 2.45 s of silence
                       that end a dump included in the time
  dump_unknown_floor   the unknown dump's over the floor of two reads

The cartridge is the simulator's demo, 64 KiB (a read's line floor is
11.4 s); each dump runs once, the simulator paced as a real reader is.
"""

import argparse
import os
import subprocess
import sys
import time
import hashlib
import zlib

from bench import sim_start

LINE_BYTES_S = 5760.0


def figure(name, value, goal_text, met):
    print("%s: %s (%s)%s" % (name, value, goal_text, "" if met else "  MISSED"), flush=True)
    return met


def dat_of(name, game, data):
    return ('<?xml version="1.0"?>\n<datafile><header><name>%s</name></header>\n'
            '<game name="%s"><rom name="%s.gb" size="%d" crc="%08x" sha1="%s"/></game>\n'
            '</datafile>\n' % (name, game, game, len(data), zlib.crc32(data),
                               hashlib.sha1(data).hexdigest()))


def dump_run(cli, sim, work, image, dat, out):
    log = os.path.join(work, out + ".sim.log")
    proc, port = sim_start(sim, image, log, [])
    try:
        start = time.perf_counter()
        done = subprocess.run([cli, "--device", port, "--quiet", "dump-rom", "--twice", "--dat",
                               dat, os.path.join(work, out)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    if done.returncode != 0:
        sys.exit("dump-rom failed:\n%s%s" % (done.stdout.decode(), done.stderr.decode()))
    with open(log) as lines:
        reads = sum(1 for line in lines if "command name=READROM" in line)
    return seconds, reads


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="quorvantil-cli, built")
    parser.add_argument("--sim", required=True, help="quorvantil-sim, built")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    image = os.path.join(args.work, "demo.gb")
    subprocess.run([args.sim, "--write-demo", image], check=True)
    with open(image, "rb") as f:
        data = f.read()
    known = os.path.join(args.work, "known.dat")
    unknown = os.path.join(args.work, "unknown.dat")
    with open(known, "w") as out:
        out.write(dat_of("Bench", "Bench Dump (World)", data))
    with open(unknown, "w") as out:
        out.write(dat_of("Bench", "Other (World)", data[::-1]))

    read_s = len(data) / LINE_BYTES_S
    fixed_s = 2.0 + 2.45  # the settle before the header, the silence after each dump
    known_s, known_reads = dump_run(args.cli, args.sim, args.work, image, known, "known.gb")
    unknown_s, unknown_reads = dump_run(args.cli, args.sim, args.work, image, unknown, "unknown.gb")
    met = True
    met &= figure("dump_known_reads", known_reads, "goal 1", known_reads == 1)
    met &= figure("dump_unknown_reads", unknown_reads, "goal 2", unknown_reads == 2)
    floor_one = read_s + fixed_s
    floor_two = 2 * read_s + 2.0 + 2 * 2.45
    met &= figure("dump_known_floor", "%.2f" % (known_s / floor_one),
                  "goal <= 1.15; %.1f s, the floor of one read %.1f s" % (known_s, floor_one),
                  known_s / floor_one <= 1.15)
    met &= figure("dump_unknown_floor", "%.2f" % (unknown_s / floor_two),
                  "goal <= 1.15; %.1f s, the floor of two reads %.1f s" % (unknown_s, floor_two),
                  unknown_s / floor_two <= 1.15)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
