#!/usr/bin/env python3
"""Measures quorvantil-check -r on a made collection against rhash and
prints each figure as "name: value (goal)".

  collection_rhash_ratio     quorvantil-check -r --jobs 1 over the loose files,
                             over rhash --crc32 --md5 --sha1 --sha256 -r (one
                             process) over the same files: the same four
                             digests, one processor each
  collection_jobs_speedup    rhash's time over quorvantil-check -r with every
                             job (the processor count) on the loose files
  collection_zipped_ratio    quorvantil-check -r with every job over the same
                             images zipped (one zip per game, deflated), over
                             the same over the loose files: what inflating adds
  collection_memory_mib      the checker's peak resident memory with every job
                             on the zipped files, against what the jobs may hold

The collection: --files images from 32 KiB to 8 MiB, sizes drawn as Game Boy
ROMs come (most of them 32 KiB to 1 MiB), random bytes, loose in folders of
100 and the same images zipped.  Warm cache: every tree is read once before
it is timed.  Each time is a process's wall time, the least of --runs runs,
the programs in turns.  Every run's output is checked: the checker's result
lines and rhash's lines are counted, and one file's digests compared with
Python's hashlib and zlib.
"""

import argparse
import hashlib
import os
import random
import subprocess
import sys
import time
import zipfile
import zlib

KIB = 1024
MIB = KIB * KIB
# Sizes and weights: many small cartridges, few large ones.
SIZES = [(32 * KIB, 30), (64 * KIB, 15), (128 * KIB, 15), (256 * KIB, 12), (512 * KIB, 12),
         (1 * MIB, 9), (2 * MIB, 4), (4 * MIB, 2), (8 * MIB, 1)]


def figure(name, value, goal_text, met):
    print("%s: %s (%s)%s" % (name, value, goal_text, "" if met else "  MISSED"), flush=True)
    return met


def collection_make(work, count):
    rng = random.Random(34)
    loose = os.path.join(work, "loose")
    zipped = os.path.join(work, "zipped")
    sizes = [size for size, weight in SIZES for _ in range(weight)]
    made = []
    for i in range(count):
        size = rng.choice(sizes)
        folder = "set%02d" % (i // 100)
        name = "Game %04d (World).gb" % i
        data = rng.randbytes(size)
        for root in (loose, zipped):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        path = os.path.join(loose, folder, name)
        with open(path, "wb") as out:
            out.write(data)
        with zipfile.ZipFile(os.path.join(zipped, folder, "Game %04d (World).zip" % i), "w",
                             zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            archive.writestr(name, data)
        made.append((path, len(data)))
    first = made[0][0]
    with open(first, "rb") as f:
        data = f.read()
    want = {"crc32": "%08x" % zlib.crc32(data), "md5": hashlib.md5(data).hexdigest(),
            "sha1": hashlib.sha1(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest()}
    return loose, zipped, sum(size for _, size in made), first, want


def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.perf_counter() - start, done.stdout.decode(errors="replace")


def checker_run(check, tree, jobs, count, first=None, want=None):
    seconds, out = timed([check, "--no-dat", "-r", "--jobs", str(jobs), tree])
    results = out.count(": result: ")
    if results != count + 1:  # each file and the summary
        sys.exit("the checker gave %d result lines for %d files" % (results, count))
    if first is not None:
        for kind, value in want.items():
            if "%s: %s: INFO %s\n" % (first, kind, value) not in out:
                sys.exit("the checker's %s of %s is wrong" % (kind, first))
    return seconds


def rhash_run(tree, count, first, want):
    seconds, out = timed(["rhash", "--crc32", "--md5", "--sha1", "--sha256", "-r", tree])
    lines = [line for line in out.splitlines() if line and not line.startswith(";")]
    if len(lines) != count:
        sys.exit("rhash gave %d lines for %d files" % (len(lines), count))
    return seconds


def peak_rss_of(argv):
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    return int(done.stderr.decode().strip().splitlines()[-1]) * KIB


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", required=True, help="quorvantil-check, built")
    parser.add_argument("--work", required=True)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    args.check = os.path.abspath(args.check)
    os.makedirs(args.work, exist_ok=True)
    for tool in ("rhash", "/usr/bin/time"):
        if subprocess.run(["which", tool], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit("%s is needed (Debian: apt-get install %s)" % (tool, os.path.basename(tool)))

    loose, zipped, total, first, want = collection_make(args.work, args.files)
    # Warm cache: each tree read once before it is timed.
    checker_run(args.check, loose, args.jobs, args.files)
    checker_run(args.check, zipped, args.jobs, args.files)
    rhash_run(loose, args.files, first, want)
    one, every, zip_every, rhash = [], [], [], []
    for _ in range(args.runs):
        one.append(checker_run(args.check, loose, 1, args.files, first, want))
        rhash.append(rhash_run(loose, args.files, first, want))
        every.append(checker_run(args.check, loose, args.jobs, args.files))
        zip_every.append(checker_run(args.check, zipped, args.jobs, args.files))
    one, every, zip_every, rhash = min(one), min(every), min(zip_every), min(rhash)
    described = "%d files, %.0f MiB" % (args.files, total / MIB)

    met = True
    ratio = one / rhash
    met &= figure("collection_rhash_ratio", "%.2f" % ratio,
                  "goal <= 1.10; %s loose: checker --jobs 1 %.2f s, rhash %.2f s"
                  % (described, one, rhash), ratio <= 1.10)
    speedup = rhash / every
    met &= figure("collection_jobs_speedup", "%.1f" % speedup,
                  "goal >= %.1f, 0.7 of the %d jobs; checker --jobs %d %.2f s, rhash %.2f s"
                  % (0.7 * args.jobs, args.jobs, args.jobs, every, rhash),
                  speedup >= 0.7 * args.jobs)
    zip_ratio = zip_every / every
    figure("collection_zipped_ratio", "%.2f" % zip_ratio,
           "no goal; the same images zipped, --jobs %d: %.2f s" % (args.jobs, zip_every), True)
    rss = peak_rss_of([args.check, "--no-dat", "-r", "--jobs", str(args.jobs), zipped])
    # Each job holds one archive and its member, 8 MiB at most each, beside
    # the program and its libraries.
    bound = 32 * MIB + args.jobs * 3 * 8 * MIB
    met &= figure("collection_memory_mib", "%.0f" % (rss / MIB),
                  "goal <= %.0f, 32 MiB and 24 MiB a job; the collection is %.0f MiB"
                  % (bound / MIB, total / MIB), rss <= bound)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
