#!/usr/bin/env python3
"""The browser bridge end to end: Debian's Chromium, headless, with the companion extension loaded
and orvexdm-host registered in a temporary profile. A page on 127.0.0.1 sets a cookie and links
to a file; clicking the link must hand the download to the instance socket (link, Referer,
cookie, file name) and cancel the browser's own download; with the takeover switched off, or
with nobody listening, the browser must download the file itself.

Usage: browser_e2e.py --host PATH --extension DIR --register PATH --version VERSION
  --register: a program that writes the host manifests as the GUI program does, run with the
  temporary HOME/XDG_CONFIG_HOME and with the program folder as its only argument.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

# The shared helpers beside the other test support; no bytecode cache left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from script_support import LocalServer, wait_until  # noqa: E402
from instance_socket import InstanceSocket  # noqa: E402
from bridge_site import FILE_BODY, HOST_NAME, Site, check_handed_over  # noqa: E402


ARGS = None



class BrowserBridge(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="orvex-e2e-")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        self.folder = lambda *parts: os.path.join(self.temp, *parts)

        # The program folder as installed: the host and the extension beside each other.
        program = self.folder("program")
        os.makedirs(program)
        shutil.copy2(ARGS.host, os.path.join(program, "orvexdm-host"))
        self.extension = os.path.join(program, "extension")
        shutil.copytree(ARGS.extension, self.extension)
        with open(os.path.join(self.extension, "extension_id.txt"), encoding="utf-8") as f:
            self.extension_id = f.read().strip()

        for name in ("home", "config", "data", "cache", "downloads"):
            os.makedirs(self.folder(name))
        os.makedirs(self.folder("run"), mode=0o700)
        env = dict(os.environ, HOME=self.folder("home"), XDG_CONFIG_HOME=self.folder("config"),
                   XDG_CACHE_HOME=self.folder("cache"), XDG_RUNTIME_DIR=self.folder("run"),
                   ORVEXDM_DATA=self.folder("data"))
        env.pop("DISPLAY", None)
        # Chromium's default profile under XDG_CONFIG_HOME, where registration puts its manifest.
        self.profile = self.folder("config", "chromium")
        self._register_host(program, env)

        self.site = LocalServer(Site)
        self.addCleanup(self.site.close)
        self.origin = self.site.origin

        self.listener = InstanceSocket(self.folder("run", "BelmaroDM-IPC"), ARGS.version)
        self.addCleanup(lambda: self.listener.stopping or self.listener.stop())

        self.driver = self._start_browser(env)
        self.addCleanup(self.driver.quit)

    def _register_host(self, program, env):
        subprocess.run([ARGS.register, program], env=env, check=True, timeout=30)
        manifest_path = os.path.join(self.profile, "NativeMessagingHosts", HOST_NAME + ".json")
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["path"], os.path.join(program, "orvexdm-host"))
        self.assertEqual(manifest["allowed_origins"],
                         [f"chrome-extension://{self.extension_id}/"])

    def _start_browser(self, env):
        options = webdriver.ChromeOptions()
        options.binary_location = ARGS.chromium
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                     f"--load-extension={self.extension}",
                     f"--disable-extensions-except={self.extension}"):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.folder("downloads"),
            "download.prompt_for_download": False,
        })
        service = Service(executable_path=ARGS.chromedriver, env=env)
        return webdriver.Chrome(service=service, options=options)

    def _in_extension(self, script):
        """Runs `script` (an expression giving a promise) in an extension page; its result."""
        self.driver.get(f"chrome-extension://{self.extension_id}/popup.html")
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"({script}).then(done, (e) => done('failed: ' + e));")

    def _downloads(self):
        """The browser's download list, as the extension sees it."""
        return self._in_extension("chrome.downloads.search({})")

    def _completed_downloads(self, count):
        done = [d for d in self._downloads() if d["state"] == "complete"]
        return done if len(done) >= count else None

    def _click_the_link(self):
        self.driver.get(self.origin + "/")
        self.driver.find_element(By.ID, "file").click()

    def _assert_saved_by_the_browser(self, download):
        self.assertEqual(download["url"], self.origin + "/files/report.bin")
        self.assertEqual(os.path.dirname(download["filename"]), self.folder("downloads"))
        self.assertTrue(os.path.basename(download["filename"]).startswith("report-2024"))
        with open(download["filename"], "rb") as f:
            self.assertEqual(f.read(), FILE_BODY)

    def test_download_goes_to_the_program_and_stays_with_the_browser_otherwise(self):
        self.assertEqual(self._downloads(), [], "the extension page answers")

        # Taken over: the line reaches the program's socket...
        self._click_the_link()
        check_handed_over(self, self.listener.lines, self.origin, "Chrome/")
        # ...and the browser's download is cancelled and erased, with nothing written.
        wait_until("the browser's download to be erased", lambda: self._downloads() == [], 15)
        self.assertEqual(os.listdir(self.folder("downloads")), [])

        # The user switched the takeover off: the browser keeps its download.
        self._in_extension("chrome.storage.local.set({takeover: false})")
        self._click_the_link()
        done = wait_until("the browser's own download", lambda: self._completed_downloads(1), 20)
        self._assert_saved_by_the_browser(done[0])
        self.assertEqual(len(self.listener.lines), 1)

        # Switched on again but nobody listens: after the host's retries, the browser downloads.
        self._in_extension("chrome.storage.local.set({takeover: true})")
        self.listener.stop()
        self._click_the_link()
        done = wait_until("the browser's own download", lambda: self._completed_downloads(2), 40)
        self.assertEqual(len(done), 2)
        self._assert_saved_by_the_browser(max(done, key=lambda d: d["id"]))
        self.assertEqual(len(self.listener.lines), 1)

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--register", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
