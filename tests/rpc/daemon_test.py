"""orvexdm-daemon as a process: its secret file, the data folder's lock, SIGTERM, the size limit,
CORS, a wrong token that holds back its own caller alone, and HTTPS and WSS with --rpc-secure.

    python3 daemon_test.py DAEMON
"""
import base64
import json
import os
import signal
import http.client
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_support import wait_until  # noqa: E402

DAEMON = None


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key, as PEM files; returns both paths."""
    certificate = os.path.join(folder, name + ".crt")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, capture_output=True, timeout=60)
    return certificate, key


def websocket_exchange(stream, text):
    """Opens a WebSocket on /jsonrpc over `stream`, sends `text` and returns the first text
    message that comes back (the answer; no notification is due here)."""
    stream.sendall(b"GET /jsonrpc HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                   b"Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   b"Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)) + b"\r\n\r\n")
    received = b""
    while b"\r\n\r\n" not in received:
        received += stream.recv(4096)
    handshake, received = received.split(b"\r\n\r\n", 1)
    if not handshake.startswith(b"HTTP/1.1 101"):
        raise AssertionError(handshake)
    payload = text.encode()
    assert len(payload) < 126
    mask = os.urandom(4)
    stream.sendall(bytes([0x81, 0x80 | len(payload)]) + mask +
                   bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
    while len(received) < 4:
        received += stream.recv(4096)
    assert received[0] == 0x81, received
    length, start = received[1], 2
    if length == 126:
        length, start = int.from_bytes(received[2:4], "big"), 4
    while len(received) < start + length:
        received += stream.recv(4096)
    return received[start:start + length].decode()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DaemonCase(unittest.TestCase):
    """A daemon in a scratch data folder, and calls to it."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.scratch.name, "data")
        self.env = dict(os.environ, ORVEXDM_DATA=self.data, HOME=self.scratch.name)
        self.port = free_port()
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stderr.close()
        self.scratch.cleanup()

    def start(self, *args, secret="s3cret"):
        command = [DAEMON, "--rpc-listen-port", str(self.port),
                   "--dir", os.path.join(self.scratch.name, "downloads"), *args]
        if secret:
            command += ["--rpc-secret", secret]
        process = subprocess.Popen(command, env=self.env, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def post(self, body, headers=None, method="POST"):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/jsonrpc", data=body,
                                         headers=headers or {}, method=method)
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, dict(response.headers), response.read()
        except urllib.error.HTTPError as error:
            return error.code, dict(error.headers), error.read()

    def call(self, method, secret="s3cret"):
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method,
                           "params": [f"token:{secret}"]}).encode()
        return json.loads(self.post(body)[2])

    def wait_serving(self, secret="s3cret"):
        def answers():
            try:
                return "result" in self.call("aria2.getVersion", secret)
            except OSError:
                return False
        wait_until("the daemon to answer", answers, 30)

class DaemonTest(DaemonCase):
    def test_generated_secret_lock_and_sigterm(self):
        daemon = self.start(secret=None)
        secret_path = os.path.join(self.data, "rpc-secret")
        wait_until("the secret file", lambda: os.path.exists(secret_path), 30)
        self.assertEqual(stat.S_IMODE(os.stat(secret_path).st_mode), 0o600)
        with open(secret_path) as f:
            secret = f.read().strip()
        self.assertRegex(secret, r"^[0-9a-f]{48}$")
        self.wait_serving(secret)
        self.assertEqual(self.call("aria2.getVersion", "wrong")["error"]["message"], "Unauthorized")

        other = subprocess.run([DAEMON, "--rpc-listen-port", str(free_port())], env=self.env,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(other.returncode, 1)
        lines = other.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, other.stderr)
        self.assertIn("another instance", lines[0])
        self.assertIn(self.data, lines[0])

        daemon.send_signal(signal.SIGTERM)
        self.assertEqual(daemon.wait(timeout=60), 0)
        self.assertIn(secret_path, daemon.stderr.read())
        with open(os.path.join(self.data, "logs", "orvexdm.log")) as f:
            log = f.read()
        self.assertIn("stopping on SIGTERM", log)
        # The same secret on the next start.
        self.start(secret=None)
        self.wait_serving(secret)

    def test_size_limit_and_cors(self):
        self.start()
        self.wait_serving()
        # Refused on the announced length, before any of the body is read.
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as raw:
            raw.sendall(b"POST /jsonrpc HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                        % (3 * 1024 * 1024))
            self.assertTrue(raw.recv(4096).startswith(b"HTTP/1.1 413"))
        self.assertIn("result", self.call("aria2.getGlobalStat"))
        status, headers, body = self.post(b"{not json")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["error"]["code"], -32700)
        self.assertNotIn("Access-Control-Allow-Origin", headers)
        self.assertEqual(self.post(None, method="OPTIONS")[0], 405)

        # A WebSocket message announced at 3 MiB is refused with close code 1009 ("too big")
        # from its frame header on.
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as ws:
            ws.sendall(b"GET /jsonrpc HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                       b"Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                       b"Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)) + b"\r\n\r\n")
            handshake = b""
            while b"\r\n\r\n" not in handshake:
                handshake += ws.recv(4096)
            self.assertTrue(handshake.startswith(b"HTTP/1.1 101"), handshake)
            ws.sendall(b"\x81\xff" + (3 * 1024 * 1024).to_bytes(8, "big") + b"\0\0\0\0")
            close = ws.recv(4096)
            self.assertEqual(close[0], 0x88)
            self.assertEqual(int.from_bytes(close[2:4], "big"), 1009)
        self.assertIn("result", self.call("aria2.getGlobalStat"))

        self.processes[0].send_signal(signal.SIGTERM)
        self.processes[0].wait(timeout=60)
        self.start("--rpc-allow-origin-all")
        self.wait_serving()
        status, headers, _ = self.post(json.dumps({"id": 1, "method": "aria2.getVersion",
                                                   "params": ["token:s3cret"]}).encode())
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "*")
        status, headers, _ = self.post(None, method="OPTIONS")
        self.assertEqual(status, 200)
        self.assertIn("POST", headers.get("Access-Control-Allow-Methods", ""))

    def test_wrong_token_holds_back_its_own_caller_alone(self):
        self.start()
        self.wait_serving()
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "aria2.getVersion",
                           "params": ["token:wrong"]}).encode()
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as wrong:
            wrong.sendall(b"POST /jsonrpc HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                          % len(body) + body)
            # Another caller is served while the wrong one still waits for its answer.
            self.assertIn("result", self.call("aria2.getGlobalStat"))
            wrong.setblocking(False)
            with self.assertRaises(BlockingIOError):
                wrong.recv(4096)
            wrong.setblocking(True)
            answer = wrong.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"))
        self.assertIn(b"Unauthorized", answer)


class SecureDaemonTest(DaemonCase):
    def setUp(self):
        super().setUp()
        self.certificate, self.key = make_certificate(self.scratch.name, "server")
        self.trusting = ssl.create_default_context(cafile=self.certificate)

    def secure_call(self, context, method="aria2.getVersion"):
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method,
                           "params": ["token:s3cret"]}).encode()
        request = urllib.request.Request(f"https://127.0.0.1:{self.port}/jsonrpc", data=body)
        with urllib.request.urlopen(request, timeout=30, context=context) as response:
            return json.loads(response.read())

    def test_https_and_wss_with_the_certificate(self):
        self.start("--rpc-secure", "--rpc-certificate", self.certificate,
                   "--rpc-private-key", self.key)

        def answers():
            try:
                return self.secure_call(self.trusting)
            except OSError:
                return None
        self.assertIn("version", wait_until("the daemon over HTTPS", answers, 30)["result"])

        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as raw:
            with self.trusting.wrap_socket(raw, server_hostname="127.0.0.1") as secure:
                answer = json.loads(websocket_exchange(secure, json.dumps(
                    {"jsonrpc": "2.0", "id": 7, "method": "aria2.getGlobalStat",
                     "params": ["token:s3cret"]})))
        self.assertEqual(answer["id"], 7)
        self.assertIn("numActive", answer["result"])

        # Plain HTTP on the TLS port gets no answer.
        with self.assertRaises((OSError, http.client.HTTPException)):
            self.call("aria2.getVersion")
        # A client that trusts another certificate refuses this server.
        other, _ = make_certificate(self.scratch.name, "other")
        with self.assertRaises(urllib.error.URLError) as refused:
            self.secure_call(ssl.create_default_context(cafile=other))
        self.assertIsInstance(refused.exception.reason, ssl.SSLCertVerificationError)
        # The server serves on after both.
        self.assertIn("result", self.secure_call(self.trusting, "aria2.getGlobalStat"))

    def test_refuses_to_start_without_usable_files(self):
        _, other_key = make_certificate(self.scratch.name, "other")
        garbage = os.path.join(self.scratch.name, "garbage.pem")
        with open(garbage, "w") as f:
            f.write("not a PEM file\n")
        missing = os.path.join(self.scratch.name, "missing.pem")
        cases = [
            (["--rpc-secure"], "--rpc-secure needs both"),
            (["--rpc-secure", "--rpc-certificate", self.certificate], "--rpc-secure needs both"),
            (["--rpc-certificate", self.certificate, "--rpc-private-key", self.key],
             "with --rpc-secure only"),
            (["--rpc-secure", "--rpc-certificate", missing, "--rpc-private-key", self.key],
             "cannot read the certificate " + missing),
            (["--rpc-secure", "--rpc-certificate", self.certificate, "--rpc-private-key", missing],
             "cannot read the private key " + missing),
            (["--rpc-secure", "--rpc-certificate", garbage, "--rpc-private-key", self.key],
             "the certificate " + garbage + " holds no PEM certificate"),
            (["--rpc-secure", "--rpc-certificate", self.certificate, "--rpc-private-key", garbage],
             "the private key " + garbage + " holds no PEM private key"),
            (["--rpc-secure", "--rpc-certificate", self.certificate,
              "--rpc-private-key", other_key], "does not belong to the certificate"),
        ]
        for arguments, sentence in cases:
            with self.subTest(arguments=arguments):
                run = subprocess.run([DAEMON, "--rpc-listen-port", str(self.port),
                                      "--rpc-secret", "s3cret", *arguments],
                                     env=self.env, capture_output=True, text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertIn(sentence, lines[0])
                # Nothing was started: the port is free.
                with socket.socket() as probe:
                    probe.bind(("127.0.0.1", self.port))


if __name__ == "__main__":
    DAEMON = sys.argv.pop(1)
    unittest.main(verbosity=2)
