"""How a suite draws one screen: what its run is configured with, and a run
of a program on a fresh screen, with or without tmux, read once it is done."""
import dataclasses
import os
import shutil
import tempfile
import time
from typing import Optional

from display import screenshot_until, steady_screenshot
from pixels import difference, image_shown
from polling import poll
from screens import Screen
from sessions import SCROLLED_LINES, SESSIONS
from shared import file_digest, shared_screen

# How long a screen that must come to match another may stay the same
# without it, once the writer is done, before it is taken as final: a
# terminal draws an image it has whole within a second or two.
STILL_SECONDS = 10
# What the image writer writes before its images through tmux, which the
# shell writes in a pane of the guide's program before it starts.
TEXT_BEFORE = "\x1b[?25l\x1b[Hquillon: the text written before the images\r\n"
# What the writer's -S prints once the images are drawn.
PRINTED_AFTER = "\x1b[999;1H" + "\r\nquillon: printed after the images" * SCROLLED_LINES
# The shell in that pane: the start line read with no echo, as the writer
# reads it, then the text, then the program, given the image on its input;
# once the program has ended, a file made, and the pane kept open, with
# what tmux keeps in it, and on another line what the writer's -S prints.
PROGRAM_START = ('stty -echo; read start; printf %s "$3"; "$1" <"$2"; : >"$4"; '
                 'read scroll; printf %s "$5"; exec cat >/dev/null')


@dataclasses.dataclass(frozen=True)
class Run:
    """What a suite's run is configured with: the terminal (a name in
    terminals.TERMINALS), the format of the images it draws ("tgp" or
    "sixel"), the tmux program under test, whether the drawers and the
    writer pace their output as the guide's program does before 3.3 (as
    the passthrough suite's rule for those releases says),
    what the tmux.conf adds, and the folder where the suites of one
    terminal share the screens it draws with no tmux (None: each draws its
    own), with what besides the scene decides such a screen, whether a
    suite waits for one that another is drawing, and whether the terminal
    is given the encoder's TGP commands as the recipes send them also with
    no tmux, since it does not draw them as the encoder wrote them, and the
    guide's whole program."""
    terminal: str
    image_format: str
    tmux: str
    paced: bool = False
    tmux_lines: tuple = ()
    shared: Optional[str] = None
    drawn_by: Optional[tuple] = None
    wait_for_shared: bool = True
    one_stream: bool = False
    program: Optional[str] = None

    def pace_options(self):
        """The drawers' and the writer's option for `paced`."""
        return ["-p"] if self.paced else []


def run_mode(run, drawer, mode, shot, seconds):
    """The drawer's test image through tmux; returns (passed, what was seen)."""
    deadline = time.monotonic() + seconds
    screen = Screen(run, [drawer, mode] + run.pace_options(), True, False)
    try:
        screen.start(deadline)
        last = screenshot_until(screen.window, shot, deadline, lambda s: image_shown(s)[0])
        return (False, "no screenshot taken") if last is None else image_shown(last)
    finally:
        screen.close()


def scene_screen(run, writer, how, images, shot, seconds, session="plain", **through_tmux):
    """The screenshot of one run of the image writer in a session, or of the
    guide's program in one of its own. With no tmux, the first that stays
    the same for a second and a half once the writer is done; the screen
    depends on neither the tmux release nor the tmux.conf, so the suites of
    one terminal share it (run.shared). Through tmux, drawn_screen's."""
    if how == "direct" and run.shared is not None:
        cells = [(file_digest(path), row, column) for path, row, column in images]
        return shared_screen(run, (session, cells), shot, seconds, lambda: drawn_screen(
            run, writer, how, images, shot, seconds, session))
    return drawn_screen(run, writer, how, images, shot, seconds, session, **through_tmux)


def first_drawn(screen, shot, deadline, drawn):
    """Whether the screen comes to be `drawn()` by the deadline, before it
    has stayed the same for STILL_SECONDS without it."""
    first = screenshot_until(screen.window, shot, deadline, drawn, STILL_SECONDS)
    return first is not None and drawn(first)


def drawn_screen(run, writer, how, images, shot, seconds, session="plain", until=None,
                 box=None, drawn=None, while_away=None, program_ends=False):
    """scene_screen's screen, drawn. With `until`, the first that equals it
    (within `box`, if given), or the last by the deadline; otherwise the
    first that stays the same for a second and a half once the writer is
    done. The guide's program, and a writer that draws once (Session.gone),
    are taken to be done with their first draw once a screenshot is
    `drawn()`; the program must then have ended, leaving the image to tmux,
    if and only if `program_ends`. `while_away` is given the screen while
    another window is shown (Screen.after_drawn)."""
    deadline = time.monotonic() + seconds
    work = tempfile.mkdtemp()
    done = os.path.join(work, "written")
    row = SESSIONS[session]
    by_program = row.program and how != "direct"
    if by_program:
        command = ["sh", "-c", PROGRAM_START, "sh", run.program, images[0][0], TEXT_BEFORE,
                   done, PRINTED_AFTER]
    else:
        command = [writer, how, run.image_format, done, "-o", "%d,%d" % row.origin] + \
            list(row.writer_options)
        if how != "direct":
            command += run.pace_options()
        elif run.one_stream:
            command += ["-1"]
        for path, image_row, column in images:
            command += [path, str(image_row), str(column)]
    screen = Screen(run, command, how != "direct", True, session, done)
    try:
        screen.start(deadline)
        if by_program:
            if not first_drawn(screen, shot, deadline, drawn) and row.then is not None:
                raise RuntimeError("the guide's program had not drawn in time")
            # It ends just after its one write.
            ended = poll(lambda: os.path.exists(done),
                         time.monotonic() + (1 if program_ends else 0), step=0.1)
            if ended != program_ends:
                raise RuntimeError("the guide's program %s once it had drawn" %
                                   ("ended" if ended else "went on running"))
            # Drawn: a terminal that detaches may attach again.
            open(done, "a").close()
        else:
            poll(lambda: os.path.exists(done), deadline, step=0.1)
            if row.gone and how != "direct" and not first_drawn(screen, shot, deadline, drawn):
                raise RuntimeError("the writer had not drawn in time")
        screen.after_drawn(deadline, while_away)
        if until is None:
            last, _ = steady_screenshot(screen.window, shot, deadline, 4)
        else:
            last = screenshot_until(screen.window, shot, deadline,
                                    lambda s: difference(s, until, box)[0] == 0, STILL_SECONDS)
        if last is None:
            raise RuntimeError("the writer was not done in %g s" % seconds)
        return last
    finally:
        screen.close()
        shutil.rmtree(work, ignore_errors=True)


def chosen_recipe(run, writer, seconds):
    """What the image writer's choose mode writes, run through tmux in the
    terminal: the recipe the article chooses for it, and what tmux said of
    it."""
    deadline = time.monotonic() + seconds
    work = tempfile.mkdtemp()
    done = os.path.join(work, "chosen")
    screen = Screen(run, [writer, "choose", run.image_format, done], True, True,
                    written=done)
    try:
        screen.start(deadline)
        if not poll(lambda: os.path.exists(done), deadline, step=0.1):
            raise RuntimeError("the writer chose no recipe in %g s" % seconds)
        with open(done) as f:
            return f.read()
    finally:
        screen.close()
        shutil.rmtree(work, ignore_errors=True)
