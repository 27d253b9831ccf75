#!/usr/bin/env python3
"""Runs a real tmux on a pseudo-terminal, has the writer program send
passthrough envelopes inside it, records every byte tmux writes to its
outer terminal and checks that each wrapped control string arrived whole
and in order. Prints a line per case and writes "<passed> <failed>" to the
file named by --counts. Every wait is bounded; the tmux server it starts,
on a socket of its own, is stopped on every path out.

Usage: passthrough.py --counts FILE [--log FILE] WRITER
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tmux.conf")
ROWS, COLUMNS = 40, 120


def read_expected(path):
    """The writer's file: name line, length line, bytes, for each string."""
    with open(path, "rb") as f:
        data = f.read()
    out, at = [], 0
    while at < len(data):
        name_end = data.index(b"\n", at)
        length_end = data.index(b"\n", name_end + 1)
        length = int(data[name_end + 1:length_end])
        start = length_end + 1
        out.append((data[at:name_end].decode(), data[start:start + length]))
        at = start + length
    return out


def check_arrivals(expected, received):
    """Searches each control string after the one before it; returns the
    per-case results in first-seen order and the first string missing."""
    cases, missing, at = {}, None, 0
    for index, (name, control) in enumerate(expected):
        found = received.find(control, at)
        cases.setdefault(name, True)
        if found < 0:
            cases[name] = False
            if missing is None:
                missing = (index, name, len(control))
            continue
        at = found + len(control)
    return cases, missing


def run_tmux(writer, expected_path, socket, deadline):
    """Starts tmux with the writer in its only pane and returns all bytes
    tmux wrote to the terminal by the time every string arrived, the
    writer's file was complete, or the deadline passed."""
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("TMUX", None)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.execvpe("tmux", ["tmux", "-L", socket, "-f", CONFIG, "new-session",
                            "-x", str(COLUMNS), "-y", str(ROWS), writer, expected_path],
                   env)
    received = bytearray()
    started = False
    expected = None
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(fd, 1 << 16)
                except OSError:
                    break  # tmux has gone
                if not chunk:
                    break
                received += chunk
            if not started and received:
                # tmux has drawn its screen: the pane is there to type into.
                time.sleep(0.3)
                os.write(fd, b"go\r")
                started = True
            if started and expected is None and os.path.exists(expected_path + ".done"):
                expected = read_expected(expected_path)
            if expected is not None and check_arrivals(expected, bytes(received))[1] is None:
                break
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        stop(pid)
        os.close(fd)
    return bytes(received)


def stop(pid):
    for sig in (signal.SIGHUP, signal.SIGKILL):
        for _ in range(50):
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
            time.sleep(0.05)
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
    os.waitpid(pid, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", required=True)
    parser.add_argument("--log")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("writer")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        expected_path = os.path.join(work, "expected")
        socket = "quillon-test-%d" % os.getpid()
        received = run_tmux(os.path.abspath(args.writer), expected_path, socket,
                            time.monotonic() + args.seconds)
        if args.log:
            with open(args.log, "wb") as f:
                f.write(received)
        if not os.path.exists(expected_path + ".done"):
            print("the writer did not finish within %g s; tmux wrote %d bytes"
                  % (args.seconds, len(received)))
            cases, missing = {}, None
            passed, failed = 0, 1
        else:
            cases, missing = check_arrivals(read_expected(expected_path), received)
            passed = sum(cases.values())
            failed = len(cases) - passed
    for name, ok in cases.items():
        print("%s: %s" % ("ok" if ok else "FAILED", name))
    if missing is not None:
        index, name, length = missing
        print("first control string that did not arrive: #%d (%s, %d bytes)"
              % (index + 1, name, length))
    with open(args.counts, "w") as f:
        f.write("%d %d\n" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
