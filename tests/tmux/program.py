#!/usr/bin/env python3
"""Runs the guide's whole program (tests/screen/program.cpp) in a real tmux,
with no terminal, as a user would, and checks what it promises besides the
image itself, which the screen suites check:

- outside tmux, with another tmux server up on the default socket, it
  refuses within a second, writes nothing to standard output, says why on
  standard error and changes nothing in that server;
- it takes off exactly the hooks it set when it is ended by SIGINT, SIGTERM
  or the pane closing (SIGHUP), and leaves the user's own;
- the hooks a program killed with SIGKILL leaves signal a wait-for channel,
  never a process;
- a sixel goes out by the sixel path, wrapped; TGP commands too; input that
  is neither is refused with a message and nothing written;
- with a client attached, it writes nothing while another window is shown
  or its pane is in copy mode, and draws again once the pane is back.

Prints a line per check and writes "<passed> <failed>" to the file named by
--counts. Every wait is bounded; each tmux server runs on a socket of its
own, or under a TMUX_TMPDIR of its own, and is stopped on every path out.

Usage: program.py --counts FILE [--tmux TMUX] PROGRAM
"""
import argparse
import os
import pty
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

import tmux_release
from counts import write_counts
from polling import poll

SIXEL = b"\x1bPq#0;2;100;0;0#0~~@@vv@@~~$-\x1b\\"
TGP = b"\x1b_Ga=T,f=24,s=1,v=1;/wAA\x1b\\"
USER_HOOK = "display-message 'the user hook'"


class Server:
    """A tmux server of its own, on `socket`, with one session whose window
    holds a quiet pane, and the environment its panes get."""

    def __init__(self, tmux, socket, env):
        self.tmux, self.socket, self.env = tmux, socket, env
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "120", "-y", "40", "cat")

    def run(self, *arguments, check=True):
        return subprocess.run([self.tmux, "-L", self.socket] + list(arguments), env=self.env,
                              capture_output=True, text=True, timeout=10,
                              check=check).stdout.strip()

    def hooks(self):
        """Every hook of the session's and of the window's, as tmux lists
        them (3.1c has no window hooks)."""
        listed = self.run("show-hooks", "-t", "%0").splitlines()
        listed += self.run("show-hooks", "-w", "-t", "%0", check=False).splitlines()
        return [line for line in listed if " " in line]

    def stop(self):
        subprocess.run([self.tmux, "-L", self.socket, "kill-server"], env=self.env,
                       capture_output=True, timeout=10)


def started(server, program, data, work):
    """The program in a new pane, its input `data`, its output into the pane
    also copied to work/out, its standard error to work/err; returns the
    pane's process id once the program has started."""
    with open(os.path.join(work, "in"), "wb") as f:
        f.write(data)
    out = os.path.join(work, "out")
    for name in ("out", "err", "go"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    # The line typed to start it is not echoed, so that the pane's output is
    # the program's alone.
    line = "stty -echo; read go; exec %s <%s 2>%s" % tuple(
        shlex.quote(path) for path in (program, os.path.join(work, "in"),
                                       os.path.join(work, "err")))
    pane = server.run("split-window", "-t", "%0", "-P", "-F", "#{pane_id}", "sh", "-c", line)
    server.run("pipe-pane", "-o", "-t", pane, "cat >%s" % shlex.quote(out))
    pid = int(server.run("display", "-p", "-t", pane, "#{pane_pid}"))
    server.run("send-keys", "-t", pane, "go", "Enter")
    return pane, pid


def own_hooks(server, before):
    """The hooks that are not among `before`: the program's."""
    return [line for line in server.hooks() if line not in before]


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def hooks_go_with_it(server, program, work, how):
    """The program's hooks are set while it runs and gone once `how` ends it,
    and the user's own hooks are as they were."""
    server.run("set-hook", "-a", "-t", "%0", "client-attached", USER_HOOK)
    server.run("set-hook", "-a", "-t", "%0", "pane-mode-changed", USER_HOOK)
    before = server.hooks()
    pane, pid = started(server, program, TGP, work)
    if not poll(lambda: len(own_hooks(server, before)) == 3, time.monotonic() + 10, 0.1):
        return False, "it set %d hooks, not 3" % len(own_hooks(server, before))
    if how == "SIGHUP":
        server.run("kill-pane", "-t", pane)
    else:
        os.kill(pid, getattr(signal, how))
    if not poll(lambda: not alive(pid), time.monotonic() + 10, 0.1):
        return False, "it did not end within 10 s"
    left = own_hooks(server, before)
    if left:
        return False, "its hooks are left: %s" % left
    if server.hooks() != before:
        return False, "the hooks were %s before and are %s after" % (before, server.hooks())
    return True, "its 3 hooks set, and gone; the user's %d as they were" % len(before)


def killed_hooks_signal_no_process(server, program, work):
    """Killed with SIGKILL, the program leaves its hooks; each signals a
    wait-for channel, and firing them leaves the server up."""
    before = server.hooks()
    _, pid = started(server, program, TGP, work)
    poll(lambda: len(own_hooks(server, before)) == 3, time.monotonic() + 10, 0.1)
    os.kill(pid, signal.SIGKILL)
    poll(lambda: not alive(pid), time.monotonic() + 5, 0.1)
    left = own_hooks(server, before)
    commands = [line.split(" ", 1)[1] for line in left]
    if len(left) != 3 or not all(command.startswith("wait-for -S ") for command in commands):
        return False, "it left %s" % left
    server.run("copy-mode", "-t", "%0")
    server.run("send-keys", "-t", "%0", "-X", "cancel")
    server.run("display", "-p", "#{session_name}")
    return True, "it left 3 hooks, each `%s`" % commands[0]


def drawn(server, program, work, data, wanted):
    """Given `data`, the program writes each of `wanted` (parts of the
    envelopes) into its pane, and goes on running."""
    pane, pid = started(server, program, data, work)
    out = os.path.join(work, "out")

    def written():
        if not os.path.exists(out):
            return False
        with open(out, "rb") as f:
            bytes_out = f.read()
        return all(part in bytes_out for part in wanted)
    if not poll(written, time.monotonic() + 10, 0.1):
        with open(os.path.join(work, "err"), "rb") as f:
            return False, "its pane got no such envelope; it said %r" % f.read()
    running = alive(pid)
    server.run("kill-pane", "-t", pane)
    return running, "the envelope written%s" % ("" if running else ", but it exited")


class Client:
    """A client of `server` on a pty of its own, its output read and thrown
    away, as a terminal's would be; it makes the session attached."""

    def __init__(self, server):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(server.tmux, [server.tmux, "-L", server.socket, "attach"], server.env)
        self.reading = threading.Thread(target=self.read, daemon=True)
        self.reading.start()

    def read(self):
        try:
            while os.read(self.fd, 1 << 16):
                pass
        except OSError:
            pass

    def close(self):
        os.kill(self.pid, signal.SIGHUP)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def drawn_only_while_shown(server, program, work):
    """With a client attached: nothing written while another window is
    shown or the pane is in copy mode (tmux calls the hooks then too), and
    the image drawn again once the pane is back."""
    client = Client(server)
    try:
        poll(lambda: server.run("list-clients"), time.monotonic() + 10, 0.1)
        pane, _ = started(server, program, TGP, work)
        out = os.path.join(work, "out")

        def size():
            return os.path.getsize(out) if os.path.exists(out) else 0
        poll(lambda: size() > 0, time.monotonic() + 10, 0.1)
        seen = []
        for away, back in ((["new-window", "cat"], ["last-window"]),
                           (["copy-mode", "-t", pane], ["send-keys", "-t", pane, "-X", "cancel"])):
            # Longer than the program takes to draw once tmux has called it.
            time.sleep(2)
            before = size()
            server.run(*away)
            time.sleep(2)
            hidden = size() - before
            server.run(*back)
            poll(lambda: size() > before + hidden, time.monotonic() + 5, 0.1)
            seen.append((hidden, size() - before - hidden))
    finally:
        client.close()
    said = "; ".join("%d bytes written while %s, %d once back" % (hidden, what, back)
                     for (hidden, back), what in zip(seen, ("another window was shown",
                                                           "in copy mode")))
    return all(hidden == 0 and back > 0 for hidden, back in seen), said


def refused_input(server, program, work):
    """Input that is neither TGP nor a sixel: a message, and nothing written."""
    _, pid = started(server, program, b"neither an image nor a sixel\n", work)
    if not poll(lambda: not alive(pid), time.monotonic() + 5, 0.1):
        return False, "it did not end within 5 s"
    with open(os.path.join(work, "err"), "rb") as f:
        said = f.read().decode(errors="replace").strip()
    out = os.path.join(work, "out")
    wrote = os.path.getsize(out) if os.path.exists(out) else 0
    return bool(said) and wrote == 0, "it said %r and wrote %d bytes" % (said, wrote)


def refused_outside_tmux(tmux, program, env, work):
    """With no TMUX or TMUX_PANE, and another server up on the default
    socket (of a TMUX_TMPDIR of the check's own)."""
    env = dict(env, TMUX_TMPDIR=os.path.join(work, "default"))
    os.makedirs(env["TMUX_TMPDIR"])
    server = [tmux, "-f", "/dev/null"]
    try:
        subprocess.run(server + ["new-session", "-d", "cat"], env=env, timeout=10, check=True)
        subprocess.run(server + ["set-hook", "-g", "client-attached", USER_HOOK], env=env,
                       timeout=10, check=True)

        def state():
            return [subprocess.run(server + arguments, env=env, capture_output=True,
                                   timeout=10).stdout
                    for arguments in (["show-hooks", "-g"], ["show-hooks"], ["list-sessions"],
                                      ["list-windows", "-a"], ["show-environment", "-g"])]
        before = state()
        begun = time.monotonic()
        done = subprocess.run([program], input=TGP, env=env, capture_output=True, timeout=10)
        took = time.monotonic() - begun
        changed = state() != before
    finally:
        subprocess.run(server + ["kill-server"], env=env, capture_output=True, timeout=10)
    ok = done.returncode != 0 and took < 1 and not done.stdout and done.stderr and not changed
    return ok, "exit %d in %.2f s, %d bytes out, said %r%s" % (
        done.returncode, took, len(done.stdout), done.stderr.decode(errors="replace").strip(),
        ", and the other server changed" if changed else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", required=True)
    parser.add_argument("--tmux", default="tmux")
    parser.add_argument("program")
    args = parser.parse_args()
    _, shown = tmux_release.version(args.tmux)
    print(shown)
    program = os.path.abspath(args.program)
    tmux = os.path.abspath(args.tmux) if os.sep in args.tmux else args.tmux
    # The program asks the `tmux` on its PATH, as a user's does: the one under
    # test.
    env = tmux_release.own_locale(dict(os.environ))
    if os.sep in tmux:
        env["PATH"] = os.path.dirname(tmux) + os.pathsep + env.get("PATH", "")
    for name in ("TMUX", "TMUX_PANE"):
        env.pop(name, None)
    # Each check but the first in a server of its own: (name, check, what
    # it is given besides the server, the program and a work folder).
    checks = [("its hooks gone after %s" % how, hooks_go_with_it, (how,))
              for how in ("SIGINT", "SIGTERM", "SIGHUP")] + [
        ("killed, its hooks signal no process", killed_hooks_signal_no_process, ()),
        # Whole, every ESC doubled, at the end of its envelope.
        ("a sixel, wrapped", drawn,
         (SIXEL, (b"\x1bPtmux;", SIXEL.replace(b"\x1b", b"\x1b\x1b") + b"\x1b\\"))),
        ("TGP commands, wrapped", drawn,
         (TGP, (b"\x1bPtmux;", b"\x1b\x1b_G", b";/wAA\x1b\x1b\\\x1b\\"))),
        ("anything else refused", refused_input, ()),
        ("drawn again only while its pane is shown", drawn_only_while_shown, ()),
    ]
    results = []
    with tempfile.TemporaryDirectory() as work:
        def checked(name, check):
            try:
                ok, seen = check()
            except (OSError, subprocess.SubprocessError) as e:
                ok, seen = False, "could not run: %s" % e
            results.append(ok)
            print("%s: %s: %s" % ("ok" if ok else "FAILED", name, seen), flush=True)
        checked("refused outside tmux", lambda: refused_outside_tmux(tmux, program, env, work))
        for number, (name, check, given) in enumerate(checks):
            server = Server(tmux, "quillon-program-%d-%d" % (os.getpid(), number), env)
            try:
                checked(name, lambda: check(server, program, work, *given))
            finally:
                server.stop()
    return write_counts(args.counts, results)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
