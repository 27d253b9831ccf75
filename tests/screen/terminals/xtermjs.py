"""xterm.js with its image addon, the terminal of VS Code, Positron and
RStudio, which shows both TGP and sixel; checked with the encoders' images
only. It runs in Debian's chromium, headless, driven by xtermjs.cjs, which
the suite starts once and asks for a window per screen: a page of its own,
with a terminal on a real pty. DOM draws with xterm.js's DOM renderer,
WEBGL with the WebGL renderer that VS Code uses, on the SwiftShader WebGL of
a chromium with no GPU. The packages come from dev/node's lock, found
through NODE_PATH."""
import atexit
import json
import os
import subprocess
import threading

from display import parse_ppm

from .program import installed

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xtermjs.cjs")
# The pty's size: as large as the X terminals' windows.
COLUMNS, ROWS = 160, 60
# How long the host may take to start chromium, or to answer one message.
START_SECONDS, ANSWER_SECONDS = 60, 30


class Host:
    """xtermjs.cjs and its chromium, for every window of one renderer; all
    stopped when the suite ends, on every path out."""

    def __init__(self, webgl):
        self.process = subprocess.Popen(
            ["node", HOST] + (["--webgl"] if webgl else []) + [installed("chromium")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        atexit.register(self.stop)
        self.windows = 0
        self.started = self.answer(START_SECONDS)
        if "versions" not in self.started:
            raise RuntimeError("xterm.js did not start: %s" % self.started.get("error"))

    def answer(self, seconds):
        """The host's next line, within `seconds`."""
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(seconds)
        if not line or not line[0]:
            self.stop()
            raise RuntimeError("xterm.js's host did not answer in %g s" % seconds)
        return json.loads(line[0])

    def ask(self, message):
        if self.process.poll() is not None:
            raise RuntimeError("xterm.js's host has stopped")
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()
        answer = self.answer(ANSWER_SECONDS)
        if "error" in answer:
            raise RuntimeError("xterm.js: %s" % answer["error"])
        return answer

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Window:
    """A page with one terminal running `program` on a pty."""

    def __init__(self, host, program, env, work):
        host.windows += 1
        self.host, self.number = host, host.windows
        self.path = os.path.join(work, "xtermjs.png")
        # As VS Code's terminal sets them.
        env = dict(env, TERM="xterm-256color", COLORTERM="truecolor")
        self.pid = host.ask({"open": self.number, "argv": program, "env": env,
                             "columns": COLUMNS, "rows": ROWS})["pid"]

    def screenshot(self):
        """The terminal's screen as (width, height, rgb bytes)."""
        self.host.ask({"shot": self.number, "path": self.path})
        return parse_ppm(subprocess.run(["convert", self.path, "ppm:-"], capture_output=True,
                                        timeout=20, check=True).stdout)

    def close(self):
        self.host.ask({"close": self.number})


class Terminal:
    """xterm.js drawn by one renderer."""
    FORMATS = ("tgp", "sixel")
    MODES = ()
    # The addon decodes a TGP image's data as one base64 stream and
    # ignores a command with no data: chafa's commands draw nothing.
    DRAWS_TGP_AS_WRITTEN = False
    READS_AHEAD_OF_DISCARD = False
    # Beside a pane that prints as fast as it can, it reads slower than
    # tmux writes, and tmux throws away what waits for it, envelopes too.
    FALLS_BEHIND_A_PRINTING_PANE = True
    KEEPS_IMAGES_UNDER_REDRAWN_TEXT = False
    REPLACES_KEPT_IMAGES = False
    # Its pty has no size in pixels: tmux measures a window's cells as
    # 16 x 32 pixels until a resize after it has asked the terminal, and a
    # sixel it drew itself would be scaled to the terminal's cells.
    SIZES_ITS_TTY_IN_PIXELS = False

    def __init__(self, webgl):
        self.webgl = webgl
        self.host = None

    def started_host(self):
        """The host of this renderer's windows, started by the first."""
        if self.host is None:
            self.host = Host(self.webgl)
        return self.host

    def open_window(self, program, env, work):
        return Window(self.started_host(), program, env, work)

    @staticmethod
    def shows_placeholders():
        return False

    @staticmethod
    def tmux_lines():
        return []

    def shown_version(self):
        started = self.started_host().started
        return "%s, %s renderer, in chromium %s" % (
            ", ".join(started["versions"][:2]), "WebGL" if self.webgl else "DOM",
            started["chromium"])

    @staticmethod
    def programs():
        return [HOST, installed("chromium")] + [
            os.path.join(folder, package, "package.json")
            for folder in os.environ.get("NODE_PATH", "").split(os.pathsep) if folder
            for package in ("@xterm/xterm", "@xterm/addon-image", "@xterm/addon-webgl")
            if os.path.exists(os.path.join(folder, package, "package.json"))]


# The terminals this module gives, by the names the suites know them by.
TERMINALS = {"xtermjs": Terminal(webgl=False), "xtermjs-webgl": Terminal(webgl=True)}
