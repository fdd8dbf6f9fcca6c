#!/usr/bin/env python3
"""Measures the change of printer in pde-host serve: from the page's choice of
another printer (POST command "printer NAME") to the answer that carries the
pane set up again on that printer (the state the page draws it from).

It starts the tests' own cupsd (build/tests/test-cupsd, built with the
browser tests) with two queues, the given PPD and the example LP-7200, serves
the dialog on the LP-7200 with an empty bundle cache, and switches between
the two queues RUNS times each way. The first switch to the given PPD makes
its bundle (reported apart); the medians are over the switches after it.

usage: measure-printer-switch.py [--build DIR] [--runs N] [--system V] PPD
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def post(base, command, args):
    """Posts one command as the page does, and reads its answer at command/ID
    while it waits for the server (docs/serve.md); the answer's JSON and the
    seconds until it came."""
    body = json.dumps({"command": command, "args": args}).encode()
    request = urllib.request.Request(base + "command", data=body, headers={"Content-Type": "application/json"})
    started = time.perf_counter()
    with urllib.request.urlopen(request, timeout=120) as answer:
        document = json.loads(answer.read())
    while "pending" in document and time.perf_counter() - started < 120:
        time.sleep(0.005)
        with urllib.request.urlopen(base + "command/%d" % document["pending"], timeout=120) as answer:
            document = json.loads(answer.read())
    return document, time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ppd")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--system", default="10.4.8")
    options = parser.parse_args()

    example = os.path.join(ROOT, "examples", "VelqoLP7200.ppd")
    cupsd = subprocess.Popen([os.path.join(options.build, "tests", "test-cupsd"), "--large-requests",
                              "Heavy=" + os.path.abspath(options.ppd),
                              "Example=" + example], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = cupsd.stdout.readline()
    if not line.startswith("SERVER "):
        sys.exit("test-cupsd did not start")
    server = line.split()[1]
    cache = tempfile.TemporaryDirectory()
    environment = dict(os.environ, XDG_CACHE_HOME=cache.name)
    host = subprocess.Popen([os.path.join(options.build, "Host", "pde-host"), "--server", server, "--printer",
                             "Example", "--system", options.system, "serve"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=environment)
    try:
        base = None
        for line in host.stdout:
            match = re.search(r"Serving the print dialog at (http://\S+/)", line)
            if match:
                base = match.group(1)
                break
        if base is None:
            sys.exit("pde-host serve did not start")
        first, made = post(base, "printer", ["Heavy"])
        if not first["step"]["ok"]:
            sys.exit("the change to the PPD's queue was refused: " + first["step"].get("message", ""))
        post(base, "printer", ["Example"])
        times = {"Heavy": [], "Example": []}
        for _ in range(options.runs):
            for queue in ("Heavy", "Example"):
                answer, seconds = post(base, "printer", [queue])
                if not answer["step"]["ok"] or answer["state"]["printer"]["queue"] != queue:
                    sys.exit("the change to %s failed: %s" % (queue, answer["step"].get("message", "")))
                times[queue].append(seconds)
        rows = len(first["state"]["rows"])
        print("%s: %d rows, %d bytes" % (options.ppd, rows, os.path.getsize(options.ppd)))
        print("first change to it (bundle made): %.1f ms" % (made * 1000))
        for queue, name in (("Heavy", options.ppd), ("Example", example)):
            values = times[queue]
            print("change to %s: median %.1f ms, min %.1f, max %.1f over %d" %
                  (os.path.basename(name), statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000,
                   len(values)))
    finally:
        host.terminate()
        host.wait()
        cupsd.stdin.close()
        cupsd.wait()


if __name__ == "__main__":
    main()
