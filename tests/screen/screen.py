#!/usr/bin/env python3
"""Draws a drawer's test image through a real tmux into a real terminal on an
Xvfb screen, and checks the screenshot pixel for pixel: a 32 x 48 block of
red with a 32 x 48 block of blue right beside it. The terminals: kitty for
the TGP drawer, xterm (as a VT340, which draws sixel) for the sixel drawer.
Runs each mode the drawer knows in a fresh terminal, prints a line per
mode, writes "<passed> <failed>" to the file named by --counts and keeps
each mode's screenshot in --shots. Every wait is bounded, and everything it
starts is stopped by process id, and the tmux server by its own socket, on
every path out.

Usage: screen.py --terminal kitty|xterm --counts FILE --shots DIR DRAWER
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TMUX_CONFIG = os.path.join(HERE, "..", "tmux", "tmux.conf")
WIDTH, HEIGHT = 64, 48
RED, BLUE = (255, 0, 0), (0, 0, 255)


def kitty(command):
    return ["kitty", "--config", "NONE", "-o", "window_padding_width=0",
            "-o", "initial_window_width=640", "-o", "initial_window_height=400",
            "-o", "remember_window_size=no", "-o", "enable_audio_bell=no"] + command


def xterm(command):
    # Without sixel scrolling an image starts at the top left of the screen,
    # not wherever tmux left the outer terminal's cursor.
    return ["xterm", "-ti", "vt340", "-geometry", "80x24+0+0",
            "-xrm", "XTerm*sixelScrolling: false", "-e"] + command


# Each terminal's command line around the one it runs, and the modes of the
# drawer that it shows.
TERMINALS = {
    "kitty": (kitty, ("chunks", "whole")),
    "xterm": (xterm, ("one", "two")),
}


def start_xvfb():
    """Xvfb on the first free display; returns the process and ":N"."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if not select.select([read], [], [], 0.5)[0]:
            continue
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        stop(xvfb)
        raise RuntimeError("Xvfb did not report a display")
    return xvfb, ":" + number.decode().strip()


def stop(process):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def screenshot(display, path):
    """The screen as (width, height, rgb bytes), also written to path as PNG."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                         capture_output=True, timeout=20, check=True).stdout
    ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True,
                         timeout=20, check=True).stdout
    subprocess.run(["convert", "ppm:-", path], input=ppm, timeout=20, check=True)
    return parse_ppm(ppm)


def parse_ppm(data):
    """(width, height, rgb bytes) of a binary PPM, which may hold comments."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError("the screenshot is not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


def boxes(width, height, rgb):
    """Bounding box and pixel count of the red and of the blue pixels."""
    found = {RED: [width, height, -1, -1, 0], BLUE: [width, height, -1, -1, 0]}
    for y in range(height):
        row = rgb[3 * width * y:3 * width * (y + 1)]
        for colour, box in found.items():
            needle = bytes(colour)
            x = row.find(needle)
            while x >= 0:
                if x % 3 == 0:
                    px = x // 3
                    box[0], box[1] = min(box[0], px), min(box[1], y)
                    box[2], box[3] = max(box[2], px), max(box[3], y)
                    box[4] += 1
                x = row.find(needle, x + 1)
    return found


def image_shown(found):
    """Whether the boxes are exactly the test image, and what they hold."""
    red, blue = found[RED], found[BLUE]
    half = WIDTH // 2
    ok = (red[4] == half * HEIGHT and blue[4] == half * HEIGHT and
          red[2] - red[0] + 1 == half and red[3] - red[1] + 1 == HEIGHT and
          blue[0] == red[2] + 1 and blue[1] == red[1] and
          blue[2] - blue[0] + 1 == half and blue[3] - blue[1] + 1 == HEIGHT)
    def describe(name, box):
        if box[4] == 0:
            return "no %s pixel" % name
        return "%d %s pixels in %dx%d at (%d, %d)" % (
            box[4], name, box[2] - box[0] + 1, box[3] - box[1] + 1, box[0], box[1])
    return ok, describe("red", red) + ", " + describe("blue", blue)


def run_mode(terminal, drawer, mode, shot, seconds):
    """One fresh Xvfb, terminal and tmux; returns (passed, what was seen)."""
    deadline = time.monotonic() + seconds
    socket = "quillon-%s-%d" % (terminal, os.getpid())
    xvfb, display = start_xvfb()
    window = None
    try:
        env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
        env.pop("TMUX", None)
        window = subprocess.Popen(
            TERMINALS[terminal][0](
                ["tmux", "-L", socket, "-f", TMUX_CONFIG, "new-session", drawer, mode]),
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The drawer starts on a line typed into its pane, once tmux has a
        # client to hand the envelopes on to.
        while time.monotonic() < deadline:
            clients = subprocess.run(["tmux", "-L", socket, "list-clients"],
                                     capture_output=True, timeout=10).stdout
            if clients.strip():
                break
            time.sleep(0.2)
        else:
            return False, "tmux had no client within %g s" % seconds
        time.sleep(0.5)
        subprocess.run(["tmux", "-L", socket, "send-keys", "go", "Enter"], timeout=10,
                       check=True)
        seen = "no screenshot taken"
        while time.monotonic() < deadline:
            time.sleep(0.5)
            ok, seen = image_shown(boxes(*screenshot(display, shot)))
            if ok:
                return True, seen
        return False, seen
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        if window is not None:
            stop(window)
        stop(xvfb)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--terminal", required=True, choices=sorted(TERMINALS))
    parser.add_argument("--counts", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("drawer")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    passed = failed = 0
    for mode in TERMINALS[args.terminal][1]:
        shot = os.path.join(args.shots, "%s-%s.png" % (args.terminal, mode))
        try:
            ok, seen = run_mode(args.terminal, os.path.abspath(args.drawer), mode, shot,
                                args.seconds)
        except (OSError, RuntimeError, subprocess.SubprocessError) as e:
            ok, seen = False, "could not run: %s" % e
        print("%s: %s mode: %s (screenshot %s)" % ("ok" if ok else "FAILED", mode, seen, shot))
        passed, failed = passed + ok, failed + (not ok)
    with open(args.counts, "w") as f:
        f.write("%d %d\n" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
