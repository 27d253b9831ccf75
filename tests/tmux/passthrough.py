#!/usr/bin/env python3
"""Runs a real tmux on a pseudo-terminal, or --layers of them each inside the
one before, has the writer program send passthrough envelopes in the
innermost, records every byte the outermost tmux writes to its terminal and
checks that each control string that must arrive arrived whole and in
order, that none that must not arrive did, and that of a case that tmux
cuts not all did. Prints a line per case and writes "<passed> <failed>" to
the file named by --counts. Every wait is bounded; the tmux servers it
starts, each on a socket of its own, are stopped on every path out.

The cases: image chunks, a whole image, random text with ESC, a run of 2000
ESC, a burst of 100 back-to-back 4 KiB envelopes, the largest sequence tmux
takes, a CSI, and one byte past tmux's limit, which must not arrive. The
article's ~/.tmux.conf line must be the suites' own (tmux.conf) and leave
allow-passthrough at "all" from 3.4 on, at "on" in 3.3a, and unknown
before, with the server still up after a key.

They follow the rules of the tmux under test (its -V): from 3.6 on the
buffer for a passthrough string is the server option input-buffer-size,
set here to 4 MiB in every layer, and the limit is that one. Before 3.3 it
throws away what waits for a terminal that falls behind (1 + columns x rows
x 8 bytes): a paced image, an envelope of half that threshold, one of four
times it that must not arrive, a burst of 100 4 KiB envelopes written while
the terminal stops reading for a second, which must not arrive whole, and,
once the terminal reads only 4096 bytes each 5 ms, a large image paced 20 ms
a command, which must arrive, and one written at once, which must not
arrive whole. The terminal stops reading, and later reads slowly, when the
writer says so.

Usage: passthrough.py --counts FILE [--log FILE] [--layers N] [--tmux TMUX] WRITER
"""
import argparse
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import tmux_release
from polling import poll

CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tmux.conf")
ROWS, COLUMNS = 40, 120
# The writer's cue, wrapped like any case, for this terminal to stop reading.
FALLS_BEHIND = b"\x1b]1337;quillon-falls-behind\x07"
BEHIND_SECONDS = 1.0
# And to read at most SLOW_READ bytes every SLOW_SECONDS from then on.
READS_SLOWLY = b"\x1b]1337;quillon-reads-slowly\x07"
SLOW_READ, SLOW_SECONDS = 4096, 0.005
INPUT_BUFFER_SIZE = 4 << 20


def rules(release):
    """The writer's LIMIT and DISCARD for a tmux release, and whether the
    input buffer is set."""
    limit = (1 << 20) - 1
    if release >= (3, 6):
        return INPUT_BUFFER_SIZE - 1, 0, True
    if release < (3, 3):
        # What waits for a terminal, beyond one write to it, is thrown away
        # once it reaches 1 + columns x rows x 8 bytes.
        return limit, 1 + COLUMNS * ROWS * 8, False
    return limit, 0, False


ARTICLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vignettes",
                       "articles", "native-code.Rmd")


def passthrough_setting(tmux_program, release):
    """Whether the article's ~/.tmux.conf lines are the suites' own, and leave
    this release with the value they are there for: "all" from 3.4 on, "on"
    in 3.3, and no such option before. Returns (passed, what was seen)."""
    with open(ARTICLE) as f:
        # A fence opens with a language or a knitr chunk's options.
        blocks = re.findall(r"^```(?:[a-z]*|\{[^\n]*\})\n(.*?)^```", f.read(), re.S | re.M)
    with open(CONFIG) as f:
        config = f.read()
    lines = [block for block in blocks if "allow-passthrough" in block]
    if len(lines) != 1 or lines[0] not in config:
        return False, "the article's allow-passthrough lines are not the suites' tmux.conf"
    wanted = "all" if release >= (3, 4) else "on" if release >= (3, 3) else None
    socket = "quillon-setting-%d" % os.getpid()
    tmux = ["env", "-u", "TMUX", tmux_program, "-L", socket]
    try:
        started = subprocess.run(tmux + ["-f", CONFIG, "new-session", "-d", "sleep 30"],
                                 capture_output=True, text=True, timeout=10)
        if started.returncode != 0:
            return False, "tmux refused the configuration: %s" % started.stderr.strip()
        # Keys reach the server, as a user's typing does, before it is asked.
        subprocess.run(tmux + ["send-keys", "x", "Enter"], capture_output=True, timeout=10)
        shown = subprocess.run(tmux + ["show-options", "-gv", "allow-passthrough"],
                               capture_output=True, text=True, timeout=10)
        value = shown.stdout.strip() if shown.returncode == 0 else None
        alive = subprocess.run(tmux + ["has-session"], capture_output=True,
                               timeout=10).returncode == 0
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True, timeout=10)
    seen = "allow-passthrough is %s" % ("not an option" if value is None else value)
    return alive and value == wanted, seen + ("" if alive else ", and the server is gone")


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
        out.append((data[at:name_end].decode(), verdict.decode(),
                    data[start:start + int(length)]))
        at = start + int(length)
    return out


def check_arrivals(expected, received):
    """Searches each control string that must arrive after the one before
    it, and each one that must not anywhere; a case that is cut passes if
    one of its strings is nowhere. Returns the per-case results in
    first-seen order and the first string that went wrong."""
    cases, wrong, at, cut = {}, None, 0, {}
    for index, (name, verdict, control) in enumerate(expected):
        cases.setdefault(name, True)
        if verdict == "cut":
            cut.setdefault(name, [index, len(control), False])
            cut[name][2] |= received.find(control) < 0
            continue
        arrives = verdict == "arrives"
        found = received.find(control, at if arrives else 0)
        if arrives and found >= 0:
            at = found + len(control)
        elif arrives or found >= 0:
            cases[name] = False
            if wrong is None:
                wrong = (index, name, len(control), verdict)
    for name, (index, length, lost) in cut.items():
        if not lost:
            cases[name] = False
            if wrong is None or wrong[0] > index:
                wrong = (index, name, length, "cut")
    return cases, wrong


def missing(expected, received):
    """Whether a control string that must arrive has not yet."""
    _, wrong = check_arrivals(expected, received)
    return wrong is not None and wrong[3] == "arrives"


def has_client(tmux, socket):
    clients = subprocess.run([tmux, "-L", socket, "list-clients"], capture_output=True,
                             timeout=10).stdout
    return bool(clients.strip())


def set_input_buffer(tmux, socket):
    """Sets the server's input-buffer-size; returns what it then shows."""
    subprocess.run([tmux, "-L", socket, "set", "-s", "input-buffer-size",
                    str(INPUT_BUFFER_SIZE)], timeout=10, check=True)
    return subprocess.run([tmux, "-L", socket, "show", "-sv", "input-buffer-size"],
                          capture_output=True, text=True, timeout=10).stdout.strip()


def run_tmux(tmux, writer, writer_rules, expected_path, sockets, deadline):
    """Starts tmux with the writer in its only pane, each further socket's
    tmux in between, and returns all bytes the outermost tmux wrote to the
    terminal by the time every string that must arrive did, the writer's
    file was complete, or the deadline passed."""
    env = tmux_release.own_locale(dict(os.environ, TERM="xterm-256color"))
    env.pop("TMUX", None)
    limit, discard, input_buffer = writer_rules
    command = [writer, expected_path, str(len(sockets)), str(limit), str(discard)]
    for socket in reversed(sockets):
        # Each layer names its own server by -L, so the $TMUX of the layer
        # around it (or of the developer's own tmux) would tell it nothing.
        command = ["env", "-u", "TMUX", tmux, "-L", socket, "-f", CONFIG, "new-session",
                   "-x", str(COLUMNS), "-y", str(ROWS)] + command
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.execvpe(command[0], command, env)
    received = bytearray()
    started = False
    expected = None
    behind = slow = False
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(fd, SLOW_READ if slow else 1 << 16)
                except OSError:
                    break  # tmux has gone
                if not chunk:
                    break
                received += chunk
                # A cue may straddle two reads, but nothing before them.
                newest = received[-(len(chunk) + max(len(FALLS_BEHIND), len(READS_SLOWLY))):]
                if not behind and FALLS_BEHIND in newest:
                    behind = True
                    time.sleep(BEHIND_SECONDS)
                slow = slow or READS_SLOWLY in newest
                if slow:
                    time.sleep(SLOW_SECONDS)
            if not started and has_client(tmux, sockets[-1]):
                # The innermost tmux has a client: its pane is there to type into.
                if input_buffer:
                    for socket in sockets:
                        print("input-buffer-size %s" % set_input_buffer(tmux, socket))
                time.sleep(0.3)
                os.write(fd, b"go\r")
                started = True
            if started and expected is None and os.path.exists(expected_path + ".done"):
                expected = read_expected(expected_path)
            if expected is not None and not missing(expected, bytes(received)):
                break
    finally:
        for socket in sockets:
            subprocess.run([tmux, "-L", socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=10)
        stop(pid)
        os.close(fd)
    return bytes(received)


def stop(pid):
    for sig in (signal.SIGHUP, signal.SIGKILL):
        if poll(lambda: os.waitpid(pid, os.WNOHANG)[0], time.monotonic() + 2.5):
            return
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
    release, shown = tmux_release.version(args.tmux)
    print(shown)

    with tempfile.TemporaryDirectory() as work:
        expected_path = os.path.join(work, "expected")
        sockets = ["quillon-test-%d-%d" % (os.getpid(), layer) for layer in range(args.layers)]
        received = run_tmux(args.tmux, os.path.abspath(args.writer), rules(release),
                            expected_path, sockets, time.monotonic() + args.seconds)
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
    setting_ok, setting = passthrough_setting(args.tmux, release)
    cases["the article's tmux.conf lines (%s)" % setting] = setting_ok
    passed += setting_ok
    failed += not setting_ok
    for name, ok in cases.items():
        print("%s: %s" % ("ok" if ok else "FAILED", name))
    if wrong is not None:
        index, name, length, verdict = wrong
        print("first control string that %s: #%d (%s, %d bytes)"
              % ({"arrives": "did not arrive", "dropped": "arrived but must not",
                  "cut": "was not cut"}[verdict], index + 1, name, length))
    with open(args.counts, "w") as f:
        f.write("%d %d\n" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
