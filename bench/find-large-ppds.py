#!/usr/bin/env python3
"""Finds the vendor PPDs with the most UIConstraints among those installed
from Debian's openprinting-ppds and printer-driver-postscript-hp, and writes
the largest ones into a folder for the benchmarks.

The driver programs keep their PPDs in one compressed archive with an index
(start, length) per PPD; the archive is unpacked once here instead of running
"driver cat URI" for each of the thousands of PPDs.

usage: find-large-ppds.py OUTPUT_DIR [COUNT]   (COUNT defaults to 3)
Prints one line per PPD written: constraints, options, path, URI.
"""
import importlib.machinery
import importlib.util
import lzma
import base64
import os
import re
import sys

DRIVERS = ["/usr/lib/cups/driver/openprinting-ppds", "/usr/lib/cups/driver/postscript-hp"]
CONSTRAINT = re.compile(rb"^\*UIConstraints:", re.M)
OPTION = re.compile(rb"^\*OpenUI\s", re.M)


def load_driver(path):
    """The driver program as a module (its main() is not run)."""
    loader = importlib.machinery.SourceFileLoader("ppd_driver_" + os.path.basename(path).replace("-", "_"), path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def driver_ppds(path):
    """(uri, text) of every PPD a driver program holds."""
    module = load_driver(path)
    index = module.load()
    archive = lzma.decompress(base64.b64decode(index["ARCHIVE"].encode("ASCII")))
    name = os.path.basename(path)
    for key, value in index.items():
        if key == "ARCHIVE" or not isinstance(value, list) or len(value) < 2:
            continue
        start, length = value[0], value[1]
        yield name + ":" + key, archive[start:start + length]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    found = []
    for driver in DRIVERS:
        if not os.access(driver, os.X_OK):
            continue
        for uri, text in driver_ppds(driver):
            found.append((len(CONSTRAINT.findall(text)), len(OPTION.findall(text)), uri, text))
    if not found:
        sys.exit("no vendor PPDs installed (Debian's openprinting-ppds, printer-driver-postscript-hp)")
    found.sort(key=lambda entry: (-entry[0], entry[2]))
    os.makedirs(out_dir, exist_ok=True)
    for rank, (constraints, options, uri, text) in enumerate(found[:count]):
        path = os.path.join(out_dir, "large-%d.ppd" % (rank + 1))
        with open(path, "wb") as f:
            f.write(text)
        print("%d\t%d\t%s\t%s" % (constraints, options, path, uri))


if __name__ == "__main__":
    main()
