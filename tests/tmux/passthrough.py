#!/usr/bin/env python3
"""Runs a real tmux on a pseudo-terminal, or --layers of them each inside the
one before, has the writer program send passthrough envelopes in the
innermost, records every byte the outermost tmux writes to its terminal and
checks that each control string that must arrive arrived whole and in
order, and that none that must not arrive did. Prints a line per case and
writes "<passed> <failed>" to the file named by --counts. Every wait is
bounded; the tmux servers it starts, each on a socket of its own, are
stopped on every path out.

Usage: passthrough.py --counts FILE [--log FILE] [--layers N] [--tmux TMUX] WRITER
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
TMUX = "tmux"  # the tmux program under test, set by --tmux


def read_expected(path):
    """The writer's file: (case, must arrive, bytes) for each string."""
    with open(path, "rb") as f:
        data = f.read()
    out, at = [], 0
    while at < len(data):
        name_end = data.index(b"\n", at)
        header_end = data.index(b"\n", name_end + 1)
        length, verdict = data[name_end + 1:header_end].split()
        start = header_end + 1
        out.append((data[at:name_end].decode(), verdict == b"arrives",
                    data[start:start + int(length)]))
        at = start + int(length)
    return out


def check_arrivals(expected, received):
    """Searches each control string that must arrive after the one before
    it, and each one that must not anywhere; returns the per-case results in
    first-seen order and the first string that went wrong."""
    cases, wrong, at = {}, None, 0
    for index, (name, arrives, control) in enumerate(expected):
        cases.setdefault(name, True)
        found = received.find(control, at if arrives else 0)
        if arrives and found >= 0:
            at = found + len(control)
        elif arrives or found >= 0:
            cases[name] = False
            if wrong is None:
                wrong = (index, name, len(control), arrives)
    return cases, wrong


def missing(expected, received):
    """Whether a control string that must arrive has not yet."""
    _, wrong = check_arrivals(expected, received)
    return wrong is not None and wrong[3]


def has_client(socket):
    clients = subprocess.run([TMUX, "-L", socket, "list-clients"], capture_output=True,
                             timeout=10).stdout
    return bool(clients.strip())


def run_tmux(writer, expected_path, sockets, deadline):
    """Starts tmux with the writer in its only pane, each further socket's
    tmux in between, and returns all bytes the outermost tmux wrote to the
    terminal by the time every string that must arrive did, the writer's
    file was complete, or the deadline passed."""
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("TMUX", None)
    command = [writer, expected_path, str(len(sockets))]
    for socket in reversed(sockets):
        # An inner tmux refuses to start where $TMUX says it is nested.
        command = ["env", "-u", "TMUX", TMUX, "-L", socket, "-f", CONFIG, "new-session",
                   "-x", str(COLUMNS), "-y", str(ROWS)] + command
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.execvpe(command[0], command, env)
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
            if not started and has_client(sockets[-1]):
                # The innermost tmux has a client: its pane is there to type into.
                time.sleep(0.3)
                os.write(fd, b"go\r")
                started = True
            if started and expected is None and os.path.exists(expected_path + ".done"):
                expected = read_expected(expected_path)
            if expected is not None and not missing(expected, bytes(received)):
                break
    finally:
        for socket in sockets:
            subprocess.run([TMUX, "-L", socket, "kill-server"], stdout=subprocess.DEVNULL,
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
    parser.add_argument("--layers", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--tmux", default="tmux")
    parser.add_argument("writer")
    args = parser.parse_args()
    global TMUX
    TMUX = args.tmux
    print(subprocess.run([TMUX, "-V"], capture_output=True, text=True, timeout=10).stdout.strip())

    with tempfile.TemporaryDirectory() as work:
        expected_path = os.path.join(work, "expected")
        sockets = ["quillon-test-%d-%d" % (os.getpid(), layer) for layer in range(args.layers)]
        received = run_tmux(os.path.abspath(args.writer), expected_path, sockets,
                            time.monotonic() + args.seconds)
        if args.log:
            with open(args.log, "wb") as f:
                f.write(received)
        if not os.path.exists(expected_path + ".done"):
            print("the writer did not finish within %g s; tmux wrote %d bytes"
                  % (args.seconds, len(received)))
            cases, wrong = {}, None
            passed, failed = 0, 1
        else:
            cases, wrong = check_arrivals(read_expected(expected_path), received)
            passed = sum(cases.values())
            failed = len(cases) - passed
    for name, ok in cases.items():
        print("%s: %s" % ("ok" if ok else "FAILED", name))
    if wrong is not None:
        index, name, length, arrives = wrong
        print("first control string that %s: #%d (%s, %d bytes)"
              % ("did not arrive" if arrives else "arrived but must not", index + 1, name,
                 length))
    with open(args.counts, "w") as f:
        f.write("%d %d\n" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
