"""The tmux sessions the scenes run in, and a Screen: a fresh window of one
terminal, running a program directly or in such a session."""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from display import steady_screenshot
from terminals import open_window

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tmux"))
import tmux_release  # noqa: E402

TMUX_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tmux", "tmux.conf")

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
# The writer's pane, beside a quiet pane split off left of it before it
# starts, zoomed once it has drawn: tmux draws the window again with the
# pane filling it, where no image is left, and the writer draws them again
# on the signal that the pane changed size (-r). Zoomed, the pane starts at
# the screen's top left, as with no tmux; only the images' cells are
# compared, since in xterm and mlterm a pixel or two far from them differ.
ZOOMED = "zoomed once they were drawn, and drawn again when the pane changed size"
# The writer's client detached once it has drawn, and the same terminal
# attached again, as a user who comes back does: tmux draws the screen
# anew, with no image, and the writer draws them again when the hook it
# set for a client attaching says so (-r).
REATTACHED = "detached and attached again once they were drawn, and drawn again on the hook"
# The images sent while the session has no client, its terminal detached,
# which then attaches again once they are sent: tmux hands them on to no
# one, and the writer draws them again when the hook it set for a client
# attaching says so (-r).
LATE = "sent with no client attached, and drawn again on the hook when one attached"
# What tmux does once the images are drawn, after which it draws the
# writer's pane again, with no image, and the writer draws them again on
# the signal of its size changing or of a hook (-r): a quiet pane split off
# left of the writer's, which moves and narrows it; another window shown,
# then the writer's again; and the writer's pane in copy mode, then out of
# it.
SPLIT_AFTER = "moved by a split once they were drawn, and drawn again when the pane changed size"
SWITCHED = "another window shown once they were drawn, then theirs again, and drawn again " \
    "on the hook"
COPY_MODE = "the pane in copy mode once they were drawn, then out of it, and drawn again on " \
    "the hook"
# TGP images shown by Unicode placeholders (kitty 0.28 and later), which tmux
# draws as the text they are: in one pane, with a status line at the top,
# and in a pane that a split moves once they are shown.
PLACEHOLDERS = "by Unicode placeholders"
PLACEHOLDERS_STATUS = "by Unicode placeholders, status line at the top"
PLACEHOLDERS_MOVED = "by Unicode placeholders, then a split that moves the pane"
# Placeholders sent with no client attached, and sent again on the hook
# (-r): the cells are the pane's text, which tmux draws for the client.
PLACEHOLDERS_LATE = "by Unicode placeholders, " + LATE.replace("drawn again", "sent again")
# Placeholders as many rows and columns as the image's pixels cover at the
# cell size tmux gives (-c), which must cover the cells that the terminal
# with no tmux draws the image on at its own size (NATIVE: c=0,r=0),
# whatever the cell size the encoder took: chafa, writing to a file, takes
# 8 x 8 pixels.
PLACEHOLDERS_SIZED = "by Unicode placeholders sized from its pixels and the cell size"
NATIVE = "at its own size"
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
# Above a pane that prints while the images are sent, which tmux writes
# line by line (a pane as wide as the window scrolls in place), the
# terminal made to fall behind until tmux throws away what waits for it
# and goes on throwing away what it would write, envelopes included, 'all'
# or not, while the pane prints; the writer sends the images again when
# tmux says it has thrown output away since they were sent (-k), once it
# throws nothing away: by the cursor recipe, and by placeholders, whose
# cells tmux draws again.
RESENT = "above another pane that prints while the images are sent, thrown away by tmux, " \
    "and sent again"
PLACEHOLDERS_RESENT = "by Unicode placeholders, " + RESENT
THROWN_AWAY = (RESENT, PLACEHOLDERS_RESENT)
# More than a pty holds for a terminal that does not read (Linux: 64 KiB).
TTY_HOLDS = 512 * 1024
# tmux draws a character outside ASCII as '_' for a client started where
# none of LC_ALL, LC_CTYPE and LANG names UTF-8, unless it is started with
# -u: the placeholders by a tmux started in the C locale, with and without
# -u.
# The placeholder cells alone, with no image sent: what a terminal that
# does not show placeholders draws on them.
PLACEHOLDER_CELLS = "the placeholder cells alone"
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
    RESENT: ([], (1, 1), ["-k"]),
    PLACEHOLDERS_RESENT: ([], (1, 1), ["-u", "-k"]),
    # Right of the pane split off while the writer waits to draw.
    MOVED: ([], (1, MOVED_COLUMNS + 2), ["-w"]),
    ZOOMED: ([], (1, 1), ["-r"]),
    REATTACHED: ([], (1, 1), ["-r"]),
    LATE: ([], (1, 1), ["-r"]),
    SPLIT_AFTER: ([], (1, MOVED_COLUMNS + 2), ["-r"]),
    SWITCHED: ([], (1, 1), ["-r"]),
    COPY_MODE: ([], (1, 1), ["-r"]),
    PLACEHOLDERS: ([], (1, 1), ["-u"]),
    PLACEHOLDER_CELLS: ([], (1, 1), ["-u", "-x"]),
    PLACEHOLDERS_STATUS: (STATUS_AT_TOP, (2, 1), ["-u"]),
    PLACEHOLDERS_LATE: ([], (1, 1), ["-u", "-r"]),
    PLACEHOLDERS_SIZED: ([], (1, 1), ["-u", "-c"]),
    NATIVE: ([], (1, 1), ["-c"]),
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
DRAWN_AS = {BEHIND: BESIDE, RESENT: None, PLACEHOLDERS_RESENT: PLACEHOLDERS,
            PLACEHOLDERS_NOT_UTF8: PLACEHOLDERS,
            PLACEHOLDERS_FORCED_UTF8: PLACEHOLDERS, ZOOMED: None, REATTACHED: None, LATE: None,
            PLACEHOLDERS_LATE: PLACEHOLDERS, PLACEHOLDERS_SIZED: NATIVE, SPLIT_AFTER: MOVED,
            SWITCHED: None, COPY_MODE: None}
# Sessions in which tmux draws the writer's pane again once it has drawn,
# and the writer draws its images again (-r).
DRAWN_AGAIN = tuple(session for session, (_, _, options) in SESSIONS.items() if "-r" in options)
# Sessions whose terminal attaches once the writer has sent its images.
ATTACHED_LATE = (LATE, PLACEHOLDERS_LATE)
# Where the printing pane is split off the writer's, for the sessions that
# have one.
PRINTING = {
    BESIDE: ["-b", "-h", "-l", str(BESIDE_COLUMNS)],
    # The writer's pane stays the active one (-d): tmux moves the terminal's
    # cursor to the active pane's on every turn of its loop, a redraw put
    # off or not, which would keep it writing for a stopped terminal.
    BEHIND: ["-d", "-b", "-h", "-l", str(BESIDE_COLUMNS)],
    RESENT: ["-d", "-v", "-l", str(PRINTING_BELOW_LINES)],
    PLACEHOLDERS_RESENT: ["-d", "-v", "-l", str(PRINTING_BELOW_LINES)],
    PLACEHOLDERS_PRINTING_BELOW: ["-v", "-l", str(PRINTING_BELOW_LINES)],
}
NESTED = (NESTED_SIDE, NESTED_STATUS, PLACEHOLDERS_NESTED)
# Sessions whose screen has panes that the screen with no tmux has nothing
# to match with: only the images' cells are compared.
SIDE_BY_SIDE = (BELOW, BESIDE, BEHIND, RESENT, PLACEHOLDERS_RESENT, MOVED, PLACEHOLDERS_MOVED,
                NESTED_SIDE,
                PLACEHOLDERS_NESTED, PLACEHOLDERS_PRINTING_BELOW, ZOOMED, SPLIT_AFTER)
# Scenes only for a terminal that shows Unicode placeholders.
PLACEHOLDER_SESSIONS = (PLACEHOLDERS, PLACEHOLDERS_STATUS, PLACEHOLDERS_MOVED,
                        PLACEHOLDERS_NESTED, PLACEHOLDERS_PRINTING_BELOW, PLACEHOLDERS_NOT_UTF8,
                        PLACEHOLDERS_FORCED_UTF8, PLACEHOLDERS_LATE, PLACEHOLDERS_SIZED,
                        PLACEHOLDERS_RESENT)


def wait_until(done, deadline, failure, step=0.05):
    """Waits, asking `done()` every `step` seconds, until it is true;
    raises RuntimeError(failure) if the deadline passes first."""
    while not done():
        if time.monotonic() > deadline:
            raise RuntimeError(failure)
        time.sleep(step)


def wait_for_file(path, deadline, step=0.1):
    """Waits, looking every `step` seconds, until `path` exists or the
    deadline passes; returns whether it exists."""
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(step)
    return os.path.exists(path)


def session_tag(session):
    """What the screenshots of a session's scenes have in their names."""
    return "-" + re.sub(r"\W+", "-", session).strip("-") if session else ""


class Screen:
    """A fresh window of one terminal, running a command directly or in a
    pane of a tmux server of its own, in the session named (SESSIONS);
    `written` is the file that the command creates once it has written.
    `run` says which terminal and tmux, and what the tmux.conf adds."""

    def __init__(self, run, command, through_tmux, at_cursor, session=None, written=None):
        self.run = run
        self.written = written
        self.socket = "quillon-%s-%d" % (run.terminal, os.getpid())
        self.outer_socket = self.socket + "-outer"
        self.through_tmux = through_tmux
        self.session = session
        self.nested = through_tmux and session in NESTED
        self.work = tempfile.mkdtemp()
        self.printed = os.path.join(self.work, "printed")
        self.stopped = False
        env = tmux_release.own_locale(dict(os.environ))
        env.pop("TMUX", None)
        if through_tmux:
            options = SESSIONS[session][0]
            config = self.config("tmux.conf", [] if self.nested else options)
            command = [run.tmux, "-L", self.socket, "-f", config, "new-session"] + command
            if session in NOT_UTF8:
                command = ["env", "LANG=C", command[0]] + NOT_UTF8[session] + command[1:]
            if session in (REATTACHED,) + ATTACHED_LATE:
                # Once its client detaches, the terminal attaches again,
                # once the writer has written (at once, after a detach
                # that comes later).
                command = ["sh", "-c", 'written=$1; shift; "$@"; '
                           'while [ ! -e "$written" ]; do sleep 0.1; done; '
                           'exec "$1" -L "$3" attach-session', "sh", written] + command
        if self.nested:
            # The inner tmux starts in the outer's pane, with the TMUX that
            # the outer gives it, as a user's does.
            command = [run.tmux, "-L", self.outer_socket, "-f",
                       self.config("outer.conf", options), "new-session"] + command
        self.window = open_window(run.terminal, command, at_cursor, env, self.work)

    def tmux(self, arguments, socket=None, **options):
        """Runs the session's tmux, or the one of `socket`, with `arguments`,
        bounded."""
        return subprocess.run([self.run.tmux, "-L", socket or self.socket] + arguments,
                              timeout=10, **options)

    def tmux_output(self, arguments, socket=None):
        """What tmux prints for `arguments`, which must succeed."""
        return self.tmux(arguments, socket, capture_output=True, text=True,
                         check=True).stdout.strip()

    def tmux_value(self, target, value):
        """What tmux's format `value` is for the pane or client `target`."""
        return self.tmux_output(["display", "-p", "-t" if target[0] == "%" else "-c", target,
                                 value])

    def fall_behind(self, deadline):
        """Stops the terminal reading, and waits until tmux has put off
        redrawing the screen for it: until what tmux has written for the
        client stays the same while the printing pane prints on. Then asks
        for a redraw of the whole window, which tmux puts off too, and which
        keeps every pane's output from the client until the terminal reads
        again (resume)."""
        self.stop_reading()
        wait_until(self.nothing_written, deadline,
                   "tmux went on writing for a terminal that stopped reading", step=0)
        self.tmux(["refresh-client", "-t", self.client], check=True)
        if not self.nothing_written():
            raise RuntimeError("tmux redrew the window for a terminal that stopped reading")
        self.written_bytes = int(self.tmux_value(self.client, "#{client_written}"))

    def thrown_away(self, deadline):
        """Waits until tmux throws away what it would write for the
        terminal (#{client_discarded}): once more than 1 + columns x rows x
        8 bytes wait for it when it writes, tmux throws them away, and all
        it would write next while more than 1 + columns x rows / 8 bytes
        come in a tenth of a second, as they do while the printing pane
        prints, envelopes too. A terminal that has not fallen behind by
        itself stops reading until that much and what its tty holds wait,
        then reads again."""
        self.stop_reading()
        width, height = map(int, self.tmux_value(
            self.client, "#{client_width} #{client_height}").split())
        written = int(self.tmux_value(self.client, "#{client_written}"))

        def thrown():
            return self.tmux_value(self.client, "#{client_discarded}") != "0"

        def enough_waits():
            return int(self.tmux_value(self.client, "#{client_written}")) - written >= \
                1 + width * height * 8 + TTY_HOLDS
        wait_until(lambda: thrown() or enough_waits(), deadline,
                   "tmux wrote too little for a terminal that stopped reading")
        self.resume()
        wait_until(thrown, deadline, "tmux threw nothing away for a terminal that fell behind")

    def stop_reading(self):
        """Stops the terminal reading, and notes the client it is."""
        self.client = self.tmux_output(["list-clients", "-F", "#{client_name}"]).split()[0]
        os.kill(self.window.pid, signal.SIGSTOP)
        self.stopped = True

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
        """A tmux.conf in the work folder: the suites' own, the lines the run
        adds for its terminal and `options`; returns its path."""
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("source-file %s\n" % TMUX_CONFIG)
            f.write("".join(line + "\n" for line in list(self.run.tmux_lines) + options))
        return path

    def has_client(self, socket=None):
        """Whether the tmux of `socket`, or the session's, has a client."""
        return bool(self.tmux(["list-clients"], socket, capture_output=True).stdout.strip())

    def wait_for_client(self, socket, deadline):
        wait_until(lambda: self.has_client(socket), deadline, "tmux had no client in time",
                   step=0.2)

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
            self.tmux(["split-window", "-b", "-h", "-l", str(NESTED_COLUMNS), "cat"],
                      self.outer_socket, check=True)
        self.settle(deadline)
        writer = self.tmux_output(["display", "-p", "#{pane_id}"])
        self.writer = writer
        if self.session == ZOOMED:
            self.move_writer(deadline)
            self.settle(deadline)
        if self.session == BELOW:
            # A pane split off above the writer's, which becomes the
            # window's active pane and prints nothing.
            self.tmux(["split-window", "-b", "-v", "-l", str(ABOVE_LINES), "-t", writer, "cat"],
                      check=True)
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
            self.printing = self.tmux_output(
                ["split-window"] + PRINTING[self.session] +
                ["-t", writer, "-P", "-F", "#{pane_id}", "sh", "-c", printer])
            self.settle(deadline)
            if self.session in (BESIDE, BEHIND) + THROWN_AWAY:
                self.start_printing()
                wait_for_file(busy, deadline, step=0.01)
            if self.session == BEHIND:
                self.fall_behind(deadline)
            if self.session in THROWN_AWAY:
                self.thrown_away(deadline)
        if self.session in ATTACHED_LATE:
            self.detach()
            wait_until(lambda: not self.has_client(), deadline,
                       "the client did not detach in time", step=0.1)
        self.tmux(["send-keys", "-t", writer, "go", "Enter"], check=True)
        if self.session == MOVED:
            # Once the writer has written its text, a split moves its pane;
            # then the writer draws.
            self.move_writer(deadline)
            self.settle(deadline)
            self.tmux(["send-keys", "-t", writer, "draw", "Enter"], check=True)

    def after_drawn(self, deadline):
        """What the session does once the writer has drawn."""
        if self.stopped and self.session == BEHIND:
            # None of the writer's envelopes, 4 KiB each but the last of an
            # image, may have reached the client; the cursor's moves may.
            wrote = int(self.tmux_value(self.client, "#{client_written}")) - self.written_bytes
            if wrote >= 1024:
                raise RuntimeError("tmux wrote %d bytes for the stopped terminal while the "
                                   "writer drew" % wrote)
        self.resume()
        if self.through_tmux and self.session in (PLACEHOLDERS_MOVED, SPLIT_AFTER):
            self.move_writer(deadline)
        if self.through_tmux and self.session in (ZOOMED, REATTACHED, SWITCHED, COPY_MODE):
            self.settle(deadline)
            if self.session == ZOOMED:
                self.tmux(["resize-pane", "-Z", "-t", self.writer], check=True)
            elif self.session == REATTACHED:
                self.detach()
            else:
                away, back = ((["new-window", "cat"], ["last-window"])
                              if self.session == SWITCHED else
                              (["copy-mode", "-t", self.writer],
                               ["send-keys", "-t", self.writer, "-X", "cancel"]))
                self.tmux(away, check=True)
                self.settle(deadline)
                self.tmux(back, check=True)
        if self.through_tmux and self.session in DRAWN_AGAIN:
            if not wait_for_file(self.written + ".redrawn", deadline):
                raise RuntimeError("the writer did not draw again, " + self.session)
        if self.through_tmux and self.session == PLACEHOLDERS_PRINTING_BELOW:
            # Once the images are shown, the pane below prints, and they
            # must stay on their cells. (While they are sent, tmux before
            # 3.4 can lose them to a printing pane, as it loses any
            # envelope: the article says to keep the other panes quiet.)
            self.settle(deadline)
            self.start_printing()
            wait_for_file(self.printed, deadline)

    def detach(self):
        """Detaches the writer's session's client."""
        self.tmux(["detach-client", "-s", self.tmux_value(self.writer, "#{session_name}")],
                  check=True)

    def start_printing(self):
        """Types the start line into the printing pane."""
        self.tmux(["send-keys", "-t", self.printing, "go", "Enter"], check=True)

    def move_writer(self, deadline):
        """On a settled screen, a quiet pane split off left of the writer's,
        which moves it right."""
        self.settle(deadline)
        self.tmux(["split-window", "-b", "-h", "-l", str(MOVED_COLUMNS), "-t", self.writer, "cat"],
                  check=True)

    def settle(self, deadline):
        """Waits until the terminal has drawn what tmux wrote, the screen
        the same for half a second, so that the writer starts on a finished
        screen, as a user's command does, even on a loaded machine."""
        _, steady = steady_screenshot(self.window, None, deadline, 2)
        if not steady:
            raise RuntimeError("the screen did not settle in time")

    def close(self):
        self.resume()
        for socket in (self.socket, self.outer_socket) if self.nested else (self.socket,):
            self.tmux(["kill-server"], socket, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
        self.window.close()
        shutil.rmtree(self.work, ignore_errors=True)
