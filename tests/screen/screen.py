#!/usr/bin/env python3
"""Draws images through a real tmux into a real terminal on an Xvfb screen and
checks the screenshots pixel for pixel. The terminals: kitty for TGP, xterm
(as a VT340) and mlterm for sixel.

- The drawer's test image, a 32 x 48 block of red with a 32 x 48 block of
  blue right beside it, at the top left, in each mode the drawer knows (not
  in mlterm, which is checked with the encoders' images only).
- Scenes of images that real encoders made (chafa's TGP, img2sixel's sixel)
  from ImageMagick's built-in pictures, drawn by the image writer at chosen
  cells after a line of text. Each scene's screen through tmux must be the
  same screen drawn by the same terminal with no tmux, to the pixel.

Runs each mode and scene in a fresh terminal (a screen drawn with no tmux
is drawn once for all the suites of one terminal that share a --shared
folder), prints a line for each, writes "<passed> <failed>" to the file
named by --counts and keeps the screenshots in --shots. Every wait is
bounded, and everything it starts is stopped by process id, and the tmux
server by its own socket, on every path out.

Usage: screen.py --terminal kitty|xterm|mlterm --counts FILE --shots DIR
         --writer IMAGE-WRITER --reruns FILE [--tmux TMUX] [--shared DIR]
         [--only TEXT] DRAWER
"""
import argparse
import fcntl
import hashlib
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tmux"))
import tmux_release  # noqa: E402
TMUX_CONFIG = os.path.join(HERE, "..", "tmux", "tmux.conf")
ARTICLE = os.path.join(HERE, "..", "..", "vignettes", "articles", "native-code.Rmd")
RECIPES = [os.path.join(HERE, name) for name in ("placed_image.h", "placeholder_image.h")]
TMUX = "tmux"  # the tmux program under test, set by --tmux
# The folder where the suites of one terminal share the screens it draws
# with no tmux (--shared), and what besides the scene decides such a
# screen; None: each suite draws its own.
SHARED = None
DRAWN_BY = None
# Whether a suite waits for a shared screen that another is drawing; if
# not, the scene that asked for it raises Busy, to be run later.
WAIT_FOR_SHARED = True
WIDTH, HEIGHT = 64, 48
RED, BLUE = (255, 0, 0), (0, 0, 255)
# tmux hands on a passthrough string whose prefix, ';' and sequence fit in
# 1 MiB - 1 bytes: with prefix "tmux", a sequence of this many bytes.
LARGEST_SEQUENCE = (1 << 20) - 1 - len("tmux;")


def kitty(command, at_cursor):
    del at_cursor  # kitty always draws an image at the cursor
    return ["kitty", "--config", "NONE", "-o", "window_padding_width=0",
            "-o", "initial_window_width=1000", "-o", "initial_window_height=700",
            "-o", "remember_window_size=no", "-o", "enable_audio_bell=no",
            "-o", "cursor_blink_interval=0"] + command


def xterm(command, at_cursor):
    # With sixel scrolling off a sixel starts at the top left of the screen,
    # not wherever tmux left the outer terminal's cursor. Real photographs
    # need more colour registers and a larger graphic than the defaults.
    return ["xterm", "-ti", "vt340", "-geometry", "160x60+0+0",
            "-xrm", "XTerm*sixelScrolling: %s" % ("true" if at_cursor else "false"),
            "-xrm", "XTerm*numColorRegisters: 1024",
            "-xrm", "XTerm*maxGraphicSize: 1200x1000", "-e"] + command


def mlterm(command, at_cursor):
    del at_cursor  # mlterm always draws a sixel at the cursor
    return ["mlterm", "--geometry", "160x60+0+0", "--sbmod", "none", "-e"] + command


# Each terminal's command line around the one it runs, the modes of the
# drawer that it shows, and the format of its scenes.
TERMINALS = {
    "kitty": (kitty, ("chunks", "whole"), "tgp"),
    "xterm": (xterm, ("one", "two"), "sixel"),
    "mlterm": (mlterm, (), "sixel"),
}


def encoded(work, name, program, *args):
    """Runs an encoder with its output to the file `name` in work; returns
    the file's path."""
    out = os.path.join(work, name)
    with open(out, "wb") as f:
        subprocess.run([program] + list(args), stdout=f, stderr=subprocess.PIPE, timeout=120,
                       check=True)
    return out


PLASMA_CELL = (3, 1)


def cursor_position(row, column):
    """What the image writer puts in front of an image to place it."""
    return b"\x1b[%d;%dH" % (row, column)


def make_images(work, image_format):
    """The images of the scenes in `image_format`, encoded by the real encoders
    from ImageMagick's built-in pictures and a seeded plasma with noise;
    returns the paths by name."""
    def picture(name, *options):
        path = os.path.join(work, name + ".png")
        subprocess.run(["convert", "-seed", "20261220"] + list(options) + ["-strip", path],
                       timeout=120, check=True)
        return path
    rose = picture("rose", "rose:")
    if image_format == "tgp":
        logo = picture("logo", "logo:", "-resize", "50%")
        return {
            "rose.tgp": encoded(work, "rose.tgp", "chafa", "-f", "kitty", "--size", "20x6", rose),
            "logo.tgp": encoded(work, "logo.tgp", "chafa", "-f", "kitty", "--size", "30x10",
                                logo),
        }
    small_rose = picture("small-rose", "rose:", "-resize", "24x16")
    plasma = picture("plasma", "-size", "800x600", "plasma:", "-attenuate", "0.7",
                     "+noise", "Gaussian")
    images = {
        "small-rose.six": encoded(work, "small-rose.six", "img2sixel", small_rose),
        "rose.six": encoded(work, "rose.six", "img2sixel", rose),
    }
    # The plasma's sixel, padded with graphics carriage returns ('$'), which
    # draw nothing, so that with the cursor position in front of it, in the
    # same envelope, it is the largest sequence tmux hands on, or one byte
    # more.
    with open(encoded(work, "plasma.six", "img2sixel", plasma), "rb") as f:
        sixel = f.read()
    largest = LARGEST_SEQUENCE - len(cursor_position(*PLASMA_CELL))
    if not sixel.endswith(b"\x1b\\"):
        raise RuntimeError("img2sixel's plasma does not end in ST")
    if len(sixel) > largest:
        raise RuntimeError("img2sixel made a %d-byte plasma, more than the %d bytes "
                           "that fit" % (len(sixel), largest))
    for name, size in (("largest.six", largest), ("one-more.six", largest + 1)):
        images[name] = os.path.join(work, name)
        with open(images[name], "wb") as f:
            f.write(sixel[:-2] + b"$" * (size - len(sixel)) + b"\x1b\\")
    return images


# The sessions the scenes run in, besides one pane with no status line: the
# tmux options each sets, the cell with no tmux at which the writer's pane
# starts through it, and the writer's options.
ABOVE_LINES = 12  # the height of the pane above the writer's
BELOW = "in a pane below another"
# The width of the printing pane, left of the writer's: narrow enough for
# both images to fit in the writer's pane.
BESIDE_COLUMNS = 20
BESIDE = "beside another pane that prints while the images are sent"
# The width of the quiet pane split off left of the writer's after it has
# written its text and before it draws.
MOVED_COLUMNS = 20
MOVED = "after a split that moved the pane once the program had started"
# A status line with nothing in it draws as blank cells, as the screen with
# no tmux has them.
STATUS_AT_TOP = ["set -g status on", "set -g status-position top", "set -g status-style default",
                 "set -g status-left ''", "set -g status-right ''",
                 "set -g window-status-format ''", "set -g window-status-current-format ''"]
# TGP images shown by Unicode placeholders (kitty 0.28 and later), which tmux
# draws as the text they are: in one pane, with a status line at the top,
# and in a pane that a split moves once they are shown.
PLACEHOLDERS = "by Unicode placeholders"
PLACEHOLDERS_STATUS = "by Unicode placeholders, status line at the top"
PLACEHOLDERS_MOVED = "by Unicode placeholders, then a split that moves the pane"
# A tmux nested in another on the same machine, the writer in its only
# pane: in the right pane of a split outer window, with a quiet pane this
# wide left of it, and under the outer's status line at the top. The
# session's tmux options are the outer tmux's; the inner tmux has none.
NESTED_COLUMNS = 20
NESTED_SIDE = "in a tmux nested in the right pane of a split outer window"
NESTED_STATUS = "in a tmux nested under the outer's status line at the top"
PLACEHOLDERS_NESTED = "by Unicode placeholders, " + NESTED_SIDE
# A pane this high below the writer's, which prints 2,000 lines once the
# images are shown.
PRINTING_BELOW_LINES = 8
PLACEHOLDERS_PRINTING_BELOW = "by Unicode placeholders, above a pane that prints"
# Beside the printing pane, with the terminal stopped from reading once the
# printing pane has printed 500 lines, and again reading once the writer is
# done: tmux then has output for the terminal that it cannot write, puts
# off every redraw until it can, and before 3.4 hands on nothing a pane
# writes while a redraw is put off, envelopes included (no 'all'). The
# session keeps every line the printing pane prints, whose count says that
# it goes on printing.
BEHIND = "beside another pane that prints while the images are sent, the terminal behind"
BEHIND_HISTORY = 1000000
# tmux draws a character outside ASCII as '_' for a client started where
# none of LC_ALL, LC_CTYPE and LANG names UTF-8, unless it is started with
# -u: the placeholders by a tmux started in the C locale, with and without
# -u.
PLACEHOLDERS_NOT_UTF8 = "by Unicode placeholders, tmux started where the locale is not UTF-8"
PLACEHOLDERS_FORCED_UTF8 = "by Unicode placeholders, tmux -u started where the locale is not UTF-8"
NOT_UTF8 = {PLACEHOLDERS_NOT_UTF8: [], PLACEHOLDERS_FORCED_UTF8: ["-u"]}
SESSIONS = {
    None: ([], (1, 1), []),
    "status line at the top": (STATUS_AT_TOP, (2, 1), []),
    "200 lines, then the images, in one write": ([], (1, 1), ["-s", "200"]),
    # Below the quiet pane and the border line.
    BELOW: ([], (ABOVE_LINES + 2, 1), []),
    # Right of the printing pane and the border column.
    BESIDE: ([], (1, BESIDE_COLUMNS + 2), []),
    BEHIND: (["set -g history-limit %d" % BEHIND_HISTORY], (1, BESIDE_COLUMNS + 2), []),
    # Right of the pane split off while the writer waits to draw.
    MOVED: ([], (1, MOVED_COLUMNS + 2), ["-w"]),
    PLACEHOLDERS: ([], (1, 1), ["-u"]),
    PLACEHOLDERS_STATUS: (STATUS_AT_TOP, (2, 1), ["-u"]),
    # Right of the pane split off once the images are shown.
    PLACEHOLDERS_MOVED: ([], (1, MOVED_COLUMNS + 2), ["-u"]),
    # Right of the outer's quiet pane and its border column.
    NESTED_SIDE: ([], (1, NESTED_COLUMNS + 2), ["-n"]),
    NESTED_STATUS: (STATUS_AT_TOP, (2, 1), ["-n"]),
    PLACEHOLDERS_NESTED: ([], (1, NESTED_COLUMNS + 2), ["-u", "-n"]),
    # With tmux's status line at the bottom, as users have it, below the
    # printing pane.
    PLACEHOLDERS_PRINTING_BELOW: ([line for line in STATUS_AT_TOP if "position" not in line],
                                  (1, 1), ["-u"]),
    PLACEHOLDERS_NOT_UTF8: ([], (1, 1), ["-u"]),
    PLACEHOLDERS_FORCED_UTF8: ([], (1, 1), ["-u"]),
}
# Sessions that differ from another only in what tmux does, and whose
# screen with no tmux is that one's.
DRAWN_AS = {BEHIND: BESIDE, PLACEHOLDERS_NOT_UTF8: PLACEHOLDERS,
            PLACEHOLDERS_FORCED_UTF8: PLACEHOLDERS}
# Where the printing pane is split off the writer's, for the sessions that
# have one.
PRINTING = {
    BESIDE: ["-b", "-h", "-l", str(BESIDE_COLUMNS)],
    # The writer's pane stays the active one (-d): tmux moves the terminal's
    # cursor to the active pane's on every turn of its loop, a redraw put
    # off or not, which would keep it writing for a stopped terminal.
    BEHIND: ["-d", "-b", "-h", "-l", str(BESIDE_COLUMNS)],
    PLACEHOLDERS_PRINTING_BELOW: ["-v", "-l", str(PRINTING_BELOW_LINES)],
}
NESTED = (NESTED_SIDE, NESTED_STATUS, PLACEHOLDERS_NESTED)
# Sessions whose screen has panes that the screen with no tmux has nothing
# to match with: only the images' cells are compared.
SIDE_BY_SIDE = (BELOW, BESIDE, BEHIND, MOVED, PLACEHOLDERS_MOVED, NESTED_SIDE,
                PLACEHOLDERS_NESTED, PLACEHOLDERS_PRINTING_BELOW)
# Scenes only for a terminal that shows Unicode placeholders.
PLACEHOLDER_SESSIONS = (PLACEHOLDERS, PLACEHOLDERS_STATUS, PLACEHOLDERS_MOVED,
                        PLACEHOLDERS_NESTED, PLACEHOLDERS_PRINTING_BELOW, PLACEHOLDERS_NOT_UTF8,
                        PLACEHOLDERS_FORCED_UTF8)
# Before 3.3 the drawers and the writer pace what they write, as the
# passthrough suite's rule for those releases says; None: all at once.
PACE_MS = None


def pace_options():
    """The drawers' and the writer's options for PACE_MS."""
    return [] if PACE_MS is None else ["-p", str(PACE_MS)]


# What tmux must do with a scene's images: hand them all on, or drop them
# all; draw the placeholder cells as text, showing no image; or, for
# placeholders in a kitty before 0.28, what the article says of it: that
# kitty, with no tmux, shows no image on the placeholder cells.
ARRIVES, DROPPED, AS_TEXT, NOT_SHOWN = "arrives", "dropped", "as text", "not shown"
# How many more runs a scene whose images must arrive gets when they do not.
MORE_RUNS = 2
# How long a screen that must come to match another may stay the same
# without it, once the writer is done, before it is taken as final: a
# terminal draws an image it has whole within a second or two.
STILL_SECONDS = 10
# kitty before 0.28 now and then leaves out an image that tmux handed on
# whole inside its synchronized updates, on a loaded machine; the article
# tells its users to turn them off with this line, and the suites do as it
# says there. The lines that main() adds to the suites' tmux.conf.
SYNC_OFF = "set -as terminal-overrides '*:Sync@'"
TMUX_LINES = []
# Scenes: a name, the images with the cell (row, column) in the writer's pane
# each is drawn at, what tmux must do with them (above), the size in pixels that
# the one image must cover when drawn with no tmux (None: not checked) and
# the session (SESSIONS). Beside or below another pane, only the images'
# cells are compared: that pane and the border have nothing to match with no
# tmux.
TGP_CELLS = [("rose.tgp", 8, 30), ("logo.tgp", 16, 60)]
SIXEL_CELLS = [("small-rose.six", 8, 30), ("rose.six", 12, 60)]
SCENES = {
    "tgp": [("chafa's TGP at two cells after text", TGP_CELLS, ARRIVES, None, None)] + [
        ("chafa's TGP " + session if session in PLACEHOLDER_SESSIONS else "chafa's TGP, " + session,
         TGP_CELLS, ARRIVES, None, session)
        for session in SESSIONS if session and session != BEHIND],
    "sixel": [
        ("img2sixel's sixels at two cells after text", SIXEL_CELLS, ARRIVES, None, None),
        ("img2sixel's plasma and its cursor position in %d bytes" % LARGEST_SEQUENCE,
         [("largest.six",) + PLASMA_CELL], ARRIVES, (800, 600), None),
        ("one byte more, dropped", [("one-more.six",) + PLASMA_CELL], DROPPED, (800, 600),
         None),
        # Text that scrolls the pane in the same write, and another pane
        # printing, can leave a sixel partly drawn over by tmux: there is no
        # recipe for those yet.
        ("img2sixel's sixels, status line at the top", SIXEL_CELLS, ARRIVES, None,
         "status line at the top"),
        ("img2sixel's sixels, " + BELOW, SIXEL_CELLS, ARRIVES, None, BELOW),
        ("img2sixel's sixels, " + MOVED, SIXEL_CELLS, ARRIVES, None, MOVED),
    ] + [("img2sixel's sixels, " + session, SIXEL_CELLS, ARRIVES, None, session)
         for session in (NESTED_SIDE, NESTED_STATUS)],
}


def scenes_for(image_format, release, placeholders):
    """The scenes, as the tmux release under test must show them: before
    3.3, tmux throws away an envelope that leaves more than 1 + columns x
    rows x 8 bytes waiting for the terminal, far less than the plasma;
    before 3.4, with no "all", it drops what a pane writes while a redraw
    is put off, envelopes too, which a pane that prints beside the
    writer's leads to whenever the terminal falls behind: the scene makes
    it fall behind (BEHIND), as it may or may not on its own."""
    out = []
    for name, placed, verdict, size, session in SCENES[image_format]:
        if session == PLACEHOLDERS and not placeholders:
            name, verdict = name + ", before kitty 0.28: not shown", NOT_SHOWN
        elif session in PLACEHOLDER_SESSIONS and not placeholders:
            continue
        if release < (3, 3) and placed[0][0] == "largest.six":
            name, verdict = name + ", over the discard threshold: dropped", DROPPED
        if release < (3, 4) and session == BESIDE:
            name, verdict, session = "chafa's TGP, " + BEHIND + ", with no 'all': dropped", \
                DROPPED, BEHIND
        if session == PLACEHOLDERS_NOT_UTF8:
            name, verdict = name + ": drawn as text", AS_TEXT
        out.append((name, placed, verdict, size, session))
    return out


def start_xvfb():
    """Xvfb on the first free display; returns the process and ":N"."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x800x24",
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


def screenshot(display):
    """The screen as (width, height, rgb bytes)."""
    return parse_xwd(subprocess.run(["xwd", "-root", "-silent", "-display", display],
                                    capture_output=True, timeout=20, check=True).stdout)


def save(shot, path):
    """Writes a screenshot to path as PNG."""
    width, height, rgb = shot
    subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (width, height) + rgb,
                   timeout=20, check=True)


def steady_screenshot(display, path, deadline, times):
    """Screenshots 0.5 s apart until `times` in a row are the same; returns
    the last one taken (None if none was), also written to path unless it
    is None, and whether they were, by the deadline."""
    last, same = None, 0
    while time.monotonic() < deadline and same < times:
        time.sleep(0.5)
        shot = screenshot(display)
        same = same + 1 if shot == last else 1
        last = shot
    if last is not None and path is not None:
        save(last, path)
    return last, same == times


def screenshot_until(display, path, deadline, wanted, still=None):
    """Screenshots 0.5 s apart until `wanted(shot)` holds, or, given `still`,
    until the screen has stayed the same for that many seconds without it;
    returns the last one taken by the deadline (None if none was), also
    written to path."""
    last, same_since = None, time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.5)
        shot = screenshot(display)
        if shot != last:
            same_since = time.monotonic()
        last = shot
        if wanted(last) or (still is not None and time.monotonic() - same_since >= still):
            break
    if last is not None:
        save(last, path)
    return last


def parse_xwd(data):
    """(width, height, rgb bytes) of what `xwd -root` writes for a 24-bit
    screen: a header of big-endian 32-bit fields, the colour map, then rows
    of pixels of 24 or 32 bits (Xvfb packs 24 once a GL client is on it),
    each row padded, whose masks say where red, green and blue are."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _, width, height, _, byte_order, _, _, _,
     bits_per_pixel, bytes_per_line, _, red_mask, green_mask, blue_mask) = fields[:17]
    step = bits_per_pixel // 8
    if (version, pixmap_format) != (7, 2) or step not in (3, 4) or \
            (red_mask, green_mask, blue_mask) != (0xff0000, 0xff00, 0xff) or \
            bytes_per_line < step * width:
        raise RuntimeError("the screenshot is not 8-bit red, green and blue")
    start = header_size + 12 * fields[19]
    if len(data) < start + bytes_per_line * height:
        raise RuntimeError("the screenshot is cut short")
    pixels = b"".join(data[at:at + step * width]
                      for at in range(start, start + bytes_per_line * height, bytes_per_line))
    # Byte order 0: least significant first, so blue, green, red (and the
    # unused byte).
    red, green, blue = (2, 1, 0) if byte_order == 0 else (step - 3, step - 2, step - 1)
    rgb = bytearray(3 * width * height)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[red::step], pixels[green::step], pixels[blue::step]
    return width, height, bytes(rgb)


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


def image_shown(shot):
    """Whether the screen shows exactly the test image, and what it holds."""
    found = boxes(*shot)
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


def difference(a, b, box=None):
    """How many pixels two screenshots differ in, within `box` (x, y, width,
    height) if given, and their bounding box as (x, y, width, height)."""
    width, _, one = a
    other = b[2]
    x0, y0, w, h = box if box is not None else (0, 0, width, a[1])
    count, left, top, right, bottom = 0, width, None, -1, -1
    row_bytes = 3 * width
    for y in range(y0, y0 + h):
        start = row_bytes * y + 3 * x0
        end = start + 3 * w
        if one[start:end] == other[start:end]:
            continue
        for x in range(x0, x0 + w):
            at = row_bytes * y + 3 * x
            if one[at:at + 3] != other[at:at + 3]:
                count += 1
                left, right = min(left, x), max(right, x)
                top = y if top is None else top
                bottom = y
    if count == 0:
        return 0, None
    return count, (left, top, right - left + 1, bottom - top + 1)


def session_tag(session):
    """What the screenshots of a session's scenes have in their names."""
    return "-" + re.sub(r"\W+", "-", session).strip("-") if session else ""


class Screen:
    """A fresh Xvfb with one terminal on it, running a command directly or in
    a pane of a tmux server of its own, in the session named (SESSIONS);
    `written` is the file that the command creates once it has written."""

    def __init__(self, terminal, command, through_tmux, at_cursor, session=None,
                 written=None):
        self.written = written
        self.socket = "quillon-%s-%d" % (terminal, os.getpid())
        self.outer_socket = self.socket + "-outer"
        self.through_tmux = through_tmux
        self.session = session
        self.nested = through_tmux and session in NESTED
        self.xvfb, self.display = start_xvfb()
        self.work = tempfile.mkdtemp()
        self.printed = os.path.join(self.work, "printed")
        self.stopped = False
        env = tmux_release.own_locale(dict(os.environ, DISPLAY=self.display,
                                           LIBGL_ALWAYS_SOFTWARE="1"))
        env.pop("TMUX", None)
        if through_tmux:
            options = SESSIONS[session][0]
            config = self.config("tmux.conf", [] if self.nested else options)
            command = [TMUX, "-L", self.socket, "-f", config, "new-session"] + command
            if session in NOT_UTF8:
                command = ["env", "LANG=C", command[0]] + NOT_UTF8[session] + command[1:]
        if self.nested:
            # The inner tmux starts in the outer's pane, with the TMUX that
            # the outer gives it, as a user's does.
            command = [TMUX, "-L", self.outer_socket, "-f", self.config("outer.conf", options),
                       "new-session"] + command
        self.window = subprocess.Popen(TERMINALS[terminal][0](command, at_cursor), env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tmux_value(self, target, value):
        """What tmux's format `value` is for the pane or client `target`."""
        return subprocess.run([TMUX, "-L", self.socket, "display", "-p", "-t" if target[0] == "%"
                               else "-c", target, value], capture_output=True, text=True,
                              timeout=10, check=True).stdout.strip()

    def fall_behind(self, deadline):
        """Stops the terminal reading, and waits until tmux has put off
        redrawing the screen for it: until what tmux has written for the
        client stays the same while the printing pane prints on. Then asks
        for a redraw of the whole window, which tmux puts off too, and which
        keeps every pane's output from the client until the terminal reads
        again (resume)."""
        client = subprocess.run([TMUX, "-L", self.socket, "list-clients", "-F", "#{client_name}"],
                                capture_output=True, text=True, timeout=10,
                                check=True).stdout.split()[0]
        self.client = client
        os.kill(self.window.pid, signal.SIGSTOP)
        self.stopped = True
        while not self.nothing_written():
            if time.monotonic() > deadline:
                raise RuntimeError("tmux went on writing for a terminal that stopped reading")
        subprocess.run([TMUX, "-L", self.socket, "refresh-client", "-t", client], timeout=10,
                       check=True)
        if not self.nothing_written():
            raise RuntimeError("tmux redrew the window for a terminal that stopped reading")
        self.written_bytes = int(self.tmux_value(client, "#{client_written}"))

    def nothing_written(self):
        """Whether tmux wrote nothing for the client for a second while the
        printing pane printed at least a line."""
        written = self.tmux_value(self.client, "#{client_written}")
        history = int(self.tmux_value(self.printing, "#{history_size}"))
        time.sleep(1)
        return (self.tmux_value(self.client, "#{client_written}") == written and
                int(self.tmux_value(self.printing, "#{history_size}")) > history)

    def resume(self):
        """Lets the terminal read again."""
        if self.stopped:
            os.kill(self.window.pid, signal.SIGCONT)
            self.stopped = False

    def config(self, name, options):
        """A tmux.conf in the work folder: the suites' own, the lines main()
        adds and `options`; returns its path."""
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("source-file %s\n" % TMUX_CONFIG)
            f.write("".join(line + "\n" for line in TMUX_LINES + options))
        return path

    def wait_for_client(self, socket, deadline):
        while time.monotonic() < deadline:
            clients = subprocess.run([TMUX, "-L", socket, "list-clients"],
                                     capture_output=True, timeout=10).stdout
            if clients.strip():
                return
            time.sleep(0.2)
        raise RuntimeError("tmux had no client in time")

    def start(self, deadline):
        """Types the line that starts the program into tmux's pane, once tmux
        has a client to hand the envelopes on to; the program runs at once
        with no tmux."""
        if not self.through_tmux:
            return
        self.wait_for_client(self.socket, deadline)
        if self.nested:
            self.wait_for_client(self.outer_socket, deadline)
        if self.session in (NESTED_SIDE, PLACEHOLDERS_NESTED):
            # A quiet pane split off left of the inner tmux's, in the outer.
            subprocess.run([TMUX, "-L", self.outer_socket, "split-window", "-b", "-h", "-l",
                            str(NESTED_COLUMNS), "cat"], timeout=10, check=True)
        self.settle(deadline)
        writer = subprocess.run([TMUX, "-L", self.socket, "display", "-p", "#{pane_id}"],
                                capture_output=True, text=True, timeout=10,
                                check=True).stdout.strip()
        self.writer = writer
        if self.session == BELOW:
            # A pane split off above the writer's, which becomes the
            # window's active pane and prints nothing.
            subprocess.run([TMUX, "-L", self.socket, "split-window", "-b", "-v", "-l",
                            str(ABOVE_LINES), "-t", writer, "cat"], timeout=10, check=True)
            self.settle(deadline)
        if self.session in PRINTING:
            # A pane split off the writer's prints lines as fast as it can
            # from its start line until the writer is done, and 2000 more,
            # while tmux is still handing the envelopes on (the pane below
            # the writer's gets its start line only once the images are
            # shown); then it creates the file self.printed. Beside the
            # writer's pane, the writer starts once it has printed
            # 500 lines, so that tmux is busy with that pane when the
            # envelopes arrive, even on a machine of two busy cores.
            busy = os.path.join(self.work, "printing")
            printer = ("read start; n=0; m=0; while [ ! -e %s ] || [ $n -lt 2000 ]; do "
                       "m=$((m + 1)); [ $m -eq 500 ] && : > %s; "
                       "[ -e %s ] && n=$((n + 1)); echo 'another pane'; done; : > %s; "
                       "exec cat >/dev/null" % tuple(shlex.quote(path) for path in (
                           self.written, busy, self.written, self.printed)))
            printing = subprocess.run(
                [TMUX, "-L", self.socket, "split-window"] + PRINTING[self.session] +
                ["-t", writer, "-P", "-F", "#{pane_id}", "sh", "-c", printer],
                capture_output=True, text=True, timeout=10, check=True).stdout.strip()
            self.settle(deadline)
            self.printing = printing
            if self.session in (BESIDE, BEHIND):
                self.start_printing()
                while not os.path.exists(busy) and time.monotonic() < deadline:
                    time.sleep(0.01)
            if self.session == BEHIND:
                self.fall_behind(deadline)
        subprocess.run([TMUX, "-L", self.socket, "send-keys", "-t", writer, "go", "Enter"],
                       timeout=10, check=True)
        if self.session == MOVED:
            # Once the writer has written its text, a split moves its pane;
            # then the writer draws.
            self.move_writer(deadline)
            self.settle(deadline)
            subprocess.run([TMUX, "-L", self.socket, "send-keys", "-t", writer, "draw",
                            "Enter"], timeout=10, check=True)

    def after_drawn(self, deadline):
        """What the session does once the writer has drawn."""
        if self.stopped:
            # None of the writer's envelopes, 4 KiB each but the last of an
            # image, may have reached the client; the cursor's moves may.
            wrote = int(self.tmux_value(self.client, "#{client_written}")) - self.written_bytes
            if wrote >= 1024:
                raise RuntimeError("tmux wrote %d bytes for the stopped terminal while the "
                                   "writer drew" % wrote)
            self.resume()
        if self.through_tmux and self.session == PLACEHOLDERS_MOVED:
            self.move_writer(deadline)
        if self.through_tmux and self.session == PLACEHOLDERS_PRINTING_BELOW:
            # Once the images are shown, the pane below prints, and they
            # must stay on their cells. (While they are sent, tmux before
            # 3.4 can lose them to a printing pane, as it loses any
            # envelope: the article says to keep the other panes quiet.)
            self.settle(deadline)
            self.start_printing()
            while not os.path.exists(self.printed) and time.monotonic() < deadline:
                time.sleep(0.1)

    def start_printing(self):
        """Types the start line into the printing pane."""
        subprocess.run([TMUX, "-L", self.socket, "send-keys", "-t", self.printing, "go",
                        "Enter"], timeout=10, check=True)

    def move_writer(self, deadline):
        """On a settled screen, a quiet pane split off left of the writer's,
        which moves it right."""
        self.settle(deadline)
        subprocess.run([TMUX, "-L", self.socket, "split-window", "-b", "-h", "-l",
                        str(MOVED_COLUMNS), "-t", self.writer, "cat"], timeout=10, check=True)

    def settle(self, deadline):
        """Waits until the terminal has drawn what tmux wrote, the screen
        the same for half a second, so that the writer starts on a finished
        screen, as a user's command does, even on a loaded machine."""
        _, steady = steady_screenshot(self.display, None, deadline, 2)
        if not steady:
            raise RuntimeError("the screen did not settle in time")

    def close(self):
        self.resume()
        for socket in (self.socket, self.outer_socket) if self.nested else (self.socket,):
            subprocess.run([TMUX, "-L", socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=10)
        stop(self.window)
        stop(self.xvfb)
        shutil.rmtree(self.work, ignore_errors=True)


def run_mode(terminal, drawer, mode, shot, seconds):
    """The drawer's test image through tmux; returns (passed, what was seen)."""
    deadline = time.monotonic() + seconds
    screen = Screen(terminal, [drawer, mode] + pace_options(), True, False)
    try:
        screen.start(deadline)
        last = screenshot_until(screen.display, shot, deadline, lambda s: image_shown(s)[0])
        return (False, "no screenshot taken") if last is None else image_shown(last)
    finally:
        screen.close()


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Busy(Exception):
    """Another suite is drawing the shared screen asked for."""


def shared_screen(scene, shot, seconds, draw):
    """The screen that `draw()` gives for `scene`, taken from SHARED if a
    suite of the same terminal has drawn it in this run, else drawn and
    left there for the others; its screenshot is copied to `shot` either
    way. One that could not be drawn is not left."""
    name = os.path.join(SHARED, hashlib.sha256(repr((DRAWN_BY, scene)).encode()).hexdigest())
    with open(name + ".lock", "w") as lock:
        # A suite holds the lock only while it draws this one screen,
        # within that screen's own bound.
        deadline = time.monotonic() + 2 * seconds
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if not WAIT_FOR_SHARED:
                    raise Busy() from None
                if time.monotonic() > deadline:
                    raise RuntimeError("another suite drew a screen for over %g s" % (2 * seconds))
                time.sleep(0.1)
        if os.path.exists(name + ".rgb"):
            with open(name + ".rgb", "rb") as f:
                width, height = struct.unpack(">II", f.read(8))
                screen = width, height, f.read()
            shutil.copyfile(name + ".png", shot)
            return screen
        screen = draw()
        shutil.copyfile(shot, name + ".png")
        with open(name + ".part", "wb") as f:
            f.write(struct.pack(">II", screen[0], screen[1]) + screen[2])
        os.replace(name + ".part", name + ".rgb")
        return screen


def scene_screen(terminal, writer, how, images, shot, seconds, until=None, session=None,
                 box=None):
    """The screenshot of one run of the image writer in a session. With
    `until`, the first that equals it (within `box`, if given), or the last
    by the deadline; otherwise the first that stays the same for a second
    and a half once the writer is done. With no tmux the screen depends on
    neither the tmux release nor the tmux.conf, so the suites of one
    terminal share it (SHARED)."""
    if how == "direct" and until is None and SHARED is not None:
        cells = [(file_digest(path), row, column) for path, row, column in images]
        return shared_screen((session, cells), shot, seconds, lambda: drawn_screen(
            terminal, writer, how, images, shot, seconds, session=session))
    return drawn_screen(terminal, writer, how, images, shot, seconds, until, session, box)


def drawn_screen(terminal, writer, how, images, shot, seconds, until=None, session=None,
                 box=None):
    """scene_screen's screen, drawn."""
    deadline = time.monotonic() + seconds
    work = tempfile.mkdtemp()
    done = os.path.join(work, "written")
    _, origin, options = SESSIONS[session]
    command = [writer, how, TERMINALS[terminal][2], done, "-t", TMUX,
               "-o", "%d,%d" % origin] + options
    if how != "direct":
        command += pace_options()
    for path, row, column in images:
        command += [path, str(row), str(column)]
    screen = Screen(terminal, command, how != "direct", True, session, done)
    try:
        screen.start(deadline)
        while not os.path.exists(done) and time.monotonic() < deadline:
            time.sleep(0.1)
        screen.after_drawn(deadline)
        if until is None:
            last, _ = steady_screenshot(screen.display, shot, deadline, 4)
        else:
            last = screenshot_until(screen.display, shot, deadline,
                                    lambda s: difference(s, until, box)[0] == 0, STILL_SECONDS)
        if last is None:
            raise RuntimeError("the writer was not done in %g s" % seconds)
        return last
    finally:
        screen.close()
        shutil.rmtree(work, ignore_errors=True)


def recipe_in_article(recipe):
    """Whether one of the native-code article's C++ snippets is the recipe
    in the file `recipe`, word for word."""
    with open(ARTICLE) as f:
        article = f.read()
    with open(recipe) as f:
        text = f.read()
    snippets = article.split("```cpp\n")[1:]
    return any(snippet.split("```")[0] in text for snippet in snippets if snippet.strip())


def shows_placeholders(terminal):
    """Whether the terminal shows TGP images by Unicode placeholders: kitty
    from 0.28 on."""
    if terminal != "kitty":
        return False
    shown = subprocess.run(["kitty", "--version"], capture_output=True, text=True,
                           timeout=60).stdout.split()
    version = tuple(int(part) for part in shown[1].split(".")[:2]) if len(shown) > 1 else (0, 0)
    return version >= (0, 28)


def run_scene(terminal, writer, scene, images, shots, text_only, seconds, reran):
    """One scene drawn with no tmux and through tmux; `text_only(session)` is
    the session's screen with no image. Its runs through tmux, reruns
    included, end within `seconds`. Returns (passed, what was seen), and
    adds the scene's name to `reran` if it ran again."""
    name, placed, verdict, size, session = scene
    cells = [(images[image], row, column) for image, row, column in placed]
    stem = os.path.join(shots, "%s-%s%s" % (terminal, placed[0][0].split(".")[0],
                                            session_tag(session)))
    if verdict == NOT_SHOWN:
        return placeholders_not_shown(terminal, writer, cells, stem, text_only, seconds)
    direct_session = DRAWN_AS.get(session, session)
    direct = scene_screen(terminal, writer, "direct", cells, stem + "-direct.png", seconds,
                          session=direct_session)
    blank = text_only(direct_session)
    _, box = difference(direct, blank)
    if box is None:
        return False, "with no tmux the terminal drew nothing"
    if size is not None and box[2:] != size:
        return False, "with no tmux the image covered %dx%d pixels, not %dx%d" % (
            box[2], box[3], size[0], size[1])
    arrives = verdict == ARRIVES
    expected = blank if verdict == DROPPED else direct
    compared = box if session in SIDE_BY_SIDE else None
    deadline = time.monotonic() + seconds
    # What must arrive is polled for, since a large image takes a while;
    # what must not has nothing to wait for, so the screen is read once it
    # has settled.
    def through_tmux():
        seen = scene_screen(terminal, writer, "placed", cells, stem + "-tmux.png",
                            deadline - time.monotonic(), until=expected if arrives else None,
                            session=session, box=compared)
        return seen, difference(seen, expected, compared)
    seen, (wrong, where) = through_tmux()
    drawn = "%dx%d at (%d, %d) with no tmux" % (box[2], box[3], box[0], box[1])
    if verdict == AS_TEXT:
        more = len(colours(seen) - colours(blank))
        return more <= 256 * len(cells), "%s; through tmux %d colours more than the text " \
            "alone" % (drawn, more)
    # On a loaded machine a terminal now and then leaves out an image that
    # tmux handed on whole (kitty, in 7 of 128 runs), while a fault of the
    # recipe shows on every run: more runs tell the two apart, as many as
    # the scene's time has room for.
    missed = []
    while wrong and arrives and len(missed) < MORE_RUNS and \
            deadline - time.monotonic() > STILL_SECONDS:
        missed.append(str(wrong))
        seen, (wrong, where) = through_tmux()
    if missed:
        reran.append(name)
        drawn += "; through tmux %s pixels differed on the first %s, so it ran again" % (
            " and ".join(missed), "run" if len(missed) == 1 else "%d runs" % len(missed))
    if wrong:
        return False, "%s; through tmux %d pixels differ from %s, in %dx%d at (%d, %d)" % (
            drawn, wrong, "it" if arrives else "the text alone", where[2], where[3], where[0],
            where[1])
    return True, "%s; through tmux the same %s%s" % (
        drawn, "images' pixels" if compared else "screen",
        "" if arrives else " as the text alone: nothing drawn")


def colours(shot):
    """The colours a screenshot holds. Text in one colour holds at most 256
    shades of it, at the font's edges; an image shown brings thousands."""
    rgb = shot[2]
    return {rgb[at:at + 3] for at in range(0, len(rgb), 3)}


def placeholders_not_shown(terminal, writer, cells, stem, text_only, seconds):
    """With no tmux, the images by placeholders: the screen must hold no
    more colours than the text alone and the placeholder cells' own, each
    in its image's foreground colour (colours). Returns (passed, what was
    seen)."""
    shown = scene_screen(terminal, writer, "direct", cells, stem + "-direct.png", seconds,
                         session=PLACEHOLDERS)
    more = len(colours(shown) - colours(text_only(None)))
    return more <= 256 * len(cells), "by placeholders with no tmux, %d colours more than " \
        "the text alone" % more


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--terminal", required=True, choices=sorted(TERMINALS))
    parser.add_argument("--counts", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--tmux", default="tmux")
    parser.add_argument("--writer", required=True)
    parser.add_argument("--reruns", required=True,
                        help="a file for the names of the scenes that ran again, one a line")
    parser.add_argument("--shared",
                        help="a folder where the suites of this terminal share, within one "
                        "run, the screens it draws with no tmux")
    parser.add_argument("--only",
                        help="run only the scenes whose names hold this text, and no mode")
    parser.add_argument("drawer")
    args = parser.parse_args()
    global TMUX, PACE_MS, SHARED, DRAWN_BY, WAIT_FOR_SHARED
    TMUX = args.tmux
    if args.shared:
        SHARED = args.shared
        os.makedirs(SHARED, exist_ok=True)
        program = os.path.realpath(shutil.which(args.terminal) or args.terminal)
        DRAWN_BY = (args.terminal, program, file_digest(program),
                    file_digest(os.path.abspath(args.writer)), file_digest(__file__))
    release, shown = tmux_release.version(TMUX)
    print(shown)
    if release < (3, 3):
        PACE_MS = 5
    os.makedirs(args.shots, exist_ok=True)
    placeholders = shows_placeholders(args.terminal)
    sync_off = args.terminal == "kitty" and not placeholders
    if sync_off:
        TMUX_LINES.append(SYNC_OFF)
        print("tmux.conf for this kitty adds: %s" % SYNC_OFF)
    results = []
    for mode in TERMINALS[args.terminal][1] if args.only is None else ():
        shot = os.path.join(args.shots, "%s-%s.png" % (args.terminal, mode))
        try:
            ok, seen = run_mode(args.terminal, os.path.abspath(args.drawer), mode, shot,
                                args.seconds)
        except (OSError, RuntimeError, subprocess.SubprocessError) as e:
            ok, seen = False, "could not run: %s" % e
        results.append((ok, "%s mode: %s (screenshot %s)" % (mode, seen, shot)))
    image_format = TERMINALS[args.terminal][2]
    scenes = [scene for scene in scenes_for(image_format, release, placeholders)
              if args.only is None or args.only in scene[0]]
    work = tempfile.mkdtemp()
    try:
        for recipe in RECIPES:
            if not recipe_in_article(recipe):
                raise RuntimeError("the article shows no snippet that is %s's recipe" % recipe)
        if sync_off:
            with open(ARTICLE) as f:
                if "`%s`" % SYNC_OFF not in f.read():
                    raise RuntimeError("the article does not give kitty 0.26.5's %s" % SYNC_OFF)
        images = make_images(work, image_format)
        blanks = {}

        def text_only(session):
            if session not in blanks:
                blanks[session] = scene_screen(
                    args.terminal, os.path.abspath(args.writer), "direct", [],
                    os.path.join(args.shots, "%s-text%s.png" % (
                        args.terminal, session_tag(session))),
                    args.seconds, session=session)
            return blanks[session]
        text_only(None)
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        images = None
        for scene in scenes:
            results.append((False, "%s: could not run: %s" % (scene[0], e)))
    reran = []
    # A scene whose screen with no tmux another suite of this terminal is
    # drawing runs once the others have, rather than waiting for it; the
    # lines stay in the scenes' order.
    lines = {}
    pending = list(enumerate(scenes)) if images is not None else []
    for WAIT_FOR_SHARED in (False, True):
        busy = []
        for at, scene in pending:
            # Said as it happens, so that a suite ended at its bound names
            # the scene it was in.
            print("-- %s" % scene[0], flush=True)
            started = time.monotonic()
            try:
                ok, seen = run_scene(args.terminal, os.path.abspath(args.writer), scene,
                                     images, args.shots, text_only, args.seconds, reran)
            except Busy:
                print("-- drawn by another suite, to be run later", flush=True)
                busy.append((at, scene))
                continue
            except (OSError, RuntimeError, subprocess.SubprocessError) as e:
                ok, seen = False, "could not run: %s" % e
            print("-- %s in %.0f s" % ("passed" if ok else "FAILED", time.monotonic() - started),
                  flush=True)
            lines[at] = (ok, "%s: %s" % (scene[0], seen))
        pending = busy
    results += [lines[at] for at in sorted(lines)]
    shutil.rmtree(work, ignore_errors=True)
    for ok, line in results:
        print("%s: %s" % ("ok" if ok else "FAILED", line))
    passed = sum(ok for ok, _ in results)
    with open(args.reruns, "w") as f:
        f.writelines(name + "\n" for name in reran)
    with open(args.counts, "w") as f:
        f.write("%d %d\n" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
