#!/usr/bin/env python3
"""quorvantil-web against quorvantil-cli on the simulator at the line's real
speed: a dump through the web API takes the line's time as the command
line's does (each one's wall over its line floor, both in one run: the
demo's 64 KiB at 5760 bytes a second and the closing 2.45 s of silence, and
for the command line the 2.45 s drain before its header, which the server
made once when it opened the port); the server's
processor time while it streams the dump's events; and 20 event-stream
clients at once do not slow the dump.  Prints "name: value (goal)" lines;
exit 1 when a goal is missed.

  bench/web_bench.py --web build-bench/web/quorvantil-web \\
      --cli build-bench/cli/quorvantil-cli --sim build-bench/sim/quorvantil-sim \\
      --work build-bench/bench-work/web
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

LINE_RATE = 5760.0  # bytes a second: 57600 baud, 8N1
QUIET_S = 2.45      # the silence that ends a dump
ROM_BYTES = 65536   # the simulator's demo cartridge

failed = False


def figure(name, value, goal, met):
    global failed
    print("%s: %s (%s)%s" % (name, value, goal, "" if met else " MISSED"))
    failed = failed or not met


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


class Sim:
    def __init__(self, sim, folder):
        self.process = subprocess.Popen([sim], cwd=folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.port = self.process.stdout.readline().decode().strip()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)


class Web:
    def __init__(self, web, device, folder):
        self.process = subprocess.Popen(
            [web, "--device", device, "--listen", "127.0.0.1:0", "--dir", folder,
             "--settle-ms", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        url = self.process.stdout.readline().decode().split()[1]
        self.host = url.split("/")[2]
        self.port = int(self.host.split(":")[1])
        self.token = url.split("token=")[1]

    def headers(self):
        return {"Host": self.host, "X-Quorvantil-Token": self.token,
                "Content-Type": "application/json"}

    def call(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        connection.request(method, path, body=json.dumps(body) if body is not None else None,
                           headers=self.headers())
        response = connection.getresponse()
        data = json.loads(response.read() or b"null")
        connection.close()
        return response.status, data

    def wait_answers(self):
        limit = time.monotonic() + 30
        while time.monotonic() < limit:
            if self.call("GET", "/api/status")[1]["port"]["answers"]:
                return
            time.sleep(0.1)
        raise RuntimeError("the reader never answered")

    def stream(self, job, counts):
        """Reads the job's events to their end; counts them in `counts`."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        connection.request("GET", "/api/jobs/%s/events" % job, headers=self.headers())
        response = connection.getresponse()
        events = 0
        for line in response:
            if line.startswith(b"event: "):
                events += 1
        connection.close()
        counts.append(events)

    def dump(self, clients):
        """One dump-rom of a single read with `clients` streams following it:
        the seconds from the request to the last stream's end, and the
        server's processor seconds over them."""
        before = cpu_seconds(self.process.pid)
        begun = time.monotonic()
        status, answer = self.call("POST", "/api/jobs", {"job": "dump-rom", "reads": ""})
        if status != 202:
            raise RuntimeError("POST /api/jobs: %d %r" % (status, answer))
        counts = []
        threads = [threading.Thread(target=self.stream, args=(answer["id"], counts))
                   for _ in range(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        wall = time.monotonic() - begun
        cpu = cpu_seconds(self.process.pid) - before
        end = self.call("GET", "/api/jobs/%s" % answer["id"])[1]["end"]
        if end["exit"] != 0:
            raise RuntimeError("the web dump ended with %r" % end)
        return wall, cpu, counts

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(30)


def same_as_demo(sim, path, folder):
    demo = os.path.join(folder, "demo.gb")
    subprocess.run([sim, "--write-demo", demo], check=True)
    with open(demo, "rb") as a, open(path, "rb") as b:
        return a.read() == b.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--web", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    shutil.rmtree(options.work, ignore_errors=True)
    os.makedirs(options.work)
    floor = ROM_BYTES / LINE_RATE + QUIET_S

    # The command line's dump, from the start of the program to its end.
    folder = os.path.join(options.work, "cli")
    os.makedirs(folder)
    sim = Sim(options.sim, folder)
    begun = time.monotonic()
    result = subprocess.run([options.cli, "--device", sim.port, "--settle-ms", "0", "dump-rom",
                             "--no-dat", "cli.gb"], cwd=folder, capture_output=True)
    cli_wall = time.monotonic() - begun
    sim.stop()
    if result.returncode != 0 or not same_as_demo(options.sim, os.path.join(folder, "cli.gb"), folder):
        raise RuntimeError("the command line's dump failed: %r" % result.stderr)

    folder = os.path.join(options.work, "web")
    os.makedirs(folder)
    sim = Sim(options.sim, folder)
    web = Web(options.web, sim.port, folder)
    try:
        web.wait_answers()
        one_wall, one_cpu, one_counts = web.dump(1)
        many_wall, many_cpu, many_counts = web.dump(20)
    finally:
        web.stop()
        sim.stop()
    if not same_as_demo(options.sim, os.path.join(folder, "QUORVANTIL DEMO.gb"), folder):
        raise RuntimeError("the web dump is not the simulator's image")

    # The command line drains the line to a 2.45 s silence before its header,
    # every run; the server did so once, when it opened the port.
    cli_floor = floor + QUIET_S
    cli_ratio = cli_wall / cli_floor
    web_ratio = one_wall / floor
    figure("cli_dump_ratio", "%.4f (%.2f s, floor %.2f s)" % (cli_ratio, cli_wall, cli_floor),
           "<= 1.02", cli_ratio <= 1.02)
    figure("web_dump_ratio", "%.4f (%.2f s, floor %.2f s)" % (web_ratio, one_wall, floor),
           "<= 1.02", web_ratio <= 1.02)
    figure("web_over_cli", "%.4f" % (web_ratio / cli_ratio), "<= 1.01",
           web_ratio / cli_ratio <= 1.01)
    figure("web_cpu_ratio", "%.4f (%.3f s over %.1f s, one stream)" % (one_cpu / one_wall, one_cpu,
                                                                       one_wall),
           "<= 0.03", one_cpu / one_wall <= 0.03)
    figure("web_events_per_s", "%.1f (%d events in %.1f s)" % (one_counts[0] / one_wall,
                                                               one_counts[0], one_wall),
           "<= 11", one_counts[0] / one_wall <= 11)
    figure("web_20_streams_ratio", "%.4f (%.2f s with 20 streams)" % (many_wall / one_wall,
                                                                      many_wall),
           "<= 1.01", many_wall / one_wall <= 1.01)
    figure("web_20_streams_cpu_ratio", "%.4f (%.3f s)" % (many_cpu / many_wall, many_cpu),
           "<= 0.05", many_cpu / many_wall <= 0.05)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
