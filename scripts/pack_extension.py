#!/usr/bin/env python3
"""Packs the companion extension for loading by hand: a .zip for Chromium-family browsers and an
unsigned .xpi for Firefox, with the same files at the archive's root (manifest.json first), fixed
dates and modes so that the same sources give the same bytes. The program's own extension_id.txt
stays out: it is no part of the extension.

Usage: pack_extension.py EXTENSION_DIR OUT_DIR   (prints the two paths)
"""
import json
import os
import sys
import zipfile


def pack(source, target):
    names = sorted(
        os.path.relpath(os.path.join(folder, name), source)
        for folder, _, files in os.walk(source) for name in files)
    names = [name for name in names if name != "extension_id.txt"]
    names.sort(key=lambda name: name != "manifest.json")
    with zipfile.ZipFile(target + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names:
            entry = zipfile.ZipInfo(name.replace(os.sep, "/"), date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(source, name), "rb") as f:
                archive.writestr(entry, f.read())
    os.replace(target + ".tmp", target)


def main():
    source, out = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "manifest.json"), encoding="utf-8") as f:
        version = json.load(f)["version"]
    os.makedirs(out, exist_ok=True)
    for suffix in ("chromium.zip", "firefox.xpi"):
        target = os.path.join(out, f"orvexdm-extension-{version}-{suffix}")
        pack(source, target)
        print(os.path.abspath(target))


if __name__ == "__main__":
    main()
