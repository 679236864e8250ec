#!/usr/bin/env python3
"""dump-rom --reads auto against the simulator's tired contacts: for each
rate, over many seeds, how many reads it took, its exit status, and whether
the verdict was right (exit 0 only when the file is the true ROM, byte for
byte; an exit 1 is right whenever the image it kept is unverified).

    bench/reads_auto.py --cli build/cli/quorvantil-cli --sim build/sim/quorvantil-sim
    bench/reads_auto.py ... --rates 0.001,0.01,0.05 --seeds 20 --fault bit:3

Prints one table row per rate, in Markdown.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile


def one_run(cli, sim, work, fault, rate, seed, truth, quiet_ms):
    sim_args = [sim, "--fast", "--flaky-rate", str(rate), "--seed", str(seed)]
    kind, line = fault.split(":")
    sim_args += ["--flaky-bit" if kind == "bit" else "--flaky-address", line]
    server = subprocess.Popen(sim_args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    try:
        device = server.stdout.readline().strip()
        out = os.path.join(work, "rom-%s-%d.gb" % (rate, seed))
        run = subprocess.run([cli, "--device", device, "--settle-ms", "0",
                              "--quiet-ms", str(quiet_ms), "dump-rom", "--reads", "auto", out],
                             capture_output=True, text=True, timeout=600)
    finally:
        server.terminate()
        server.wait()
    reads = len(re.findall(r"^Read \d+ of at most", run.stderr, re.M))
    with open(out, "rb") as image:
        right_image = image.read() == truth
    # The claim is the exit status: 0 says the file is the cartridge.
    right = right_image if run.returncode == 0 else run.returncode == 1
    return reads, run.returncode, right, right_image


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--rates", default="0.001,0.01,0.05")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--fault", default="bit:3", help="bit:B or address:A")
    parser.add_argument("--jobs", type=int, default=4, help="runs side by side, each its own sim")
    parser.add_argument("--quiet-ms", type=int, default=300,
                        help="the closing silence (the simulator never sends unasked)")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="reads-auto-")
    truth_path = os.path.join(work, "demo.gb")
    subprocess.run([args.sim, "--write-demo", truth_path], check=True)
    with open(truth_path, "rb") as f:
        truth = f.read()
    print("| fault | rate | seeds | reads taken (min / mean / max) | exit 0 | exit 1 | "
          "verdict right | exit 0 with a wrong image | exit 1 with the true image |")
    print("|---|---|---|---|---|---|---|---|---|")
    wrong = 0
    for rate in [float(r) for r in args.rates.split(",")]:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(
                lambda seed: one_run(args.cli, args.sim, work, args.fault, rate, seed, truth,
                                     args.quiet_ms),
                range(1, args.seeds + 1)))
        reads = [r[0] for r in results]
        ok = sum(1 for r in results if r[1] == 0)
        failed = sum(1 for r in results if r[1] == 1)
        right = sum(1 for r in results if r[2])
        false_ok = sum(1 for r in results if r[1] == 0 and not r[3])
        lost = sum(1 for r in results if r[1] == 1 and r[3])
        wrong += len(results) - right
        print("| %s | %g | %d | %d / %.1f / %d | %d | %d | %d of %d | %d | %d |" % (
            args.fault, rate, len(results), min(reads), sum(reads) / len(reads), max(reads),
            ok, failed, right, len(results), false_ok, lost))
        sys.stdout.flush()
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
