"""quorvantil-web and its simulator, run for a test: a scratch folder, the
simulator on a pty of its own, the server on a port the system picks, and
requests made with http.client so that a test can send any Host, Origin or
body it likes.  Standard library only."""

import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

WEB = os.environ.get("QUORVANTIL_WEB", "")
SIM = os.environ.get("QUORVANTIL_SIM", "")
SCRATCH = os.environ.get("QUORVANTIL_SCRATCH", tempfile.gettempdir())


def scratch(name):
    """A fresh folder named after the test."""
    os.makedirs(SCRATCH, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=name + "-", dir=SCRATCH)
    return folder


def wait_for(condition, seconds, step=0.05):
    """Polls `condition` until it is true or `seconds` pass; its last value."""
    limit = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= limit:
            return value
        time.sleep(step)


class Sim:
    """quorvantil-sim on a pty, started in `folder`."""

    def __init__(self, folder, args=(), link=None):
        self.folder = folder
        argv = [SIM] + list(args)
        if link:
            argv += ["--link", link]
        self.log = open(os.path.join(folder, "sim.err"), "ab")
        self.process = subprocess.Popen(argv, cwd=folder, stdout=subprocess.PIPE,
                                        stderr=self.log)
        self.port = self.process.stdout.readline().decode().strip()
        if not self.port.startswith("/dev/"):
            raise RuntimeError("the simulator printed no port: %r" % self.port)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.log.close()


def demo_image(folder):
    """The simulator's demo ROM, as bytes."""
    path = os.path.join(folder, "demo-image.gb")
    subprocess.run([SIM, "--write-demo", path], check=True)
    with open(path, "rb") as image:
        data = image.read()
    os.remove(path)
    return data


class Web:
    """quorvantil-web on `device` (or none), serving `folder`."""

    def __init__(self, folder, device=None, args=(), program=None, wrapper=(), env=None):
        self.folder = folder
        argv = list(wrapper) + [program or WEB, "--listen", "127.0.0.1:0", "--dir", folder,
                                "--settle-ms", "0", "--quiet-ms", "300"]
        if device:
            argv += ["--device", device]
        argv += list(args)
        self.err = open(os.path.join(folder, "..", os.path.basename(folder) + ".web.err"), "wb")
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self.err,
                                        cwd=folder, start_new_session=True, env=env)
        self.first = self.process.stdout.readline().decode()
        words = self.first.split()
        if len(words) != 5 or words[0] != "open" or words[2:] != ["in", "your", "browser"]:
            raise RuntimeError("quorvantil-web's first line: %r" % self.first)
        self.url = words[1]
        rest = self.url[len("http://"):]
        self.host = rest[:rest.index("/")]
        self.port = int(self.host.rsplit(":", 1)[1])
        self.token = self.url.split("token=", 1)[1]
        self.rest = b""

    def connect(self, timeout=30):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, token=True, host=None,
                timeout=30):
        """The status, the headers and the body of one request."""
        connection = self.connect(timeout)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        sent = {"Host": self.host if host is None else host}
        if token:
            sent["X-Quorvantil-Token"] = self.token
        if body is not None and "Content-Type" not in (headers or {}):
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        if body is not None:
            sent["Content-Length"] = str(len(body))
        for name, value in sent.items():
            if value is not None:
                connection.putheader(name, value)
        connection.endheaders()
        if body is not None:
            connection.send(body)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, response, data

    def json(self, method, path, body=None, **options):
        status, _, data = self.request(method, path, body, **options)
        return status, json.loads(data.decode()) if data else None

    def post(self, path, value, **options):
        return self.json("POST", path, json.dumps(value).encode(), **options)

    def job(self, value):
        status, answer = self.post("/api/jobs", value)
        if status != 202:
            raise AssertionError("POST /api/jobs %r: %d %r" % (value, status, answer))
        return answer["id"]

    def events(self, job, last_id=None, limit=120):
        """Every event of the job's stream until the server ends it:
        (id, type, data) each, and the seconds it took."""
        connection = self.connect(limit)
        headers = {"Host": self.host, "X-Quorvantil-Token": self.token,
                   "Accept": "text/event-stream"}
        if last_id is not None:
            headers["Last-Event-ID"] = str(last_id)
        connection.request("GET", "/api/jobs/%s/events" % job, headers=headers)
        response = connection.getresponse()
        if response.status != 200:
            raise AssertionError("events: %d" % response.status)
        events = []
        fields = {}
        for raw in response:
            line = raw.decode().rstrip("\n")
            if line == "":
                if "data" in fields:
                    events.append((int(fields["id"]), fields["event"], json.loads(fields["data"])))
                fields = {}
                continue
            if line.startswith(":"):
                continue
            name, _, value = line.partition(": ")
            fields[name] = value
        connection.close()
        return events

    def job_wait(self, job, seconds=120):
        """The job's object once it has ended."""
        def ended():
            status, answer = self.json("GET", "/api/jobs/%s" % job)
            return answer if answer["state"] == "ended" else None
        answer = wait_for(ended, seconds, 0.1)
        if not answer:
            raise AssertionError("job %s did not end in %d s" % (job, seconds))
        return answer

    def interrupt(self):
        """Ctrl-C, as a terminal sends it; the exit status."""
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(60)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.err.close()

    def error_text(self):
        with open(self.err.name, "rb") as err:
            return err.read().decode(errors="replace")


def raw_exchange(port, data, read_seconds=10):
    """Sends `data` on a fresh connection and gives what came back before the
    server closed it or `read_seconds` passed."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=read_seconds)
    try:
        sock.sendall(data)
    except OSError:
        pass
    got = b""
    sock.settimeout(read_seconds)
    try:
        while True:
            piece = sock.recv(65536)
            if not piece:
                break
            got += piece
            if b"\r\n\r\n" in got and b"Content-Length: " in got:
                head, _, body = got.partition(b"\r\n\r\n")
                length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
                if len(body) >= length:
                    break
    except socket.timeout:
        pass
    sock.close()
    return got
