"""foot, the sixel terminal of wlroots desktops, alone on a Wayland
compositor of its own: cage's headless output, read back by grim. cage will
not run as root, so as root it runs as nobody, in a runtime folder of its
own; foot and grim, as the suite, reach its socket there."""
import os
import pwd
import shutil
import subprocess
import tempfile
import time

from display import parse_ppm, stop_group
from polling import poll

from .program import first_line, installed

FORMATS = ("sixel",)
# foot always draws a sixel at the cursor: no drawer's modes to check.
MODES = ()
DRAWS_TGP_AS_WRITTEN = True
READS_AHEAD_OF_DISCARD = False
FALLS_BEHIND_A_PRINTING_PANE = False
KEEPS_IMAGES_UNDER_REDRAWN_TEXT = False
REPLACES_KEPT_IMAGES = False
SIZES_ITS_TTY_IN_PIXELS = True

# The suite's own configuration, never the user's: a font named, not the
# machine's choice of monospace, small enough for the scenes' cells, and no
# blinking cursor to keep the screen from settling.
CONFIG = """[main]
font=DejaVu Sans Mono:pixelsize=11
[cursor]
blink=no
"""


# foot starts its program on a pty of 80 x 24 and gives it the window's
# size once the compositor has said what it is: a program that drew before
# then would draw on other cells. So the program waits for that first, up
# to 10 s.
SIZED_FIRST = """i=0
while [ "$(stty size)" = "24 80" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
exec "$@"
"""


def compositor_env(runtime):
    """cage's environment: a headless output drawn without a GPU and no
    input devices, and the mark by which the suite's runner finds what it
    leaves running."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": runtime,
           "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
    if "QUILLON_ENTRY" in os.environ:
        env["QUILLON_ENTRY"] = os.environ["QUILLON_ENTRY"]
    return env


def as_unprivileged(argv, runtime):
    """`argv` run as nobody where the suite is root, with `runtime` made
    nobody's; as it is elsewhere."""
    if os.geteuid() != 0:
        return argv
    nobody = pwd.getpwnam("nobody")
    os.chown(runtime, nobody.pw_uid, nobody.pw_gid)
    return ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
            "--clear-groups"] + argv


class Window:
    """foot running `program` with `env`, on a cage of its own."""

    def __init__(self, program, env, work):
        # Outside `work`, which only the suite may enter.
        self.runtime = tempfile.mkdtemp(prefix="quillon-wayland-")
        self.compositor = subprocess.Popen(
            as_unprivileged(["cage", "--", "sleep", "infinity"], self.runtime),
            env=compositor_env(self.runtime), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.process = None
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": "wayland-0"}
        socket = os.path.join(self.runtime, "wayland-0")
        if not poll(lambda: os.path.exists(socket), time.monotonic() + 20, step=0.1):
            self.close()
            raise RuntimeError("cage made no Wayland socket")
        config = os.path.join(work, "foot.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        self.process = subprocess.Popen(["foot", "-c", config, "--", "sh", "-c", SIZED_FIRST,
                                         "sh"] + program,
                                        env=dict(env, **self.env), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid

    def screenshot(self):
        """The screen as (width, height, rgb bytes)."""
        return parse_ppm(subprocess.run(["grim", "-t", "ppm", "-"], env=dict(os.environ, **self.env),
                                        capture_output=True, timeout=20, check=True).stdout)

    def close(self):
        if self.process is not None:
            stop_group(self.process)
        stop_group(self.compositor)
        shutil.rmtree(self.runtime, ignore_errors=True)


def open_window(program, env, work):
    return Window(program, env, work)


def shows_placeholders():
    return False


def tmux_lines():
    return []


def shown_version():
    return first_line(["foot", "--version"])


def programs():
    return [installed("foot"), installed("cage"), installed("grim")]
