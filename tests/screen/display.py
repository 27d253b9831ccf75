"""The X screen an X terminal draws on: an Xvfb of its own, read back by xwd;
and, for any terminal's window, waits for what it shows to settle or to
come to something. A window is an object with screenshot() (what it shows,
as (width, height, rgb bytes)), pid (the process that reads the terminal's
input: stopped, it reads nothing) and close()."""
import glob
import os
import re
import select
import signal
import struct
import subprocess
import time

from polling import poll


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


def group_alive(group):
    """Whether a process of the process group `group` still runs; one that
    has ended but is not yet reaped (its parent gone, PID 1 slow to reap)
    counts as ended."""
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                state, _, process_group = f.read().rsplit(")", 1)[1].split()[:3]
        except (OSError, IndexError, ValueError):
            continue
        if int(process_group) == group and state != "Z":
            return True
    return False


def stop_group(process):
    """Stops `process`, which leads a process group of its own, and all that
    is left in that group: a terminal that forks has its leader gone before
    its window is, and kitty leaves a helper that waits out TERM. TERM first,
    KILL after half a second."""
    stop(process)
    for signal_number, grace in ((signal.SIGTERM, 0.5), (signal.SIGKILL, 5)):
        if not group_alive(process.pid):
            return
        os.killpg(process.pid, signal_number)
        poll(lambda: not group_alive(process.pid), time.monotonic() + grace, step=0.05)


class XWindow:
    """An X terminal, started by its command line `argv` with `env`, alone on
    an Xvfb of its own."""

    def __init__(self, argv, env):
        self.xvfb, self.display = start_xvfb()
        self.process = subprocess.Popen(argv, env=dict(env, DISPLAY=self.display,
                                                       LIBGL_ALWAYS_SOFTWARE="1"),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.pid = self.process.pid

    def screenshot(self):
        """The screen as (width, height, rgb bytes)."""
        return parse_xwd(subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                        capture_output=True, timeout=20, check=True).stdout)

    def close(self):
        stop_group(self.process)
        stop(self.xvfb)


def save(shot, path):
    """Writes a screenshot to path as PNG."""
    width, height, rgb = shot
    subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (width, height) + rgb,
                   timeout=20, check=True)


class Screenshots:
    """The screenshots of a window taken by one poll, 0.5 s apart: the last,
    how many in a row were the same, and since when."""

    def __init__(self, window):
        self.window = window
        self.last, self.same, self.same_since = None, 0, time.monotonic()

    def take(self):
        shot = self.window.screenshot()
        if shot == self.last:
            self.same += 1
        else:
            self.same, self.same_since = 1, time.monotonic()
        self.last = shot
        return shot

    def poll(self, done, deadline):
        """Takes screenshots until `done()` after one, by the deadline (none
        once it has passed); returns the last one taken, None if none was."""
        if time.monotonic() < deadline:
            poll(lambda: self.take() is not None and done(), deadline, 0.5,
                 first_after_step=True)
        return self.last


def steady_screenshot(window, path, deadline, times):
    """Screenshots until `times` in a row are the same; returns the last one
    taken (None if none was), also written to path unless it is None, and
    whether they were, by the deadline."""
    shots = Screenshots(window)
    last = shots.poll(lambda: shots.same == times, deadline)
    if last is not None and path is not None:
        save(last, path)
    return last, shots.same == times


def screenshot_until(window, path, deadline, wanted, still=None):
    """Screenshots until `wanted(shot)` holds, or, given `still`, until the
    screen has stayed the same for that many seconds without it; returns the
    last one taken by the deadline (None if none was), also written to
    path."""
    shots = Screenshots(window)
    last = shots.poll(lambda: wanted(shots.last) or (
        still is not None and time.monotonic() - shots.same_since >= still), deadline)
    if last is not None:
        save(last, path)
    return last


def parse_ppm(data):
    """(width, height, rgb bytes) of a binary PPM of 8-bit samples, whose
    pixels start after the one whitespace byte that ends the header: they
    may start with bytes that look like more of it."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if header is None:
        raise RuntimeError("the screenshot is not 8-bit red, green and blue")
    width, height = int(header[1]), int(header[2])
    rgb = data[header.end():header.end() + 3 * width * height]
    if len(rgb) < 3 * width * height:
        raise RuntimeError("the screenshot is cut short")
    return width, height, rgb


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
