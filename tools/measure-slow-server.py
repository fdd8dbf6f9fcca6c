#!/usr/bin/env python3
"""Measures pde-host serve in front of a CUPS server that answers late or
never: how long a page file takes while a state read waits for the server's
printer list, how long the state read takes, and how long SIGTERM takes to
end the host; with --print, the same while the page's Print waits for a job
that does not end (--wait, the tests' cupsd holding its jobs).

It starts the tests' own cupsd (build/tests/test-cupsd, built with the
browser tests) with the example LP-7200, a relay of its own on 127.0.0.1 in
front of it, and pde-host serve on the relay. Once the host serves, the
relay holds each new connection HOLD seconds (never with "never") before it
passes it on.

usage: measure-slow-server.py [--build DIR] [--hold SECONDS|never] [--print]
"""
import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Relay:
    """Passes connections on to 127.0.0.1:upstream; once hold is set, each new
    one waits that long (None: for as long as the program runs) first."""

    def __init__(self, upstream):
        self.upstream = upstream
        self.hold = 0.0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.upstream))
            held = self.hold
            threading.Thread(target=self.carry, args=(client, server, held), daemon=True).start()
            threading.Thread(target=self.carry, args=(server, client, 0.0), daemon=True).start()

    @staticmethod
    def carry(source, target, held):
        if held is None:
            return  # never passed on
        time.sleep(held)
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def send(port, text):
    """A connection to the host with text sent on it."""
    connection = socket.create_connection(("127.0.0.1", port))
    connection.sendall(text.encode())
    return connection


def answer(connection, sent):
    """The whole answer on connection and the seconds since sent."""
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return data, time.perf_counter() - sent


def get(base, port, name):
    return "GET %s%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (base, name, port)


def post(base, port, command):
    body = json.dumps({"command": command, "args": []})
    return ("POST %scommand HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (base, port, len(body), body))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--hold", default="3")
    parser.add_argument("--print", action="store_true")
    options = parser.parse_args()
    hold = None if options.hold == "never" else float(options.hold)

    example = os.path.join(ROOT, "examples", "VelqoLP7200.ppd")
    cupsd = subprocess.Popen([os.path.join(options.build, "tests", "test-cupsd"), "LP7200=" + example],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = cupsd.stdout.readline()
    if not line.startswith("SERVER "):
        sys.exit("test-cupsd did not start")
    relay = Relay(int(line.split(":")[-1]))
    words = ["--server", "127.0.0.1:%d" % relay.port, "--printer", "LP7200"]
    if options.print:
        words += ["--wait", "--wait-timeout", "20"]
    host = subprocess.Popen([os.path.join(options.build, "Host", "pde-host")] + words + ["serve"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        served = None
        for output in host.stdout:
            served = re.search(r"Serving the print dialog at http://127\.0\.0\.1:(\d+)(/[0-9a-f]+/)", output)
            if served:
                break
        if served is None:
            sys.exit("pde-host serve did not start")
        port, base = int(served.group(1)), served.group(2)
        if options.print:
            cupsd.stdin.write("hold\n")
            cupsd.stdin.flush()
            cupsd.stdout.readline()
            waiting = send(port, post(base, port, "print"))
            what = "POST print"
        else:
            relay.hold = hold
            waiting = send(port, get(base, port, "state"))
            what = "GET state"
        sent = time.perf_counter()
        waited = {}
        reader = threading.Thread(target=lambda: waited.update(zip(("data", "seconds"), answer(waiting, sent))))
        reader.start()
        time.sleep(0.2)
        _, seconds = answer(send(port, get(base, port, "app.js")), time.perf_counter())
        print("app.js, sent 0.2 s after %s: answered in %.3f s" % (what, seconds))
        reader.join()
        body = waited["data"].split(b"\r\n\r\n", 1)[-1]
        print("%s: answered in %.3f s%s" % (what, waited["seconds"], ", pending" if b'"pending"' in body else ""))
        signalled = time.perf_counter()
        host.send_signal(signal.SIGTERM)
        host.wait()
        print("SIGTERM: the host ended in %.3f s" % (time.perf_counter() - signalled))
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
        if options.print:
            cupsd.stdin.write("release\n")
        cupsd.stdin.close()
        cupsd.wait()


if __name__ == "__main__":
    main()
