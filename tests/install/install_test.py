#!/usr/bin/env python3
"""The Debian package as a user gets it: scripts/package.sh makes it from the build tree, lintian and the desktop
validators check it, `dpkg-deb -x` unpacks it into a scratch root, and the unpacked programs run
from there: the GUI program offscreen with a temporary home and data folder must register the
browser host at the unpacked orvexdm-host and end cleanly on SIGTERM; the unpacked orvexdm-get must
download a file from a server on 127.0.0.1 with the right bytes.

Usage: install_test.py --source DIR --build BUILD_DIR
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

# The shared helpers beside the other test support; no bytecode cache left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_support import LocalServer, wait_until  # noqa: E402

APP_ID = "com.belmaro.orvexdm"
HOST_NAME = "com.belmaro.orvexdm"
PROGRAM_DIR = "usr/lib/orvexdm"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
BROWSER_HOST_DIRS = [
    "google-chrome/NativeMessagingHosts",
    "chromium/NativeMessagingHosts",
    "microsoft-edge/NativeMessagingHosts",
    "BraveSoftware/Brave-Browser/NativeMessagingHosts",
]
# Read by the browsers for every user: (folder, the key that lists the callers, its one entry).
SYSTEM_HOST_DIRS = [
    ("etc/chromium/native-messaging-hosts", "allowed_origins", None),
    ("etc/opt/chrome/native-messaging-hosts", "allowed_origins", None),
    ("etc/opt/edge/native-messaging-hosts", "allowed_origins", None),
    ("usr/lib/mozilla/native-messaging-hosts", "allowed_extensions", "orvexdm@belmaro.com"),
]
PAYLOAD = os.urandom(3 * 1024 * 1024 + 12345)

ARGS = None


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)


class RangeFile(http.server.BaseHTTPRequestHandler):
    """Serves PAYLOAD at /data.bin, honouring one byte range per request."""

    def do_HEAD(self):
        self.answer(with_body=False)

    def do_GET(self):
        self.answer(with_body=True)

    def answer(self, with_body):
        if self.path != "/data.bin":
            self.send_error(404)
            return
        start, end = 0, len(PAYLOAD) - 1
        ranged = self.headers.get("Range", "").startswith("bytes=")
        if ranged:
            first, _, last = self.headers["Range"][len("bytes="):].partition("-")
            start = int(first)
            end = min(int(last), end) if last else end
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if ranged:
            self.send_header("Content-Range", f"bytes {start}-{end}/{len(PAYLOAD)}")
        self.end_headers()
        if with_body:
            try:
                self.wfile.write(PAYLOAD[start:end + 1])
            except (BrokenPipeError, ConnectionResetError):
                pass

    def log_message(self, *args):
        pass


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        built = run(["bash", os.path.join(ARGS.source, "scripts/package.sh"), ARGS.build])
        if built.returncode != 0:
            raise AssertionError("scripts/package.sh failed:\n" + built.stdout + built.stderr)
        cls.deb = built.stdout.strip().splitlines()[-1]
        cls.scratch = tempfile.mkdtemp(prefix="orvexdm-install-")
        cls.root = os.path.join(cls.scratch, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.program_dir = os.path.join(cls.root, PROGRAM_DIR)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def installed(self, relative):
        return os.path.join(self.root, relative)

    def test_control_names_the_runtime_libraries_and_recommends_the_video_tools(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends", "Recommends"]).stdout
        self.assertIn("Package: orvexdm", fields)
        depends = fields.split("Depends:", 1)[1].split("\n", 1)[0]
        for library in ["libqt6widgets6", "libqt6gui6", "libqt6dbus6", "libcurl4", "libsqlite3-0",
                        "libsodium23", "libssl3", "libstdc++6"]:
            self.assertIn(library, depends)
        self.assertRegex(fields, r"Recommends: yt-dlp, ffmpeg")

    def test_lintian_finds_no_error(self):
        checked = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb])
        print("\nlintian:\n" + (checked.stdout + checked.stderr).strip(), file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_desktop_entry_and_metainfo_validate(self):
        desktop = self.installed(f"usr/share/applications/{APP_ID}.desktop")
        metainfo = self.installed(f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        for command in (["desktop-file-validate", desktop],
                        ["appstreamcli", "validate", "--no-net", "--pedantic", metainfo]):
            checked = run(command)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        for line in ["Name[ar]=مدير تحميلات بلمارو", "Name[en]=Orvex Download Manager",
                     "Name[fr]=", "Categories=Network;FileTransfer;", f"Icon={APP_ID}",
                     "Exec=OrvexDownloadManager %u"]:
            self.assertIn(line, entry)

    def test_layout_puts_the_programs_and_their_files_in_one_folder(self):
        for name in ["OrvexDownloadManager", "orvexdm-host", "orvexdm-get", "orvexdm-daemon"]:
            path = os.path.join(self.program_dir, name)
            self.assertTrue(os.access(path, os.X_OK), path)
            libraries = run(["ldd", path]).stdout
            self.assertNotIn("not found", libraries, name)
            dynamic = run(["readelf", "-d", path]).stdout
            self.assertNotRegex(dynamic, r"RPATH|RUNPATH", name)
        for name in ["assets/icon.png", "assets/logo.png", "extension/manifest.json",
                     "extension/extension_id.txt"]:
            self.assertTrue(os.path.isfile(os.path.join(self.program_dir, name)), name)
        for name in ["OrvexDownloadManager", "orvexdm-get", "orvexdm-daemon"]:
            link = self.installed(f"usr/bin/{name}")
            self.assertEqual(os.readlink(link), f"../lib/orvexdm/{name}")
        for size in ICON_SIZES:
            icon = self.installed(f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
            with open(icon, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(header[16:20], "big"),
                              int.from_bytes(header[20:24], "big")), (size, size))
        self.assertTrue(os.path.isfile(
            self.installed(f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg")))

    def test_daemon_is_headless_and_has_a_user_unit(self):
        daemon = os.path.join(self.program_dir, "orvexdm-daemon")
        self.assertNotIn("libQt6", run(["ldd", daemon]).stdout)
        self.assertEqual(run([daemon, "--help"]).returncode, 0)
        with open(self.installed("usr/lib/systemd/user/orvexdm-daemon.service")) as f:
            unit = f.read()
        self.assertIn(f"ExecStart=/{PROGRAM_DIR}/orvexdm-daemon\n", unit)
        self.assertIn("WantedBy=default.target", unit)

    def test_system_wide_host_manifests_name_the_installed_host(self):
        with open(os.path.join(self.program_dir, "extension/extension_id.txt")) as f:
            origin = f"chrome-extension://{f.read().strip()}/"
        for folder, key, allowed in SYSTEM_HOST_DIRS:
            with open(self.installed(f"{folder}/{HOST_NAME}.json"), encoding="ascii") as f:
                manifest = json.load(f)
            self.assertEqual(list(manifest), ["name", "description", "path", "type", key], folder)
            self.assertEqual(manifest["name"], HOST_NAME)
            self.assertEqual(manifest["path"], f"/{PROGRAM_DIR}/orvexdm-host")
            self.assertTrue(os.access(self.installed(manifest["path"][1:]), os.X_OK))
            self.assertEqual(manifest[key], [allowed or origin], folder)
        conffiles = run(["dpkg-deb", "-I", self.deb, "conffiles"]).stdout.split()
        self.assertEqual(sorted(conffiles), sorted(
            f"/{folder}/{HOST_NAME}.json" for folder, _, _ in SYSTEM_HOST_DIRS
            if folder.startswith("etc/")))

    def private_environment(self, base):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "ORVEXDM_", "DBUS_"))
               and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        runtime = os.path.join(base, "run")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=os.path.join(base, "home"),
                   XDG_CONFIG_HOME=os.path.join(base, "home/.config"),
                   XDG_DATA_HOME=os.path.join(base, "home/.local/share"),
                   XDG_RUNTIME_DIR=runtime,
                   ORVEXDM_DATA=os.path.join(base, "data"),
                   QT_QPA_PLATFORM="offscreen")
        os.makedirs(env["HOME"])
        return env

    def test_gui_program_registers_the_installed_host_and_ends_on_sigterm(self):
        base = tempfile.mkdtemp(dir=self.scratch)
        env = self.private_environment(base)
        host = os.path.realpath(os.path.join(self.program_dir, "orvexdm-host"))
        with open(os.path.join(self.program_dir, "extension/extension_id.txt")) as f:
            extension_id = f.read().strip()
        manifests = [os.path.join(env["ORVEXDM_DATA"], HOST_NAME + ".json")] + [
            os.path.join(env["XDG_CONFIG_HOME"], folder, HOST_NAME + ".json")
            for folder in BROWSER_HOST_DIRS]
        firefox_manifest = os.path.join(env["HOME"], ".mozilla/native-messaging-hosts",
                                        HOST_NAME + ".json")
        manifests.append(firefox_manifest)

        program = subprocess.Popen([self.installed("usr/bin/OrvexDownloadManager"), "--tray"],
                                   env=env, cwd=base, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        try:
            wait_until("the host manifests",
                       lambda: program.poll() is not None or all(map(os.path.isfile, manifests)),
                       30)
            self.assertIsNone(program.poll(), "the program ended before registering the host")
            for manifest in manifests:
                with open(manifest, encoding="ascii") as f:
                    content = json.load(f)
                self.assertEqual(content["name"], HOST_NAME)
                self.assertEqual(content["path"], host)
                if manifest == firefox_manifest:
                    self.assertEqual(content["allowed_extensions"], ["orvexdm@belmaro.com"])
                else:
                    self.assertEqual(content["allowed_origins"],
                                     [f"chrome-extension://{extension_id}/"])
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                output, _ = program.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                program.kill()
                output, _ = program.communicate()
                self.fail("the program did not end within 30 s of SIGTERM")
        self.assertEqual(program.returncode, 0, output.decode(errors="replace"))
        with open(os.path.join(env["ORVEXDM_DATA"], "logs/orvexdm.log"), encoding="utf-8") as f:
            self.assertIn("starting", f.read())

    def test_get_downloads_a_file_from_a_local_server(self):
        base = tempfile.mkdtemp(dir=self.scratch)
        env = self.private_environment(base)
        with LocalServer(RangeFile) as server:
            target = os.path.join(base, "data.bin")
            digest = hashlib.sha256(PAYLOAD).hexdigest()
            got = run([self.installed("usr/bin/orvexdm-get"), "--quiet", "-x", "4",
                       "--sha256", digest, "-o", target, server.url("/data.bin")], env=env)
        self.assertEqual(got.returncode, 0, got.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)
        self.assertEqual(sorted(os.listdir(base)), ["data.bin", "home", "run"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
