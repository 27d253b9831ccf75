"""A Screen: a fresh window of one terminal, running a program directly or
in a pane of a tmux server of its own, in one of the sessions of
sessions.py, and what tmux is made to do around the program."""
import fcntl
import os
import pty
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time

import tmux_release
from display import steady_screenshot
from polling import poll, wait_until
from sessions import (ABOVE_LINES, COPY_MODE, DETACH, MOVED_COLUMNS, NESTED_COLUMNS,
                      NEW_TERMINAL, OTHER_WINDOW, PRINT, SCROLL, SESSIONS, SMALLER_CLIENT, SPLIT,
                      TTY_HOLDS, ZOOM)
from terminals import open_window

TMUX_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tmux", "tmux.conf")


class Screen:
    """A fresh window of one terminal, running a command directly or in a
    pane of a tmux server of its own, in the session of that id (SESSIONS);
    `written` is the file that the command creates once it has written.
    `run` says which terminal and tmux, and what the tmux.conf adds."""

    def __init__(self, run, command, through_tmux, at_cursor, session="plain", written=None):
        self.run = run
        self.written = written
        self.socket = "quillon-%s-%d" % (run.terminal, os.getpid())
        self.outer_socket = self.socket + "-outer"
        self.through_tmux = through_tmux
        self.session = session = SESSIONS[session]
        self.nested = through_tmux and session.nested
        self.work = tempfile.mkdtemp()
        self.printed = os.path.join(self.work, "printed")
        self.stopped = False
        env = tmux_release.own_locale(dict(os.environ))
        env.pop("TMUX", None)
        # The programs in its panes ask the `tmux` on their PATH, as a user's
        # do: the one under test, from a folder that holds it alone, so that
        # every other program is still found where the suite has it.
        tmux_only = os.path.join(self.work, "bin")
        os.makedirs(tmux_only)
        with open(os.path.join(tmux_only, "tmux"), "w") as f:
            f.write('#!/bin/sh\nexec %s "$@"\n' % shlex.quote(
                os.path.abspath(shutil.which(run.tmux) or run.tmux)))
        os.chmod(os.path.join(tmux_only, "tmux"), 0o755)
        env["PATH"] = tmux_only + os.pathsep + env.get("PATH", "")
        if through_tmux:
            options = list(session.tmux_options)
            config = self.config("tmux.conf", [] if self.nested else options)
            command = [run.tmux, "-L", self.socket, "-f", config, "new-session"] + command
            if session.tmux_flags_in_c_locale is not None:
                command = ["env", "LANG=C", command[0]] + list(session.tmux_flags_in_c_locale) + \
                    command[1:]
            if session.attaches_again:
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
        self.at_cursor, self.env = at_cursor, env
        self.smaller = None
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
        if self.nested and self.session.side_by_side:
            # A quiet pane split off left of the inner tmux's, in the outer.
            self.tmux(["split-window", "-b", "-h", "-l", str(NESTED_COLUMNS), "cat"],
                      self.outer_socket, check=True)
        self.settle(deadline)
        writer = self.tmux_output(["display", "-p", "#{pane_id}"])
        self.writer = writer
        if self.session.moved_first:
            self.move_writer(deadline)
            self.settle(deadline)
        if self.session.pane_above:
            # A pane split off above the writer's, which becomes the
            # window's active pane and prints nothing.
            self.tmux(["split-window", "-b", "-v", "-l", str(ABOVE_LINES), "-t", writer, "cat"],
                      check=True)
            self.settle(deadline)
        if self.session.printing:
            # A pane split off the writer's prints lines as fast as it can
            # from its start line until the writer is done, and 2000 more,
            # while tmux is still handing the envelopes on (the pane below
            # the writer's gets its start line only once the images are
            # shown); then it creates the file self.printed. One that
            # prints while the images are sent has printed 500 lines when
            # the writer starts.
            busy = os.path.join(self.work, "printing")
            printer = ("read start; n=0; m=0; while [ ! -e %s ] || [ $n -lt 2000 ]; do "
                       "m=$((m + 1)); [ $m -eq 500 ] && : > %s; "
                       "[ -e %s ] && n=$((n + 1)); echo 'another pane'; done; : > %s; "
                       "exec cat >/dev/null" % tuple(shlex.quote(path) for path in (
                           self.written, busy, self.written, self.printed)))
            self.printing = self.tmux_output(
                ["split-window"] + list(self.session.printing) +
                ["-t", writer, "-P", "-F", "#{pane_id}", "sh", "-c", printer])
            self.settle(deadline)
            if self.session.prints_while_sent:
                self.start_printing()
                poll(lambda: os.path.exists(busy), deadline, step=0.01)
            if self.session.behind:
                self.fall_behind(deadline)
            if self.session.thrown_away:
                self.thrown_away(deadline)
        if self.session.attached_late:
            self.detach()
            wait_until(lambda: not self.has_client(), deadline,
                       "the client did not detach in time", step=0.1)
        self.tmux(["send-keys", "-t", writer, "go", "Enter"], check=True)
        if "-w" in self.session.writer_options:
            # Once the writer has written its text, a split moves its pane;
            # then the writer draws.
            self.move_writer(deadline)
            self.settle(deadline)
            self.tmux(["send-keys", "-t", writer, "draw", "Enter"], check=True)

    def after_drawn(self, deadline, while_away=None):
        """What the session does once the writer has drawn; while another
        window is shown, its settled screen goes to `while_away`, if given."""
        if self.stopped and self.session.behind:
            # None of the writer's envelopes, 4 KiB each but the last of an
            # image, may have reached the client; the cursor's moves may.
            wrote = int(self.tmux_value(self.client, "#{client_written}")) - self.written_bytes
            if wrote >= 1024:
                raise RuntimeError("tmux wrote %d bytes for the stopped terminal while the "
                                   "writer drew" % wrote)
        self.resume()
        then = self.session.then if self.through_tmux else None
        if then == SPLIT:
            self.move_writer(deadline)
        if then in (ZOOM, DETACH, OTHER_WINDOW, COPY_MODE):
            self.settle(deadline)
            if then == ZOOM:
                self.tmux(["resize-pane", "-Z", "-t", self.writer], check=True)
            elif then == DETACH:
                self.detach()
            else:
                away, back = ((["new-window", "cat"], ["last-window"])
                              if then == OTHER_WINDOW else
                              (["copy-mode", "-t", self.writer],
                               ["send-keys", "-t", self.writer, "-X", "cancel"]))
                self.tmux(away, check=True)
                shown = self.settle(deadline)
                if then == OTHER_WINDOW and while_away is not None:
                    while_away(shown)
                self.tmux(back, check=True)
        if then == SMALLER_CLIENT:
            self.settle(deadline)
            self.attach_smaller_client(deadline)
        if then == SCROLL:
            self.settle(deadline)
            self.tmux(["send-keys", "-t", self.writer, "scroll", "Enter"], check=True)
        if then == NEW_TERMINAL:
            # The first terminal gone with its client, and with it all it
            # held of the images.
            self.settle(deadline)
            self.detach()
            wait_until(lambda: not self.has_client(), deadline,
                       "the client did not detach in time", step=0.1)
            self.window.close()
            work = os.path.join(self.work, "new-terminal")
            os.makedirs(work)
            self.window = open_window(self.run.terminal, [
                self.run.tmux, "-L", self.socket, "attach-session"], self.at_cursor, self.env,
                work)
            self.wait_for_client(self.socket, deadline)
        if self.through_tmux and self.session.drawn_again:
            redrawn = self.written + ".redrawn"
            if not poll(lambda: os.path.exists(redrawn), deadline, step=0.1):
                raise RuntimeError("the writer did not draw again, " + self.session.description)
        if then == PRINT:
            # Once the images are shown, the pane below prints, and they
            # must stay on their cells. (While they are sent, tmux before
            # 3.4 can lose them to a printing pane, as it loses any
            # envelope: the article says to keep the other panes quiet.)
            self.settle(deadline)
            self.start_printing()
            poll(lambda: os.path.exists(self.printed), deadline, step=0.1)

    def attach_smaller_client(self, deadline):
        """A second client of the session on a pty of its own, two cells
        smaller each way than the window, whose output is read and
        dropped."""
        columns, rows = (int(value) for value in self.tmux_value(
            self.writer, "#{window_width} #{window_height}").split())
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows - 2, columns - 2, 0, 0))
        self.smaller = subprocess.Popen(
            [self.run.tmux, "-L", self.socket, "attach-session"], stdin=slave, stdout=slave,
            stderr=slave, env=dict(self.env, TERM="xterm-256color"), start_new_session=True)
        os.close(slave)

        def drop_output():
            try:
                while os.read(master, 65536):
                    pass
            except OSError:
                pass
            os.close(master)
        threading.Thread(target=drop_output, daemon=True).start()
        wait_until(lambda: len(self.tmux_output(["list-clients"]).splitlines()) == 2, deadline,
                   "the second client did not attach in time", step=0.1)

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
        screen, as a user's command does, even on a loaded machine. Returns that screen."""
        shot, steady = steady_screenshot(self.window, None, deadline, 2)
        if not steady:
            raise RuntimeError("the screen did not settle in time")
        return shot

    def close(self):
        self.resume()
        if self.smaller is not None:
            self.smaller.kill()
            self.smaller.wait()
        for socket in (self.socket, self.outer_socket) if self.nested else (self.socket,):
            self.tmux(["kill-server"], socket, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
        self.window.close()
        shutil.rmtree(self.work, ignore_errors=True)
