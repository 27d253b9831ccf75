"""Screens that the suites of one terminal share within a run: those it
draws with no tmux, which depend on neither the tmux release nor the
tmux.conf, drawn by whichever suite comes to one first."""
import fcntl
import hashlib
import os
import shutil
import struct
import time

from polling import wait_until


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Busy(Exception):
    """Another suite is drawing the shared screen asked for."""


def shared_screen(run, scene, shot, seconds, draw):
    """The screen that `draw()` gives for `scene`, taken from run.shared if
    a suite of the same terminal has drawn it in this run, else drawn and
    left there for the others; its screenshot is copied to `shot` either
    way. One that could not be drawn is not left. Raises Busy if another
    suite is drawing it and the run does not wait for shared screens."""
    name = os.path.join(run.shared,
                        hashlib.sha256(repr((run.drawn_by, scene)).encode()).hexdigest())
    with open(name + ".lock", "w") as lock:
        # A suite holds the lock only while it draws this one screen,
        # within that screen's own bound.
        def locked():
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
        if not locked():
            if not run.wait_for_shared:
                raise Busy()
            wait_until(locked, time.monotonic() + 2 * seconds,
                       "another suite drew a screen for over %g s" % (2 * seconds), step=0.1)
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
