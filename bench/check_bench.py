#!/usr/bin/env python3
"""Measures quorvantil-check and prints each figure as "name: value (goal)".

  check_sha256_ratio  the checker's time on an 8 MiB ROM image (header
                      checks, all four digests) over sha256sum's time on the
                      same file
  dat_mb_s            a DAT of 50,000 entries, made here, loaded and matched
                      against 100 files (100 of its entries are theirs): MB
                      of XML a second over the whole run
  dat_cmpro_xml_ratio the same 50,000 entries as a ClrMamePro text DAT: the
                      run's time over the XML run's, the two run in turns
  dat_memory_ratio    the memory that DAT takes: the checker's peak resident
                      memory with it less that with a DAT of one game, over
                      the DAT's size
  dat_dense_ratio     the same for a DAT of 2,000,000 tiny elements, which
                      the checker refuses once they would take more than its
                      bound
  dat_cmpro_memory_ratio  the same for the 50,000 entries as ClrMamePro text
  dat_cmpro_dense_ratio   the same for a ClrMamePro DAT of a 64 KiB game name
                      over 20,000 roms (once 1.29 GB), refused past the bound
  dat_cmpro_edge_ratio    the highest of the same over ClrMamePro DATs of a
                      few shapes that the bound only just lets in: long
                      names over many roms, roms padded to just above what
                      an entry costs, a game for each rom

Each time is a process's wall time from start to end, the least of several
runs: on a shared machine the others only add to it.  The two programs of
the ratio run in turns, so that both see the same machine.

Every run's output is checked: the image's digests must be those of
Python's hashlib and zlib, and each of the 100 files must be found.
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import time
import zlib

from bench import image_make  # a ROM image with a header and valid checksums

KIB = 1024
IMAGE_BYTES = 8 * KIB * KIB
DAT_ENTRIES = 50000
DAT_FILES = 100
FILE_BYTES = 64 * KIB
RUNS = 21


def figure(name, value, goal_text, met):
    print("%s: %s (%s)%s" % (name, value, goal_text, "" if met else "  MISSED"), flush=True)
    return met


def digests_of(data):
    return {"crc": "%08x" % zlib.crc32(data), "md5": hashlib.md5(data).hexdigest(),
            "sha1": hashlib.sha1(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest()}


def wall_of(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.perf_counter() - start, done


def sha256_ratio(check, work):
    path = os.path.join(work, "large.gb")
    data = image_make(path, "BENCHLARGE", 0x19, 0x08, 0, IMAGE_BYTES)
    want = digests_of(data)
    check_s, sum_s = [], []
    for _ in range(RUNS):
        seconds, done = wall_of([check, path])
        out = done.stdout.decode()
        for kind, name in (("crc", "crc32"), ("md5", "md5"), ("sha1", "sha1"), ("sha256", "sha256")):
            if "%s: %s: INFO %s\n" % (path, name, want[kind]) not in out:
                sys.exit("the checker's %s of %s is wrong:\n%s" % (name, path, out))
        check_s.append(seconds)
        seconds, done = wall_of(["sha256sum", path])
        if not done.stdout.decode().startswith(want["sha256"]):
            sys.exit("sha256sum disagrees with hashlib")
        sum_s.append(seconds)
    return min(check_s), min(sum_s)


def peak_rss_of(argv):
    """The program's peak resident memory in bytes, as GNU time measures it:
    a child of this process would count this process's memory too."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    return int(done.stderr.decode().strip().splitlines()[-1]) * KIB


def dat_memory(check, work, dat_path, files):
    small_path = os.path.join(work, "small.dat")
    with open(small_path, "wb") as out:
        out.write(b'<datafile><game name="g"><rom size="1" crc="00000000"/></game></datafile>')
    # The least of a few runs: the rest is the machine, not the DAT.
    small = min(peak_rss_of([check, "--dat", small_path] + files) for _ in range(3))
    rss = min(peak_rss_of([check, "--dat", dat_path] + files) for _ in range(3))
    return (rss - small) / os.path.getsize(dat_path)


def dat_dense(check, work, files):
    dat_path = os.path.join(work, "dense.dat")
    with open(dat_path, "wb") as out:
        out.write(b"<datafile>" + b"<a/>" * 2000000 + b"</datafile>")
    return dat_memory(check, work, dat_path, files[:1])


def dat_cmpro_dense(check, work, files):
    """The issue's shape, which must be refused: a 64 KiB name, 20,000 roms."""
    dat_path = os.path.join(work, "dense-cmpro.dat")
    text = ('game ( name "%s"\n' % ("N" * 65536) + "\trom ( size 1 crc 00000000 )\n" * 20000
            + ")\n").encode()
    dat_write(dat_path, text)
    done = subprocess.run([check, "--dat", dat_path] + files, stdout=subprocess.PIPE)
    if b"dat: ERROR cannot parse as a ClrMamePro DAT: line " not in done.stdout:
        sys.exit("the dense ClrMamePro DAT was not refused:\n%s" % done.stdout[-2000:].decode())
    return dat_memory(check, work, dat_path, files)


def dat_cmpro_edge(check, work, files):
    """The highest ratio over shapes the bound lets in, each checked loaded."""
    rom = "rom(size 1 crc 00000000)"
    shapes = {
        "long names": 'game ( name "%s"\n%s)\n' % ("N" * 1000, (rom + " " * 276) * 26000),
        "longer names": 'game ( name "%s"\n%s)\n' % ("N" * 10000, (rom + " " * 1976) * 4000),
        "padded roms": 'game ( name "%s"\n%s)\n' % ("N" * 16, (rom + " " * 176) * 40000),
        "a game each": "".join("game(name g%015d %s)%s" % (i, rom, " " * 70)
                               for i in range(131073)),
    }
    worst = 0.0
    for name, text in shapes.items():
        dat_path = os.path.join(work, "edge-cmpro.dat")
        dat_write(dat_path, text.encode())
        done = subprocess.run([check, "--dat", dat_path] + files, stdout=subprocess.PIPE)
        if b"dat: ERROR" in done.stdout:
            sys.exit("the ClrMamePro DAT of %s was refused:\n%s"
                     % (name, done.stdout[-2000:].decode()))
        worst = max(worst, dat_memory(check, work, dat_path, files))
    return worst


def dat_entry(game, size, digests):
    return ('\t<game name="%s">\n\t\t<description>%s</description>\n'
            '\t\t<rom name="%s.gb" size="%d" crc="%s" md5="%s" sha1="%s" sha256="%s"/>\n'
            '\t</game>\n' % (game, game, game, size, digests["crc"], digests["md5"],
                             digests["sha1"], digests["sha256"]))


def dat_cmpro_entry(game, size, digests):
    return ('game (\n\tname "%s"\n\tdescription "%s"\n'
            '\trom ( name "%s.gb" size %d crc %s md5 %s sha1 %s sha256 %s )\n)\n\n'
            % (game, game, game, size, digests["crc"], digests["md5"], digests["sha1"],
               digests["sha256"]))


def dat_write(path, text):
    with open(path, "wb") as out:
        out.write(text)
    return len(text)


def dat_run(check, dat_path, files):
    seconds, done = wall_of([check, "--dat", dat_path] + files)
    found = done.stdout.decode().count(': dat: OK "Bench Game ')
    if found != DAT_FILES:
        sys.exit("the run on %s found %d of %d files:\n%s"
                 % (dat_path, found, DAT_FILES, done.stdout[-2000:]))
    return seconds


def dat_rate(check, work):
    """The XML DAT's size and least time, and the ClrMamePro one's least time."""
    rng = random.Random(2)
    files, entries = [], []
    for i in range(DAT_FILES):
        path = os.path.join(work, "file%03d.gb" % i)
        data = image_make(path, "BENCH%03d" % i, 0x19, 0x01, 0, FILE_BYTES)
        files.append(path)
        entries.append(("Bench Game %03d (World)" % i, len(data), digests_of(data)))
    for i in range(DAT_ENTRIES - DAT_FILES):
        fake = {"crc": "%08x" % rng.getrandbits(32), "md5": "%032x" % rng.getrandbits(128),
                "sha1": "%040x" % rng.getrandbits(160), "sha256": "%064x" % rng.getrandbits(256)}
        entries.append(("Other Game %05d (Europe) (En,Fr,De)" % i,
                        rng.choice((32, 64, 128, 256, 512, 1024)) * KIB, fake))
    rng.shuffle(entries)
    xml = ('<?xml version="1.0"?>\n<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management '
           'Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">\n<datafile>\n\t<header>\n'
           '\t\t<name>Bench - Game Boy</name>\n\t</header>\n' +
           "".join(dat_entry(*entry) for entry in entries) + '</datafile>\n').encode()
    cmpro = ('clrmamepro (\n\tname "Bench - Game Boy"\n\tversion 1\n)\n\n' +
             "".join(dat_cmpro_entry(*entry) for entry in entries)).encode()
    xml_path = os.path.join(work, "bench.dat")
    cmpro_path = os.path.join(work, "bench-cmpro.dat")
    xml_bytes = dat_write(xml_path, xml)
    dat_write(cmpro_path, cmpro)
    xml_s, cmpro_s = [], []
    for _ in range(RUNS // 3):
        xml_s.append(dat_run(check, xml_path, files))
        cmpro_s.append(dat_run(check, cmpro_path, files))
    return (xml_bytes, min(xml_s), min(cmpro_s), dat_memory(check, work, xml_path, files),
            dat_memory(check, work, cmpro_path, files), os.path.getsize(cmpro_path))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", required=True, help="quorvantil-check, built")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.check = os.path.abspath(args.check)
    os.makedirs(args.work, exist_ok=True)
    if not os.path.exists("/usr/bin/time"):
        sys.exit("the memory figures need GNU time (Debian: apt-get install time)")

    met = True
    check_s, sum_s = sha256_ratio(args.check, args.work)
    ratio = check_s / sum_s
    met &= figure("check_sha256_ratio", "%.2f" % ratio,
                  "goal <= 1.0; 8 MiB image: checker %.1f ms, sha256sum %.1f ms"
                  % (check_s * 1e3, sum_s * 1e3), ratio <= 1.0)
    dat_bytes, dat_s, cmpro_s, dat_ratio, cmpro_ratio_memory, cmpro_bytes = dat_rate(
        args.check, args.work)
    mb_s = dat_bytes / dat_s / 1e6
    met &= figure("dat_mb_s", "%.1f" % mb_s,
                  "goal >= 20; %d entries, %.1f MB of XML, against %d files in %.1f ms"
                  % (DAT_ENTRIES, dat_bytes / 1e6, DAT_FILES, dat_s * 1e3), mb_s >= 20)
    cmpro_ratio = cmpro_s / dat_s
    met &= figure("dat_cmpro_xml_ratio", "%.2f" % cmpro_ratio,
                  "goal <= 1.0; the same %d entries as ClrMamePro text in %.1f ms, as XML in "
                  "%.1f ms" % (DAT_ENTRIES, cmpro_s * 1e3, dat_s * 1e3), cmpro_ratio <= 1.0)
    met &= figure("dat_memory_ratio", "%.1f" % dat_ratio,
                  "goal <= 8; peak resident memory it adds over the DAT's %.1f MB"
                  % (dat_bytes / 1e6),
                  dat_ratio <= 8)
    dense_ratio = dat_dense(args.check, args.work, [os.path.join(args.work, "file000.gb")])
    met &= figure("dat_dense_ratio", "%.1f" % dense_ratio,
                  "goal <= 8; 2,000,000 empty elements, 8 MB, refused past the bound",
                  dense_ratio <= 8)
    met &= figure("dat_cmpro_memory_ratio", "%.1f" % cmpro_ratio_memory,
                  "goal <= 8; peak resident memory it adds over the ClrMamePro DAT's %.1f MB"
                  % (cmpro_bytes / 1e6), cmpro_ratio_memory <= 8)
    one_file = [os.path.join(args.work, "file000.gb")]
    cmpro_dense = dat_cmpro_dense(args.check, args.work, one_file)
    met &= figure("dat_cmpro_dense_ratio", "%.1f" % cmpro_dense,
                  "goal <= 8; a 64 KiB name over 20,000 roms, refused past the bound",
                  cmpro_dense <= 8)
    cmpro_edge = dat_cmpro_edge(args.check, args.work, one_file)
    met &= figure("dat_cmpro_edge_ratio", "%.1f" % cmpro_edge,
                  "goal <= 8; the highest over ClrMamePro DATs the bound just lets in",
                  cmpro_edge <= 8)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
