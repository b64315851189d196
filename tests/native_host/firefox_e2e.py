#!/usr/bin/env python3
"""The browser bridge in Firefox, end to end: Debian's firefox-esr, headless, driven over WebDriver
BiDi (no geckodriver), with the companion extension installed as a temporary add-on and the host
registered by the GUI program's own code in a temporary HOME; the add-on is the unsigned .xpi that
scripts/package.sh ships. A page on 127.0.0.1 sets a cookie and
links to a file. With the program's socket listening, clicking the link hands the download over
(link, Referer, cookie, Firefox's User-Agent, file name) and the browser keeps no file; with the
download under the minimum size or from a site never taken over, and with nobody listening, the
browser saves the right bytes itself. The host's answer to a ping, and what the popup makes of
it, are checked with and without the program.

Usage: firefox_e2e.py --host PATH --extension DIR --register PATH --version VERSION
"""
import argparse
import itertools
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import websocket

# The shared helpers beside the other test support; no bytecode cache left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_support import LocalServer, wait_until  # noqa: E402
from instance_socket import InstanceSocket  # noqa: E402
from bridge_site import FILE_BODY, HOST_NAME, Site, check_handed_over  # noqa: E402

ADDON_ID = "orvexdm@belmaro.com"
# Fixed through the profile, so that the extension's pages have a known address.
ADDON_UUID = "5b0c7e2a-3f4d-4c1e-9a8b-0d6e2f1a7c39"

ARGS = None



class Bidi:
    """A WebDriver BiDi session over Firefox's own WebSocket."""

    def __init__(self, port):
        # Firefox refuses WebSocket clients that send an Origin header.
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/session",
                                              suppress_origin=True, timeout=60)
        self.ids = itertools.count(1)
        self.call("session.new", {"capabilities": {}})

    def call(self, method, params):
        command_id = next(self.ids)
        self.ws.send(json.dumps({"id": command_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == command_id:
                if message.get("type") == "error":
                    raise AssertionError(f"{method}: {message}")
                return message["result"]

    def close(self):
        try:
            self.call("session.end", {})
        finally:
            self.ws.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FirefoxBridge(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="orvex-firefox-")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        self.folder = lambda *parts: os.path.join(self.temp, *parts)

        # The program folder as installed: the host, the extension and a program that does
        # nothing when the host starts it (the socket stands in for it).
        program = self.folder("program")
        os.makedirs(program)
        shutil.copy2(ARGS.host, os.path.join(program, "orvexdm-host"))
        with open(os.path.join(program, "OrvexDownloadManager"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(program, "OrvexDownloadManager"), 0o755)
        self.extension = os.path.join(program, "extension")
        shutil.copytree(ARGS.extension, self.extension)

        for name in ("home", "data", "profile", "downloads"):
            os.makedirs(self.folder(name))
        os.makedirs(self.folder("run"), mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "ORVEXDM_", "DBUS_", "MOZ_"))
               and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=self.folder("home"), XDG_RUNTIME_DIR=self.folder("run"),
                   ORVEXDM_DATA=self.folder("data"), MOZ_CRASHREPORTER_DISABLE="1")
        self._register_host(program, env)

        self.site = LocalServer(Site)
        self.addCleanup(self.site.close)
        self.origin = self.site.origin

        self.listener = InstanceSocket(self.folder("run", "BelmaroDM-IPC"), ARGS.version)
        self.addCleanup(lambda: self.listener.stopping or self.listener.stop())

        self.bidi = self._start_firefox(env)
        self.addCleanup(self.bidi.close)
        # The unsigned .xpi as scripts/package.sh packs it, installed as a temporary add-on.
        packed = subprocess.run([sys.executable, ARGS.pack, self.extension, self.folder("xpi")],
                                check=True, capture_output=True, text=True, timeout=30)
        xpi = [path for path in packed.stdout.split() if path.endswith(".xpi")][0]
        installed = self.bidi.call("webExtension.install",
                                   {"extensionData": {"type": "archivePath", "path": xpi}})
        self.assertEqual(installed["extension"], ADDON_ID)
        tree = self.bidi.call("browsingContext.getTree", {})
        self.context = tree["contexts"][0]["context"]

    def _register_host(self, program, env):
        subprocess.run([ARGS.register, program], env=env, check=True, timeout=30)
        manifest_path = self.folder("home", ".mozilla", "native-messaging-hosts",
                                    HOST_NAME + ".json")
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["path"], os.path.join(program, "orvexdm-host"))
        self.assertEqual(manifest["allowed_extensions"], [ADDON_ID])

    def _write_prefs(self):
        prefs = {
            "browser.download.folderList": 2,
            "browser.download.dir": self.folder("downloads"),
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
            "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "extensions.webextensions.uuids": json.dumps({ADDON_ID: ADDON_UUID}),
        }
        with open(self.folder("profile", "user.js"), "w", encoding="utf-8") as f:
            for name, value in prefs.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")

    def _start_firefox(self, env):
        self._write_prefs()
        port = free_port()
        log = open(self.folder("firefox.log"), "wb")
        self.addCleanup(log.close)
        firefox = subprocess.Popen(
            [ARGS.firefox, "--headless", "--no-remote", "--profile", self.folder("profile"),
             "--remote-debugging-port", str(port), "--remote-allow-system-access",
             "about:blank"],
            env=env, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self._stop, firefox)

        def listening():
            with open(self.folder("firefox.log"), "rb") as f:
                return b"WebDriver BiDi listening" in f.read()
        wait_until("Firefox's WebDriver BiDi", lambda: firefox.poll() is not None or listening(),
                   60)
        self.assertIsNone(firefox.poll(), "Firefox ended at start")
        return Bidi(port)

    @staticmethod
    def _stop(firefox):
        firefox.terminate()
        try:
            firefox.wait(timeout=20)
        except subprocess.TimeoutExpired:
            firefox.kill()
            firefox.wait()

    def _evaluate(self, expression):
        result = self.bidi.call("script.evaluate", {
            "expression": expression, "target": {"context": self.context},
            "awaitPromise": True, "userActivation": True,
            "resultOwnership": "none", "serializationOptions": {"maxObjectDepth": 3}})
        if result["type"] == "exception":
            raise AssertionError(f"{expression}: {result['exceptionDetails']['text']}")
        return result["result"]

    def _navigate(self, url):
        self.bidi.call("browsingContext.navigate",
                       {"context": self.context, "url": url, "wait": "complete"})

    def _in_extension(self, expression):
        """`expression` (a promise of JSON text) run in the extension's popup page."""
        self._navigate(f"moz-extension://{ADDON_UUID}/popup.html")
        return json.loads(self._evaluate(expression)["value"])

    def _downloads(self):
        return self._in_extension(
            "browser.downloads.search({}).then((list) => JSON.stringify(list))")

    def _set(self, settings):
        self._in_extension(
            f"browser.storage.local.set({json.dumps(settings)}).then(() => 'null')")

    def _badge(self):
        return self._in_extension(
            "browser.action.getBadgeText({}).then((text) => JSON.stringify(text))")

    def _click_the_link(self):
        self._navigate(self.origin + "/")
        self._evaluate("document.getElementById('file').click()")

    def _saved_by_the_browser(self, count):
        def done():
            complete = [d for d in self._downloads() if d["state"] == "complete"]
            return complete if len(complete) >= count else None
        downloads = wait_until("the browser's own download", done, 40)
        self.assertEqual(len(downloads), count)
        newest = max(downloads, key=lambda d: d["id"])
        self.assertEqual(newest["url"], self.origin + "/files/report.bin")
        self.assertEqual(os.path.dirname(newest["filename"]), self.folder("downloads"))
        with open(newest["filename"], "rb") as f:
            self.assertEqual(f.read(), FILE_BODY)

    def _ping(self):
        return self._in_extension(
            f"browser.runtime.sendNativeMessage({json.dumps(HOST_NAME)}, {{cmd: 'ping'}})"
            ".then((reply) => JSON.stringify(reply))")

    def _popup_bridge(self):
        """The popup's verdict on the bridge, once it has one, and its version lines."""
        self._navigate(f"moz-extension://{ADDON_UUID}/popup.html")
        script = ("JSON.stringify([document.getElementById('bridge').dataset.state,"
                  " Array.from(document.querySelectorAll('#bridge-versions li'),"
                  " (li) => li.textContent)])")
        return wait_until(
            "the popup's verdict",
            lambda: (lambda s: s if s[0] != "checking" else None)(
                json.loads(self._evaluate(script)["value"])), 20)

    def test_download_goes_to_the_program_or_stays_with_the_browser(self):
        self.assertEqual(self._downloads(), [], "the extension page answers")

        # The program listens: the line carries what the program needs to fetch the file...
        self._click_the_link()
        check_handed_over(self, self.listener.lines, self.origin, "Firefox/")
        # ...and the browser keeps neither a list entry nor a file.
        wait_until("the browser's download to be erased", lambda: self._downloads() == [], 15)
        wait_until("no file in the download folder",
                   lambda: os.listdir(self.folder("downloads")) == [], 15)
        self.assertEqual(self._badge(), "")

        # Smaller than the user's minimum: the browser keeps it.
        self._set({"minimumSize": len(FILE_BODY) + 1})
        self._click_the_link()
        self._saved_by_the_browser(1)

        # From a site never taken over: the browser keeps it.
        self._set({"minimumSize": 0, "neverSites": ["127.0.0.1"]})
        self._click_the_link()
        self._saved_by_the_browser(2)
        self.assertEqual(len(self.listener.lines), 1)

        # Nobody listens: after the host's retries, the browser has saved the file itself and the
        # badge says the hand-over failed.
        self._set({"neverSites": []})
        self.listener.stop()
        self._click_the_link()
        self._saved_by_the_browser(3)
        wait_until("the failure badge", lambda: self._badge() == "!", 30)
        self.assertEqual(len(self.listener.lines), 1)

    def test_ping_answer_with_and_without_the_program(self):
        self.assertEqual(self._ping(), {
            "ok": True, "host_version": ARGS.version, "program_found": True,
            "program_running": True, "program_version": ARGS.version})
        state, versions = self._popup_bridge()
        self.assertEqual(state, "running")
        self.assertEqual(len(versions), 3)
        self.assertTrue(all(line.endswith(ARGS.version) for line in versions), versions)

        self.listener.stop()
        self.assertEqual(self._ping(), {
            "ok": True, "host_version": ARGS.version, "program_found": True,
            "program_running": False})
        self.assertEqual(self._popup_bridge()[0], "starts_on_demand")
        # A ping is no hand-over: nothing was forwarded, and the badge stays clear.
        self.assertEqual(self._badge(), "")
        self.assertEqual(self.listener.lines, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--register", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--pack", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "pack_extension.py"))
    parser.add_argument("--firefox", default="/usr/bin/firefox-esr")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
