#!/usr/bin/env python3
"""Measures quorvantil against quorvantil-sim and prints each figure as
"name: value (goal)".

The client is driven as a user would drive it: answers on a pipe to its
standard input, its standard output read with a time stamp on every chunk.
The time stamps are CLOCK_MONOTONIC, the clock of the simulator's --log, so
the client's console and the simulator's events share one time line.

Runs, one after the other, each with a simulator and a folder of its own:
  paced    a 256 KiB ROM dump at the real line speed: sim_rate_ratio,
           dump_time_ratio, dump_cpu_ratio
  small    a 32 KiB ROM dump, unpaced, under /usr/bin/time -v: peak RSS
  large    an 8 MiB ROM dump, unpaced, under /usr/bin/time -v: peak RSS and
           dump_fast_mb_s
  upload   a 32 KiB save upload (512 blocks) to bench/upload_device:
           upload_time_ratio, upload_cpu_ratio, and the gaps between the
           bytes as the device saw them
  strace   the same upload with the client under strace: upload_min_gap_ms,
           the least time between two of the client's own writes of a byte
  wine     the same upload by quorvantil.exe under Wine (with --exe):
           upload_wine_ratio
Every dumped file is compared with the image, and the uploaded save with
what the device received; a mismatch fails the run.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

LINE_RATE = 5760  # bytes a second at 57600 baud, 8N1
CLOSING_SILENCE_S = 49 * 0.050  # 49 pauses of 50 ms before the 50th empty poll
UPLOAD_BYTE_PAUSE_S = 0.001  # after every byte of a block
UPLOAD_BLOCK_PAUSE_S = 0.020  # after every block
UPLOAD_BLOCK_FLOOR_S = 64 * UPLOAD_BYTE_PAUSE_S + UPLOAD_BLOCK_PAUSE_S
MENU = b"\nSelect an option below\n0. Read Header\n1. Dump ROM\n2. Save RAM\n3. Write RAM\n4. Exit\n>"
FINISHED = b"\nFinished\n"
KIB = 1024


def now():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def image_make(path, title, cart_type, rom_code, ram_code, size):
    """A ROM image of `size` bytes: a byte pattern of our own, the header
    fields the simulator reads, and valid checksums."""
    rom = bytearray((i * 131 + (i >> 9)) & 0xFF for i in range(size))
    rom[0x134:0x144] = title.encode().ljust(16, b"\0")[:16]
    rom[0x147] = cart_type
    rom[0x148] = rom_code
    rom[0x149] = ram_code
    check = 0
    for byte in rom[0x134:0x14D]:
        check = (check - byte - 1) & 0xFF
    rom[0x14D] = check
    total = (sum(rom) - rom[0x14E] - rom[0x14F]) & 0xFFFF
    rom[0x14E:0x150] = bytes((total >> 8, total & 0xFF))
    with open(path, "wb") as out:
        out.write(rom)
    return bytes(rom)


class Console:
    """A started client, its standard output collected with time stamps."""

    def __init__(self, argv, cwd, env):
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.out = bytearray()
        self.stamps = []  # (time, length of out after the chunk)
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.console_collect, daemon=True)
        self.reader.start()

    def console_collect(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            stamp = now()
            with self.changed:
                if chunk:
                    self.out += chunk
                    self.stamps.append((stamp, len(self.out)))
                self.changed.notify_all()
            if not chunk:
                return

    def console_wait(self, needle, start=0, limit=120.0):
        """Time at which `needle` had arrived whole after offset `start`."""
        deadline = now() + limit
        with self.changed:
            while True:
                found = self.out.find(needle, start)
                if found >= 0:
                    end = found + len(needle)
                    return next(t for t, length in self.stamps if length >= end), end
                left = deadline - now()
                if left <= 0 or (not self.reader.is_alive() and self.proc.poll() is not None):
                    raise RuntimeError("no %r on the console; it shows: %r"
                                       % (needle, bytes(self.out[-400:])))
                self.changed.wait(min(left, 0.1))

    def console_time_of(self, offset):
        """Time at which the byte at `offset` arrived."""
        with self.changed:
            return next(t for t, length in self.stamps if length > offset)

    def console_send(self, text):
        self.proc.stdin.write(text)
        self.proc.stdin.flush()

    def console_finish(self):
        self.console_send(b"4\n")
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.reader.join(timeout=5)


def process_cpu_s(pid):
    """CPU time of a process so far, in seconds, at nanosecond resolution."""
    with open("/proc/%d/schedstat" % pid) as stat:
        return int(stat.read().split()[0]) / 1e9


def sim_start(sim, image, log, extra):
    proc = subprocess.Popen([sim, "--log", log] + extra + [image], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    port = proc.stdout.readline().decode().strip()
    if not port:
        raise RuntimeError("the simulator printed no port")
    return proc, port


def sim_stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=10)


def sim_log_events(log, name):
    """(time in s, fields) of every event called `name`."""
    events = []
    with open(log) as lines:
        for line in lines:
            parts = line.split()
            if len(parts) >= 2 and parts[1] == name:
                fields = dict(part.split("=", 1) for part in parts[2:] if "=" in part)
                events.append((int(parts[0]) / 1e6, fields))
    return events


def run_folder(work, name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def client_start(client, folder, port, time_file=None, wrapper=()):
    env = dict(os.environ, QUORVANTIL_COM1=port)
    argv = list(wrapper) + [client]
    if time_file:
        argv = ["/usr/bin/time", "-v", "-o", time_file] + argv
    console = Console(argv, folder, env)
    console.console_wait(MENU, limit=30)
    return console


def wine_prefix_make(work, port):
    """A Wine prefix of its own whose COM1 is `port`; returns its environment.
    Wine reads the port mapping when its server starts, so the server is
    stopped after the change."""
    prefix = os.path.join(work, "wine-prefix")
    # No display: Wine stays a console-only affair even on a desktop.
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wineboot", "-i"], check=True, timeout=300, **quiet)
        # The new prefix's registry is written when its server ends.
        subprocess.run(["wineserver", "-w"], timeout=60, **quiet)
    subprocess.run(["wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1",
                    "/t", "REG_SZ", "/d", port, "/f"], check=True, timeout=120, **quiet)
    subprocess.run(["wineserver", "-k"], timeout=60, **quiet)
    subprocess.run(["wineserver", "-w"], timeout=60, **quiet)
    return env


def wine_client_start(exe, folder, env):
    """quorvantil.exe under Wine, up to its first menu; the Windows runtime
    ends its lines in CR LF."""
    console = Console(["wine", exe], folder, env)
    console.console_wait(crlf(MENU), limit=120)
    return console


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def dump_run(args, name, title, rom_code, size, fast):
    """One ROM dump; returns what was measured of it."""
    folder = run_folder(args.work, name)
    image = image_make(os.path.join(folder, "image.gb"), title, 0, rom_code, 0, size)
    log = os.path.join(folder, "sim.log")
    time_file = os.path.join(folder, "time.txt") if fast else None
    sim, port = sim_start(args.sim, os.path.join(folder, "image.gb"), log,
                          ["--fast"] if fast else [])
    try:
        console = client_start(args.client, folder, port, time_file)
        start = len(console.out)
        client_pid = console.proc.pid
        cpu_before = None if fast else process_cpu_s(client_pid)
        answered = now()
        console.console_send(b"1\n")
        finished, end = console.console_wait(FINISHED, start, limit=60 + 3 * size / LINE_RATE)
        cpu_after = None if fast else process_cpu_s(client_pid)
        last_hash = console.out.rfind(b"#", start, end)
        got_last_data = console.console_time_of(last_hash)
        console.console_finish()
    finally:
        sim_stop(sim)
    dumped = open(os.path.join(folder, title + ".gb"), "rb").read()
    if dumped != image:
        raise RuntimeError("%s: the dumped file (%d bytes) differs from the image (%d bytes)"
                           % (name, len(dumped), len(image)))
    begin = sim_log_events(log, "stream_begin")[-1][0]
    end_time, end_fields = sim_log_events(log, "stream_end")[-1]
    result = {
        "wall_s": finished - answered,
        "data_s": got_last_data - answered,
        "sent_bytes": int(end_fields["sent"]),
        "sim_send_s": end_time - begin,
    }
    if cpu_before is not None:
        result["cpu_s"] = cpu_after - cpu_before
    if time_file:
        with open(time_file) as report:
            rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read())
        result["rss_kib"] = int(rss.group(1))
    return result


def upload_run(args, how):
    """A 32 KiB save upload, answered by bench/upload_device; returns what was
    measured.  `how` is "native", "strace" (the client under strace, which
    logs its writes) or "wine" (quorvantil.exe under Wine).  The simulator's
    log stamps bytes when its sleeping reader wakes, which a busy machine
    delays by milliseconds; the device here spins on the line, so its stamps
    show the gaps the client leaves between the bytes."""
    folder = run_folder(args.work, "upload-" + how)
    title = "BENCHSAVE"
    blocks = 512
    save = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(blocks * 64))
    with open(os.path.join(folder, title + ".sav"), "wb") as out:
        out.write(save)
    stamps_path = os.path.join(folder, "stamps.txt")
    received_path = os.path.join(folder, "received.sav")
    trace_path = os.path.join(folder, "writes.strace")
    if how == "wine":
        # COM1 leads to a link made once the device is there: the device
        # gives up when the header query is long in coming, and a new
        # prefix takes longer than that to make.
        port_link = os.path.join(folder, "COM1")
        wine_env = wine_prefix_make(args.work, port_link)
    device = subprocess.Popen([args.device, title, str(blocks), stamps_path, received_path],
                              stdout=subprocess.PIPE)
    texts = crlf if how == "wine" else (lambda text: text)
    try:
        port = device.stdout.readline().decode().strip()
        if how == "wine":
            os.symlink(port, port_link)
            console = wine_client_start(args.exe, folder, wine_env)
        else:
            # Only the writes stop the client under strace (--seccomp-bpf),
            # and -ttt stamps each as it starts.
            wrapper = (["strace", "-f", "--seccomp-bpf", "-ttt", "-e", "trace=write",
                        "-o", trace_path] if how == "strace" else [])
            console = client_start(args.client, folder, port, wrapper=wrapper)
        start = len(console.out)
        console.console_send(b"3\n")
        console.console_wait(texts(b"\n>"), start, limit=10)
        cpu_before = process_cpu_s(console.proc.pid) if how == "native" else None
        answered = now()
        console.console_send(b"y\n")
        finished, _ = console.console_wait(texts(FINISHED), start, limit=300)
        cpu_after = process_cpu_s(console.proc.pid) if how == "native" else None
        device.wait(timeout=30)
        console.console_finish()
    finally:
        if device.poll() is None:
            device.kill()
            device.wait()
    received = open(received_path, "rb").read()
    if received != save:
        raise RuntimeError("upload %s: the device received %d bytes, not the save's %d"
                           % (how, len(received), len(save)))
    times = [int(line) / 1e6 for line in open(stamps_path)]
    gaps = [b - a for a, b in zip(times, times[1:])]
    within = [gap for i, gap in enumerate(gaps) if (i + 1) % 64 != 0]
    result = {"wall_s": finished - answered, "blocks": blocks, "min_gap_s": min(within),
              "short_gaps": sum(1 for gap in within if gap < UPLOAD_BYTE_PAUSE_S),
              "early_bytes": bytes_early(gaps)}
    if cpu_before is not None:
        result["cpu_s"] = cpu_after - cpu_before
    if how == "strace":
        writes = strace_byte_writes(trace_path)[-len(save):]
        if len(writes) != len(save):
            raise RuntimeError("upload strace: %d writes of a byte logged, not %d"
                               % (len(writes), len(save)))
        result["write_gaps_s"] = [b - a for a, b in zip(writes, writes[1:])]
    return result


def strace_byte_writes(path):
    """Start times of the client's one-byte writes to the port, in order,
    from strace -ttt: lines such as
        1734567890.123456 write(3, "\\x12", 1) = 1
    Standard output is descriptor 1; the port is the other one written to."""
    line_format = re.compile(r"^(?:\d+ +)?(\d+\.\d+) write\((\d+), .*, 1\) += 1$")
    writes = []
    with open(path) as lines:
        for line in lines:
            match = line_format.match(line.strip())
            if match and int(match.group(2)) > 2:
                writes.append(float(match.group(1)))
    return writes


def bytes_early(gaps):
    """Bytes that came sooner after the one before than the client's pauses
    allow: 1 ms within a block, 1 ms + 20 ms from a block's last byte to the
    next block's first.  The pty hands bytes over with a delay of its own, so
    a byte handed over late shows a long gap and the next a short one (0 when
    they are handed over together); what the late byte's gap had over its
    floor counts towards the gaps after it.  A client that paused too little
    runs out of that margin and shows up here; pty delays never do."""
    early = 0
    margin = 0.0
    for i, gap in enumerate(gaps):
        floor = UPLOAD_BYTE_PAUSE_S + (UPLOAD_BLOCK_PAUSE_S if (i + 1) % 64 == 0 else 0)
        margin = gap - floor + max(margin, 0.0)
        if margin < 0:
            early += 1
    return early


def figure(name, value, goal_text, met):
    print("%s: %s (%s)%s" % (name, value, goal_text, "" if met else "  MISSED"), flush=True)
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--client", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--device", required=True, help="bench/upload_device, built")
    parser.add_argument("--work", required=True)
    parser.add_argument("--exe", default="",
                        help="a cross-built quorvantil.exe, for the upload under Wine")
    parser.add_argument("--runs", default="paced,small,large,upload,strace,wine",
                        help="the runs to make, of those named here")
    args = parser.parse_args()
    # The client runs in a folder of its own: every path must hold from there.
    args.client, args.sim, args.device, args.work = (
        os.path.abspath(path) for path in (args.client, args.sim, args.device, args.work))
    if args.exe:
        args.exe = os.path.abspath(args.exe)
    os.makedirs(args.work, exist_ok=True)
    runs = args.runs.split(",")

    met = True
    if "paced" in runs:
        met &= dump_paced_figures(dump_run(args, "paced", "BENCHPACED", 3, 256 * KIB, fast=False))
    if "small" in runs and "large" in runs:
        met &= dump_fast_figures(dump_run(args, "small", "BENCHSMALL", 0, 32 * KIB, fast=True),
                                 dump_run(args, "large", "BENCHLARGE", 8, 8 * KIB * KIB, fast=True))
    if "upload" in runs:
        met &= upload_figures(upload_run(args, "native"))
    if "strace" in runs:
        met &= upload_strace_figures(args)
    if "wine" in runs:
        met &= upload_wine_figures(args)
    return 0 if met else 1


def dump_paced_figures(paced):
    met = True
    rate_ratio = (paced["sent_bytes"] - 1) / paced["sim_send_s"] / LINE_RATE
    met &= figure("sim_rate_ratio", "%.4f" % rate_ratio, "goal 0.99 to 1.01",
                  0.99 <= rate_ratio <= 1.01)
    time_ratio = paced["wall_s"] / (paced["sim_send_s"] + CLOSING_SILENCE_S)
    met &= figure("dump_time_ratio", "%.4f" % time_ratio,
                  "goal <= 1.01; %.2f s for %.2f s of sending + 2.45 s of silence"
                  % (paced["wall_s"], paced["sim_send_s"]), time_ratio <= 1.01)
    cpu_ratio = paced["cpu_s"] / paced["wall_s"]
    met &= figure("dump_cpu_ratio", "%.5f" % cpu_ratio,
                  "goal <= 0.01; %.3f CPU s over %.2f s" % (paced["cpu_s"], paced["wall_s"]),
                  cpu_ratio <= 0.01)
    return met


def dump_fast_figures(small, large):
    met = True
    rss_ratio = large["rss_kib"] / small["rss_kib"]
    met &= figure("dump_rss_ratio", "%.3f" % rss_ratio,
                  "goal <= 1.10, both < 4 MiB; 8 MiB dump %d KiB, 32 KiB dump %d KiB"
                  % (large["rss_kib"], small["rss_kib"]),
                  rss_ratio <= 1.10 and max(large["rss_kib"], small["rss_kib"]) < 4 * KIB)
    mb_s = large["sent_bytes"] / large["data_s"] / 1e6
    met &= figure("dump_fast_mb_s", "%.2f" % mb_s,
                  "goal >= 2; %d bytes in %.3f s" % (large["sent_bytes"], large["data_s"]),
                  mb_s >= 2)
    return met


def upload_figures(upload):
    met = True
    floor = upload["blocks"] * UPLOAD_BLOCK_FLOOR_S
    upload_ratio = upload["wall_s"] / floor
    met &= figure("upload_time_ratio", "%.4f" % upload_ratio,
                  "goal <= 1.03; %.2f s for a floor of %.3f s"
                  % (upload["wall_s"], floor), upload_ratio <= 1.03)
    cpu_ratio = upload["cpu_s"] / upload["wall_s"]
    met &= figure("upload_cpu_ratio", "%.4f" % cpu_ratio,
                  "goal <= 0.05; %.3f CPU s over %.2f s" % (upload["cpu_s"], upload["wall_s"]),
                  cpu_ratio <= 0.05)
    met &= figure("upload_early_bytes", "%d" % upload["early_bytes"],
                  "goal 0: bytes the device saw sooner after the one before than 1 ms, "
                  "allowing for the pty's own delays; %d single gaps under 1 ms, least %.3f ms"
                  % (upload["short_gaps"], upload["min_gap_s"] * 1e3),
                  upload["early_bytes"] == 0)
    return met


def upload_strace_figures(args):
    if shutil.which("strace") is None:
        return figure("upload_min_gap_ms", "skipped", "strace is not installed", True)
    gaps = upload_run(args, "strace")["write_gaps_s"]
    least = min(gaps)
    return figure("upload_min_gap_ms", "%.3f" % (least * 1e3),
                  "goal >= 1.000: least time between two of the client's writes of a byte, "
                  "from strace; %d of %d gaps under 1.010 ms"
                  % (sum(1 for gap in gaps if gap < 0.00101), len(gaps)),
                  least >= 0.001)


def upload_wine_figures(args):
    missing = ("no --exe given" if not args.exe else
               "wine is not installed" if shutil.which("wine") is None else "")
    if missing:
        return figure("upload_wine_ratio", "skipped", missing, True)
    upload = upload_run(args, "wine")
    floor = upload["blocks"] * UPLOAD_BLOCK_FLOOR_S
    ratio = upload["wall_s"] / floor
    return figure("upload_wine_ratio", "%.4f" % ratio,
                  "goal <= 1.10; quorvantil.exe under Wine, %.2f s for a floor of %.3f s; "
                  "%d bytes the device saw early" % (upload["wall_s"], floor,
                                                     upload["early_bytes"]),
                  ratio <= 1.10)


if __name__ == "__main__":
    sys.exit(main())
