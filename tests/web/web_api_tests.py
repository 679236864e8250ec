"""quorvantil-web's API against the real program on the simulator, without a
browser: what it refuses and how, the jobs, their event streams, the stop
and Ctrl-C.  Each case has its own simulator, server and folder."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_support  # noqa: E402
from web_support import Sim, Web, demo_image, raw_exchange, scratch, wait_for  # noqa: E402


class ServedCase(unittest.TestCase):
    sim_args = ["--fast"]
    web_args = ["--test-jobs"]

    def setUp(self):
        self.folder = scratch(self.id().split(".")[-1])
        self.sim = Sim(self.folder, self.sim_args)
        self.addCleanup(self.sim.stop)
        self.dir = os.path.join(self.folder, "dumps")
        os.mkdir(self.dir)
        self.web = Web(self.dir, self.sim.port, self.web_args)
        self.addCleanup(self.web.stop)

    def wait_answers(self):
        def answers():
            status, body = self.web.json("GET", "/api/status")
            return body["port"]["answers"]
        self.assertTrue(wait_for(answers, 20), "the reader never answered")


class Refusals(ServedCase):
    def test_no_token_is_401(self):
        for path in ["/", "/api/status", "/api/files", "/api/jobs/1", "/app.js"]:
            status, _, body = self.web.request("GET", path, token=False)
            self.assertEqual(status, 401, path)
            self.assertIn("error", json.loads(body))
        status, _, _ = self.web.request("GET", "/api/status",
                                        headers={"X-Quorvantil-Token": "0" * 32}, token=False)
        self.assertEqual(status, 401)
        status, _, _ = self.web.request("GET", "/?token=" + "f" * 32, token=False)
        self.assertEqual(status, 401)

    def test_first_visit_sets_the_cookie(self):
        status, response, _ = self.web.request("GET", "/?token=" + self.web.token, token=False)
        self.assertEqual(status, 303)
        self.assertEqual(response.getheader("Location"), "/")
        cookie = response.getheader("Set-Cookie")
        self.assertEqual(cookie, "quorvantil_token=%s; HttpOnly; SameSite=Strict; Path=/"
                         % self.web.token)
        status, response, body = self.web.request(
            "GET", "/", token=False, headers={"Cookie": "other=1; quorvantil_token=" + self.web.token})
        self.assertEqual(status, 200)
        self.assertTrue(response.getheader("Content-Type").startswith("text/html"))
        self.assertIn(b"<html", body)

    def test_foreign_host_is_403(self):
        port = self.web.port
        for host in ["evil.example:%d" % port, "evil.example", "127.0.0.1:%d" % (port + 1),
                     "127.0.0.2:%d" % port, "", "localhost.evil.example:%d" % port]:
            status, _, _ = self.web.request("GET", "/api/status", host=host)
            self.assertEqual(status, 403, host)
        for host in ["127.0.0.1:%d" % port, "localhost:%d" % port, "LOCALHOST:%d" % port]:
            status, _, _ = self.web.request("GET", "/api/status", host=host)
            self.assertEqual(status, 200, host)

    def test_cross_site_post_is_403(self):
        body = json.dumps({"job": "test-count", "steps": 1}).encode()
        for origin in ["http://evil.example", "null", "http://127.0.0.1:%d" % (self.web.port + 1),
                       "https://127.0.0.1:%d" % self.web.port]:
            status, _, _ = self.web.request("POST", "/api/jobs", body, headers={"Origin": origin})
            self.assertEqual(status, 403, origin)
        status, _, _ = self.web.request("POST", "/api/header", b"{}",
                                        headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 403)
        # Nothing was started by the refused ones.
        status, answer = self.web.json("GET", "/api/status")
        self.assertIsNone(answer["job"])
        status, _, _ = self.web.request("POST", "/api/jobs", body,
                                        headers={"Origin": "http://" + self.web.host})
        self.assertEqual(status, 202)

    def test_wrong_content_type_is_415(self):
        body = json.dumps({"job": "test-count", "steps": 1}).encode()
        for kind in ["text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
                     None]:
            status, _, _ = self.web.request("POST", "/api/jobs", body,
                                            headers={"Content-Type": kind})
            self.assertEqual(status, 415, kind)
        status, _, _ = self.web.request("POST", "/api/uploads", b"12",
                                        headers={"Content-Type": "application/json"})
        self.assertEqual(status, 415)
        status, _, _ = self.web.request("POST", "/api/jobs", body,
                                        headers={"Content-Type": "application/json; charset=utf-8"})
        self.assertEqual(status, 202)

    def test_names_outside_the_list_are_refused(self):
        with open(os.path.join(self.dir, "kept.gb"), "wb") as kept:
            kept.write(b"\x01\x02kept")
        with open(os.path.join(self.folder, "secret.gb"), "wb") as secret:
            secret.write(b"secret")
        with open(os.path.join(self.dir, "notes.txt"), "wb") as notes:
            notes.write(b"not a dump")
        os.symlink(os.path.join(self.folder, "secret.gb"), os.path.join(self.dir, "link.gb"))
        status, listing = self.web.json("GET", "/api/files")
        self.assertEqual(status, 200)
        self.assertEqual([entry["name"] for entry in listing["files"]], ["kept.gb"])
        status, _, data = self.web.request("GET", "/files/kept.gb")
        self.assertEqual((status, data), (200, b"\x01\x02kept"))
        for path in ["/files/..%2Fsecret.gb", "/files/%2E%2E%2Fsecret.gb", "/files/../secret.gb",
                     "/files/..%5Csecret.gb", "/files/dumps%2Fkept.gb", "/files/kept.gb%00",
                     "/files/CON", "/files/nul.gb", "/files/COM1.sav", "/files/link.gb",
                     "/files/notes.txt", "/files/.quorvantil-web-uploads", "/files/",
                     "/files/%2Fetc%2Fpasswd", "/files/kept.gb%"]:
            status, _, data = self.web.request("GET", path)
            self.assertIn(status, (400, 404), path)
            self.assertNotIn(b"secret", data, path)
        for name in ["../secret.gb", "link.gb", "notes.txt"]:
            status, _ = self.web.post("/api/jobs", {"job": "check", "name": name})
            self.assertEqual(status, 400, name)

    def test_oversized_upload_is_413_unread(self):
        cap = 8 * 1024 * 1024 + 64 * 1024
        head = ("POST /api/uploads HTTP/1.1\r\nHost: %s\r\nX-Quorvantil-Token: %s\r\n"
                "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                % (self.web.host, self.web.token, cap + 1)).encode()
        # Only the head is sent: the answer must come without the body.
        answer = raw_exchange(self.web.port, head + b"x" * 1000, read_seconds=10)
        self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:80])
        chunked = ("POST /api/uploads HTTP/1.1\r\nHost: %s\r\nX-Quorvantil-Token: %s\r\n"
                   "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
                   % (self.web.host, self.web.token)).encode()
        piece = b"x" * (1024 * 1024)
        body = b"".join(b"%x\r\n" % len(piece) + piece + b"\r\n" for _ in range(9)) + b"0\r\n\r\n"
        answer = raw_exchange(self.web.port, chunked + body, read_seconds=20)
        self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:80])
        status, answer = self.web.json("POST", "/api/uploads", b"y" * cap,
                                       headers={"Content-Type": "application/octet-stream",
                                                "X-File-Name": "../../evil.sav"})
        self.assertEqual(status, 201)
        self.assertEqual(answer["size"], cap)
        # The name the browser gave went nowhere near a path.
        self.assertFalse(os.path.exists(os.path.join(self.folder, "evil.sav")))
        uploads = os.listdir(os.path.join(self.dir, ".quorvantil-web-uploads"))
        self.assertEqual(uploads, ["%s.sav" % answer["upload"]])

    def test_second_job_while_busy_is_409(self):
        first = self.web.job({"job": "test-count", "steps": 300, "step_ms": 10})
        status, answer = self.web.post("/api/jobs", {"job": "test-count", "steps": 1})
        self.assertEqual((status, answer), (409, {"error": "busy", "id": first}))
        status, answer = self.web.post("/api/header", {})
        self.assertEqual(status, 409)
        self.assertEqual(answer["error"], "busy")
        status, answer = self.web.json("GET", "/api/status")
        self.assertEqual(answer["job"], {"id": first, "job": "test-count", "state": "running"})
        self.web.post("/api/jobs/%s/stop" % first, {})
        ended = self.web.job_wait(first)
        self.assertEqual(ended["end"]["exit"], 130)
        self.assertNotEqual(self.web.job({"job": "test-count", "steps": 1}), first)

    def test_idle_connections_are_cut(self):
        """Clients that open connections and send nothing take every one the
        server serves at once, until it cuts them (after 10 s)."""
        idle = [socket.create_connection(("127.0.0.1", self.web.port)) for _ in range(64)]
        self.addCleanup(lambda: [sock.close() for sock in idle])
        begun = time.monotonic()

        def served():
            try:
                return self.web.request("GET", "/api/status", timeout=2)[0] == 200
            except OSError:
                return False
        self.assertTrue(wait_for(served, 30, 0.5))
        self.assertGreater(time.monotonic() - begun, 5)
        # The idle ones were closed by the server.
        idle[0].settimeout(5)
        self.assertEqual(idle[0].recv(10), b"")

    def test_bad_job_bodies_are_400(self):
        for body in [b"not json", b"[]", b"{}", json.dumps({"job": "format-disk"}).encode(),
                     json.dumps({"job": "dump-rom", "reads": "10"}).encode(),
                     json.dumps({"job": "dump-rom", "reads": "auto:1"}).encode(),
                     json.dumps({"job": "dump-rom", "reads": "3", "twice": True}).encode(),
                     json.dumps({"job": "dump-rom", "retries": 101}).encode(),
                     json.dumps({"job": "write-ram", "upload": "1", "confirm": "X"}).encode(),
                     json.dumps({"job": "check"}).encode()]:
            status, _, _ = self.web.request("POST", "/api/jobs", body)
            self.assertEqual(status, 400, body)

    def test_answers_carry_the_safety_headers(self):
        for path in ["/", "/api/status", "/api/files"]:
            status, response, _ = self.web.request("GET", path)
            self.assertEqual(status, 200)
            self.assertEqual(response.getheader("Content-Security-Policy"), "default-src 'self'")
            self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff")
            self.assertEqual(response.getheader("Cache-Control"), "no-store")

    def test_the_token_is_in_the_first_line_alone(self):
        self.web.request("GET", "/?token=" + self.web.token, token=False)
        self.web.job({"job": "test-count", "steps": 3})
        self.web.stop()
        with open(self.web.err.name, "rb") as err:
            self.assertNotIn(self.web.token.encode(), err.read())
        rest = self.web.process.stdout.read()
        self.assertNotIn(self.web.token.encode(), rest)


class Listening(unittest.TestCase):
    def test_other_machines_need_allow_remote(self):
        folder = scratch("listen")
        result = subprocess.run([web_support.WEB, "--listen", "0.0.0.0:0", "--dir", folder],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--allow-remote", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_open_starts_the_browser_on_the_address(self):
        folder = scratch("open")
        bin_dir = os.path.join(folder, "bin")
        os.mkdir(bin_dir)
        opened = os.path.join(folder, "opened")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\n" % opened)
        os.chmod(opener, 0o755)
        environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        web = Web(folder, None, ["--open"], env=environment)
        self.addCleanup(web.stop)
        self.assertTrue(wait_for(lambda: os.path.exists(opened), 10))
        with open(opened) as got:
            self.assertEqual(got.read(), web.url + "\n")


class Streams(ServedCase):
    def test_a_late_stream_replays_from_the_start(self):
        job = self.web.job({"job": "test-count", "steps": 100, "step_ms": 10})
        def midway():
            progress = self.web.json("GET", "/api/jobs/" + job)[1]["progress"]
            return progress is not None and progress["done"] >= 1600
        self.assertTrue(wait_for(midway, 20))
        events = self.web.events(job)
        types = [event[1] for event in events]
        self.assertEqual(events[0][2]["state"], "begin")
        self.assertEqual(types[-1], "end")
        self.assertEqual(events[-1][2], {"type": "end", "exit": 0, "verdict": "OK"})
        self.assertIn("message", types)
        ids = [event[0] for event in events]
        self.assertEqual(ids, sorted(ids))
        last = [event for event in events if event[1] == "progress"][-1][2]
        self.assertEqual((last["state"], last["done"], last["expected"]), ("end", 6400, 6400))
        # After an id, only what came after it.
        again = self.web.events(job, last_id=events[-3][0])
        self.assertEqual([event[0] for event in again], ids[-2:])
        # The job's own object holds the last progress and the end.
        answer = self.web.json("GET", "/api/jobs/" + job)[1]
        self.assertEqual(answer["end"]["exit"], 0)
        self.assertEqual(answer["progress"]["state"], "end")

    def test_steps_reach_a_client_at_most_ten_a_second(self):
        job = self.web.job({"job": "test-count", "steps": 400, "step_ms": 2})
        begun = time.monotonic()
        events = self.web.events(job)
        took = time.monotonic() - begun
        steps = [event for event in events if event[1] == "progress" and event[2]["state"] == "step"]
        self.assertGreater(len(steps), 0)
        self.assertLessEqual(len(steps), took * 10 + 3, "%d steps in %.2f s" % (len(steps), took))
        dones = [event[2]["done"] for event in steps]
        self.assertEqual(dones, sorted(dones))

    def test_stop_ends_the_job_interrupted(self):
        job = self.web.job({"job": "test-count", "steps": 1000, "step_ms": 10})
        time.sleep(0.2)
        status, answer = self.web.post("/api/jobs/%s/stop" % job, {})
        self.assertEqual((status, answer), (202, {}))
        events = self.web.events(job)
        self.assertEqual(events[-1][2], {"type": "end", "exit": 130, "verdict": "interrupted"})


class Dumps(ServedCase):
    web_args = []

    def test_dump_rom_writes_the_image(self):
        self.wait_answers()
        job = self.web.job({"job": "dump-rom"})
        events = self.web.events(job)
        self.assertEqual(events[-1][2], {"type": "end", "exit": 0, "verdict": "OK"})
        headers = [event[2] for event in events if event[1] == "header"]
        self.assertEqual(headers[0]["title"], "QUORVANTIL DEMO")
        with open(os.path.join(self.dir, "QUORVANTIL DEMO.gb"), "rb") as dump:
            self.assertEqual(dump.read(), demo_image(self.folder))
        status, listing = self.web.json("GET", "/api/files")
        names = [entry["name"] for entry in listing["files"]]
        self.assertIn("QUORVANTIL DEMO.gb", names)
        # The report beside it, named before the end and served as the job's file.
        files = [event[2] for event in events if event[1] == "file"]
        self.assertEqual(files[-1], {"type": "file", "role": "report",
                                     "path": "QUORVANTIL DEMO.report.txt"})
        self.assertEqual(events[-2][1], "file")
        self.assertIn("QUORVANTIL DEMO.report.txt", names)
        answer = self.web.json("GET", "/api/jobs/" + job)[1]
        index = [entry["index"] for entry in answer["files"] if entry["role"] == "report"][0]
        status, _, report = self.web.request("GET", "/api/jobs/%s/files/%d" % (job, index))
        self.assertEqual(status, 200)
        self.assertIn(b"program: quorvantil-web ", report)
        self.assertIn(b"verdict: OK (exit 0)", report)

    def test_header_is_read_on_request(self):
        self.wait_answers()
        status, answer = self.web.post("/api/header", {})
        self.assertEqual(status, 200)
        self.assertEqual(answer["header"]["title"], "QUORVANTIL DEMO")
        self.assertEqual(answer["header"]["rom_bytes"], 65536)
        status, answer = self.web.json("GET", "/api/status")
        self.assertEqual(answer["header"]["ram_bytes"], 8192)
        self.assertTrue(answer["port"]["open"])
        status, answer = self.web.json("GET", "/api/ports")
        self.assertEqual(status, 200)
        self.assertEqual(answer["current"], self.sim.port)
        self.assertIsInstance(answer["ports"], list)


class FlakyReads(ServedCase):
    """The claim itself, through the page's default of reads: auto: whenever a
    dump-rom job ends with exit 0, the file holds the cartridge's ROM, byte
    for byte.  At 0.003 % a 64 KiB read has about two flipped bytes, so over
    the seeds some reads agree at once and some never do: both verdicts come."""
    web_args = []

    def setUp(self):
        seed = self.id().rsplit("_", 1)[-1]
        self.sim_args = ["--fast", "--flaky-bit", "3", "--flaky-rate", "0.00003",
                         "--seed", seed]
        super().setUp()

    def check_verdict(self):
        self.wait_answers()
        events = self.web.events(self.web.job({"job": "dump-rom"}))
        end = events[-1][2]
        self.assertEqual(end["type"], "end")
        results = [event[2]["status"] for event in events
                   if event[1] == "line" and event[2]["check"] == "result"]
        if end["exit"] == 0:
            self.assertEqual(end["verdict"], "OK")
            with open(os.path.join(self.dir, "QUORVANTIL DEMO.gb"), "rb") as dump:
                self.assertEqual(dump.read(), demo_image(self.folder))
            self.assertEqual(results[-1], "OK")
        else:
            self.assertEqual(end["exit"], 1, end)
            self.assertNotIn("OK", results)

    def test_ok_is_the_cartridge_seed_1(self):
        self.check_verdict()

    def test_ok_is_the_cartridge_seed_2(self):
        self.check_verdict()

    def test_ok_is_the_cartridge_seed_3(self):
        self.check_verdict()

    def test_ok_is_the_cartridge_seed_4(self):
        self.check_verdict()


class SlowDumps(ServedCase):
    """The line at its real speed: the demo's ROM takes 11 s."""
    sim_args = []
    web_args = []

    def earlier_file(self):
        path = os.path.join(self.dir, "QUORVANTIL DEMO.gb")
        with open(path, "wb") as earlier:
            earlier.write(b"the earlier dump")
        return path

    def leftovers(self):
        return [name for name in os.listdir(self.dir)
                if name not in ("QUORVANTIL DEMO.gb", ".quorvantil-web-uploads")]

    def test_stop_mid_dump_leaves_the_earlier_file(self):
        path = self.earlier_file()
        self.wait_answers()
        job = self.web.job({"job": "dump-rom", "reads": ""})
        time.sleep(2)
        status, _ = self.web.post("/api/jobs/%s/stop" % job, {})
        self.assertEqual(status, 202)
        events = self.web.events(job, limit=30)
        self.assertEqual(events[-1][2]["exit"], 130)
        self.assertEqual(events[-1][2]["verdict"], "interrupted")
        with open(path, "rb") as earlier:
            self.assertEqual(earlier.read(), b"the earlier dump")
        self.assertEqual(self.leftovers(), [])
        # The reader is the server's still, and answers the next job.
        status, answer = self.web.post("/api/header", {})
        self.assertEqual(status, 200, answer)

    def test_ctrl_c_mid_dump_exits_130(self):
        path = self.earlier_file()
        self.wait_answers()
        job = self.web.job({"job": "dump-rom", "reads": ""})
        def transferring():
            answer = self.web.json("GET", "/api/jobs/" + job)[1]
            return answer["progress"] is not None and answer["progress"]["done"] > 0
        self.assertTrue(wait_for(transferring, 10))
        self.assertEqual(self.web.interrupt(), 130)
        with open(path, "rb") as earlier:
            self.assertEqual(earlier.read(), b"the earlier dump")
        self.assertEqual(self.leftovers(), [])
        self.assertIn("interrupted", self.web.error_text())


def big_save_cartridge(folder):
    """A cartridge of 32 KiB save RAM (5.7 s at the line's speed), so that a
    save's dump is long enough to be cut in the middle; its image's path."""
    image = bytearray(32 * 1024)
    image[0x134:0x134 + 7] = b"BIGSAVE"
    image[0x147] = 0x03  # MBC1+RAM+BATTERY
    image[0x148] = 0x00  # 32 KiB of ROM
    image[0x149] = 0x03  # 32 KiB of RAM
    path = os.path.join(folder, "bigsave.gb")
    with open(path, "wb") as out:
        out.write(image)
    return path


class SlowSaves(ServedCase):
    """A save's dump writes its temporary file before READRAM."""
    web_args = []

    def setUp(self):
        self.folder = scratch(self.id().split(".")[-1])
        self.sim_args = [big_save_cartridge(self.folder)]
        self.sim = Sim(self.folder, self.sim_args)
        self.addCleanup(self.sim.stop)
        self.dir = os.path.join(self.folder, "dumps")
        os.mkdir(self.dir)
        self.web = Web(self.dir, self.sim.port, self.web_args)
        self.addCleanup(self.web.stop)

    def test_ctrl_c_mid_save_removes_the_temporary_file(self):
        path = os.path.join(self.dir, "BIGSAVE.sav")
        with open(path, "wb") as earlier:
            earlier.write(b"the earlier save")
        self.wait_answers()
        job = self.web.job({"job": "dump-ram"})
        def transferring():
            answer = self.web.json("GET", "/api/jobs/" + job)[1]
            return answer["progress"] is not None and answer["progress"]["done"] > 0
        self.assertTrue(wait_for(transferring, 10))
        self.assertEqual(self.web.interrupt(), 130)
        with open(path, "rb") as earlier:
            self.assertEqual(earlier.read(), b"the earlier save")
        self.assertEqual(sorted(os.listdir(self.dir)), [".quorvantil-web-uploads", "BIGSAVE.sav"])
        self.assertIn("interrupted", self.web.error_text())

class Jobs(ServedCase):
    """The jobs besides the dumps, through uploads."""
    sim_args = ["--fast", "--save-out", "received.sav"]
    web_args = []

    def upload(self, data, name):
        status, answer = self.web.json("POST", "/api/uploads", data,
                                       headers={"Content-Type": "application/octet-stream",
                                                "X-File-Name": name})
        self.assertEqual(status, 201, answer)
        return answer["upload"]

    def test_write_ram_writes_only_the_cartridge_named(self):
        self.wait_answers()
        save = bytes((i * 7 + 3) % 256 for i in range(8192))
        upload = self.upload(save, "mine.sav")
        received = os.path.join(self.folder, "received.sav")
        job = self.web.job({"job": "write-ram", "upload": upload, "confirm": "ANOTHER GAME"})
        events = self.web.events(job)
        self.assertEqual(events[-1][2]["exit"], 2)
        self.assertFalse(os.path.exists(received))

        job = self.web.job({"job": "write-ram", "upload": upload, "confirm": "QUORVANTIL DEMO"})
        events = self.web.events(job)
        self.assertEqual(events[-1][2], {"type": "end", "exit": 0, "verdict": "OK"})
        with open(received, "rb") as written:
            self.assertEqual(written.read(), save)
        # The backup taken first is the cartridge's save as it was.
        answer = self.web.json("GET", "/api/jobs/" + job)[1]
        backups = [entry for entry in answer["files"] if entry["role"] == "backup"]
        self.assertEqual(len(backups), 1, answer["files"])
        # Where the dumps are, under the cartridge's name, and listed.
        self.assertTrue(backups[0]["name"].startswith("QUORVANTIL DEMO.backup-"), backups)
        listed = [entry["name"] for entry in self.web.json("GET", "/api/files")[1]["files"]]
        self.assertIn(backups[0]["name"], listed)
        status, response, data = self.web.request(
            "GET", "/api/jobs/%s/files/%d" % (job, backups[0]["index"]))
        self.assertEqual(status, 200)
        self.assertIn("attachment", response.getheader("Content-Disposition"))
        demo_save = os.path.join(self.folder, "demo.sav")
        subprocess.run([web_support.SIM, "--write-demo-sav", demo_save], check=True)
        with open(demo_save, "rb") as original:
            self.assertEqual(data, original.read())
        status, _, _ = self.web.request("GET", "/api/jobs/%s/files/%d" % (job, len(answer["files"])))
        self.assertEqual(status, 404)

    def test_check_of_an_upload_gives_the_checkers_lines(self):
        image = demo_image(self.folder)
        job = self.web.job({"job": "check", "upload": self.upload(image, "demo.gb")})
        events = self.web.events(job)
        lines = [event[2] for event in events if event[1] == "line"]
        self.assertEqual(lines[-1]["check"], "result")
        self.assertEqual(lines[-1]["status"], "OK")
        self.assertEqual(events[-1][2]["exit"], 0)
        spoilt = bytearray(image)
        spoilt[0x14D] ^= 0xFF  # the header checksum
        job = self.web.job({"job": "check", "upload": self.upload(bytes(spoilt), "spoilt.gb")})
        events = self.web.events(job)
        statuses = [event[2]["status"] for event in events if event[1] == "line"]
        self.assertIn("BAD", statuses)
        self.assertEqual(events[-1][2], {"type": "end", "exit": 1, "verdict": "BAD"})


class Silent(ServedCase):
    """A reader that never answers."""
    sim_args = ["--fast", "--mute"]
    web_args = []

    def test_header_of_a_silent_reader_is_503(self):
        def opened():
            return self.web.json("GET", "/api/status")[1]["port"]["open"]
        self.assertTrue(wait_for(opened, 20))
        status, answer = self.web.post("/api/header", {})
        self.assertEqual(status, 503, answer)
        self.assertIn("error", answer)
        status, answer = self.web.json("GET", "/api/status")
        self.assertFalse(answer["port"]["answers"])
        self.assertIsNone(answer["header"])
        # A job on it ends as the command line's would: no answer, exit 1.
        events = self.web.events(self.web.job({"job": "dump-ram"}))
        self.assertEqual(events[-1][2], {"type": "end", "exit": 1, "verdict": "BAD"})
        self.assertEqual(sorted(os.listdir(self.dir)), [".quorvantil-web-uploads"])



class Unplugged(unittest.TestCase):
    def test_a_reader_gone_and_back(self):
        folder = scratch("unplugged")
        link = os.path.join(folder, "reader")
        sim = Sim(folder, ["--fast"], link=link)
        web = Web(folder, link)
        self.addCleanup(web.stop)

        def port_state():
            return web.json("GET", "/api/status")[1]["port"]
        self.assertTrue(wait_for(lambda: port_state()["answers"], 20))
        sim.stop()
        self.assertTrue(wait_for(lambda: not port_state()["open"], 10), port_state())
        status, answer = web.json("GET", "/api/status")
        self.assertIsNone(answer["header"])
        sim = Sim(folder, ["--fast"], link=link)
        self.addCleanup(sim.stop)
        self.assertTrue(wait_for(lambda: port_state()["answers"], 20), port_state())


class UnderWine(unittest.TestCase):
    """quorvantil-web.exe under Wine, a native client: the cross build's
    sockets, threads and port under the same API."""

    def test_the_exe_serves_a_native_client(self):
        exe = os.environ.get("QUORVANTIL_WIN_WEB_EXE", "")
        required = os.environ.get("QUORVANTIL_REQUIRE_WINE") == "1"
        if not exe or not os.path.exists(exe):
            if required:
                self.fail("QUORVANTIL_REQUIRE_WINE=1 but there is no quorvantil-web.exe")
            self.skipTest("no quorvantil-web.exe")
        folder = scratch("wine")
        link = os.path.join(folder, "reader")
        sim = Sim(folder, ["--fast"], link=link)
        self.addCleanup(sim.stop)
        prefix = os.path.join(folder, "prefix")
        made = subprocess.run([os.environ["QUORVANTIL_WINE_PREFIX_TOOL"], "make", prefix, link],
                              capture_output=True, timeout=600)
        if made.returncode == 77 and not required:
            self.skipTest(made.stdout.decode())
        self.assertEqual(made.returncode, 0, made.stderr)
        self.addCleanup(subprocess.run, [os.environ["QUORVANTIL_WINE_PREFIX_TOOL"], "stop", prefix])
        environment = dict(line.split("=", 1) for line in made.stdout.decode().splitlines())
        os.environ.update(environment)
        dumps = os.path.join(folder, "dumps")
        os.mkdir(dumps)
        web = Web(dumps, None, ["--port", "1"], program=exe, wrapper=["wine"])
        self.addCleanup(web.stop)
        # Wine's console takes no Ctrl-C from a signal: the prefix's end stops it.
        self.addCleanup(web.process.kill)
        status, _, _ = web.request("GET", "/api/status", token=False)
        self.assertEqual(status, 401)
        def answers():
            return web.json("GET", "/api/status")[1]["port"]["answers"]
        self.assertTrue(wait_for(answers, 60), web.json("GET", "/api/status"))
        job = web.job({"job": "dump-rom", "reads": ""})
        events = web.events(job, limit=120)
        self.assertEqual(events[-1][2], {"type": "end", "exit": 0, "verdict": "OK"})
        with open(os.path.join(dumps, "QUORVANTIL DEMO.gb"), "rb") as dump:
            self.assertEqual(dump.read(), demo_image(folder))


if __name__ == "__main__":
    unittest.main()
