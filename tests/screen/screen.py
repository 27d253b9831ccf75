#!/usr/bin/env python3
"""Draws images through a real tmux into a real terminal and checks the
screenshots pixel for pixel. The terminals (terminals/): kitty for TGP,
xterm (as a VT340) and mlterm for sixel, each on an Xvfb screen; konsole,
on one too, and xterm.js in a headless chromium, for both.

- The drawer's test image, a 32 x 48 block of red with a 32 x 48 block of
  blue right beside it, at the top left, in each mode the drawer knows, in
  kitty and xterm (the others are checked with the encoders' images only).
- Scenes (scenes.py) of images that real encoders made (chafa's TGP,
  img2sixel's sixel) from ImageMagick's built-in pictures, drawn by the
  image writer at chosen cells after a line of text, in the sessions of
  sessions.py, or by the guide's whole program at its cell. Each scene's
  screen through tmux must be the same screen drawn by the same terminal
  with no tmux, to the pixel.

- The recipe the article chooses for the terminal from what tmux says of it
  (#{client_termtype}): placeholders in a kitty from 0.28 on, where tmux
  says which kitty it is, else the cursor recipe.

Runs each mode and scene in a fresh terminal (a screen drawn with no tmux
is drawn once for all the suites of one terminal that share a --shared
folder: shared.py), prints a line for each, writes "<passed> <failed>" to
the file named by --counts and keeps the screenshots in --shots. Every wait
is bounded, and everything it starts is stopped by process id, and the tmux
server by its own socket, on every path out.

Run whole, it also checks that each command of the guide and its record
that runs this suite with --only picks one of its scenes.

Usage: screen.py --terminal NAME --suite SUITE --counts FILE --shots DIR
         --writer IMAGE-WRITER --program PROGRAM --reruns FILE [--tmux TMUX]
         [--shared DIR] [--only TEXT] DRAWERS
"""
import argparse
import dataclasses
import glob
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The modules that the passthrough suite shares with these, and the harness
# lint's reading of the pages' test commands.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tmux"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dev",
                                "suites"))

import tmux_release
from counts import write_counts
from page_commands import test_commands
from drawing import STILL_SECONDS, Run, chosen_recipe, run_mode, scene_screen
from pixels import difference, shown_as_text
from scenes import (ARRIVES, AS_TEXT, DOUBLED, DROPPED, LEFT_BEHIND, NOT_SHOWN, SAME_CELLS,
                    Scene, make_images, scenes_for)
from sessions import SESSIONS
from shared import Busy, file_digest
from terminals import TERMINALS

HERE = os.path.dirname(os.path.abspath(__file__))
ARTICLE = os.path.join(HERE, "..", "..", "vignettes", "articles", "native-code.Rmd")
EVIDENCE = os.path.join(HERE, "..", "..", "vignettes", "articles", "native-code-evidence.Rmd")
# How many more runs a scene whose images must arrive gets when they do not.
MORE_RUNS = 2


@dataclasses.dataclass
class SceneRun:
    """One scene's run: the suite's run, the image writer, the scene, its
    images' paths by name, the screenshots' folder, the screen of a
    session with no image (`text_only(session)`), and how long its runs
    through tmux, reruns included, take at most, from start_clock()."""
    run: Run
    writer: str
    scene: Scene
    images: dict
    shots: str
    text_only: object
    seconds: float

    def __post_init__(self):
        self.start_clock()
        self.cells = [(self.images[image], row, column)
                      for image, row, column in self.scene.placed]
        self.stem = os.path.join(self.shots, "%s-%s" % (self.run.terminal, self.scene.id))

    def start_clock(self):
        """Sets the deadline of the runs through tmux, `seconds` from now."""
        self.deadline = time.monotonic() + self.seconds

    def direct(self, session, suffix="-direct.png"):
        """The scene's screen with no tmux, in `session`."""
        return scene_screen(self.run, self.writer, "direct", self.cells, self.stem + suffix,
                            self.seconds, session=session)

    def through_tmux(self, **checks):
        """The scene's screen through tmux, by what is left of the deadline;
        `checks` are drawn_screen's."""
        return scene_screen(self.run, self.writer, "placed", self.cells, self.stem + "-tmux.png",
                            self.deadline - time.monotonic(), self.scene.session, **checks)

    def more_runs(self, results, draw, missed):
        """`results`, what the runs so far gave, with what `draw()` gives on
        more runs while `missed` of the last is true, up to MORE_RUNS more,
        as long as the time left has room for one: on a loaded machine a
        terminal now and then leaves out an image that tmux handed on whole
        (kitty, in 7 of 128 runs), while a fault of the recipe shows on
        every run."""
        while missed(results[-1]) and len(results) <= MORE_RUNS and \
                self.deadline - time.monotonic() > STILL_SECONDS:
            results.append(draw())
        return results


def run_scene(scene_run, reran):
    """One scene drawn with no tmux and through tmux. Returns (passed, what
    was seen), and adds the scene's name to `reran` if it ran again."""
    scene = scene_run.scene
    terminal = TERMINALS[scene_run.run.terminal]
    if scene.verdict == NOT_SHOWN:
        return placeholders_not_shown(scene_run)
    if scene.verdict == SAME_CELLS:
        return on_same_cells(scene_run, reran)
    session = SESSIONS[scene.session]
    direct = scene_run.direct(session.direct)
    blank = scene_run.text_only(session.direct)
    _, box = difference(direct, blank)
    if box is None:
        return False, "with no tmux the terminal drew nothing"
    if scene.size is not None and box[2:] != scene.size:
        return False, "with no tmux the image covered %dx%d pixels, not %dx%d" % (
            box[2], box[3], scene.size[0], scene.size[1])
    arrives = scene.verdict == ARRIVES
    expected = blank if scene.verdict == DROPPED else direct
    compared = box if session.side_by_side else None
    first, first_box = direct, compared
    if session.drawn_first_as is not None:
        first = scene_run.direct(session.drawn_first_as, "-first-direct.png")
        first_box = difference(first, scene_run.text_only(session.drawn_first_as))[1]
    if scene.verdict == LEFT_BEHIND:
        expected, compared = first, first_box
    elif scene.verdict == DOUBLED:
        # Drawn again where it is now, and left where it was: each box.
        compared = box
    scene_run.start_clock()
    # What must arrive is polled for, since a large image takes a while;
    # what must not has nothing to wait for, so the screen is read once it
    # has settled.

    def through_tmux():
        seen = scene_run.through_tmux(
            until=expected if arrives else None, box=compared,
            drawn=lambda shot: difference(shot, first, first_box)[0] == 0,
            program_ends=scene.program_ends,
            while_away=None if terminal.KEEPS_IMAGES_UNDER_REDRAWN_TEXT else
            nothing_over(blank, box))
        return seen, difference(seen, expected, compared)
    results = [through_tmux()]
    seen, (wrong, where) = results[0]
    drawn = "%dx%d at (%d, %d) with no tmux" % (box[2], box[3], box[0], box[1])
    if scene.verdict == AS_TEXT:
        ok, more = shown_as_text(seen, blank, len(scene_run.cells))
        return ok, "%s; through tmux %d colours more than the text alone" % (drawn, more)
    scene_run.more_runs(results, through_tmux, lambda result: result[1][0] and arrives)
    seen, (wrong, where) = results[-1]
    missed = [str(result[1][0]) for result in results[:-1]]
    if missed:
        reran.append(scene.name)
        drawn += "; through tmux %s pixels differed on the first %s, so it ran again" % (
            " and ".join(missed), "run" if len(missed) == 1 else "%d runs" % len(missed))
    against = {ARRIVES: ("it", ""), DOUBLED: (
        "it, or from it where it was first drawn", ", and where it was first drawn"),
        LEFT_BEHIND: (
        "it where it was first drawn", " as where it was first drawn: left there")}.get(
            scene.verdict, ("the text alone", " as the text alone: nothing drawn"))
    if scene.verdict == DROPPED and session.drawn_first_as is not None and not wrong:
        # Lost is gone from where it was first drawn too.
        wrong, where = difference(seen, blank, first_box)
    if scene.verdict == DOUBLED and not wrong:
        # Below the copy drawn again, which covers the top of the one left.
        top = max(first_box[1], box[1] + box[3])
        if top >= first_box[1] + first_box[3]:
            raise RuntimeError("the image drawn again covers all of the one left behind")
        wrong, where = difference(seen, first, (first_box[0], top, first_box[2],
                                                first_box[1] + first_box[3] - top))
    if wrong:
        return False, "%s; through tmux %d pixels differ from %s, in %dx%d at (%d, %d)" % (
            drawn, wrong, against[0], where[2], where[3], where[0], where[1])
    return True, "%s; through tmux the same %s%s" % (
        drawn, "images' pixels" if compared else "screen", against[1])


def nothing_over(blank, box):
    """A check of the screen while another window is shown: the cells that
    the image covers must be as the screen with no image has them, since
    tmux shows nothing of a pane it does not show (in a terminal that takes
    an image away where text is drawn over it)."""
    def check(shot):
        wrong, _ = difference(shot, blank, box)
        if wrong:
            raise RuntimeError("%d pixels of the image's %dx%d at (%d, %d) were drawn over "
                               "another window" % ((wrong,) + box[2:] + box[:2]))
    return check


def placeholders_not_shown(scene_run):
    """With no tmux, an image by placeholders: where its cells are, the
    screen must be the one the cells draw with no image sent (a terminal
    that draws the image at the cursor instead draws it above them).
    Returns (passed, what was seen)."""
    shown = scene_run.direct("placeholders")
    alone = scene_run.direct("placeholder-cells", "-cells.png")
    _, box = difference(alone, scene_run.text_only("plain"))
    if box is None:
        return False, "the placeholder cells alone drew nothing: the terminal takes them " \
            "for placeholders"
    wrong, _ = difference(shown, alone, box)
    where = "%dx%d at (%d, %d)" % (box[2], box[3], box[0], box[1])
    if wrong:
        return False, "by placeholders with no tmux, %d pixels of the cells' %s differ from " \
            "the cells with no image sent: the image is shown" % (wrong, where)
    return True, "by placeholders with no tmux, the cells' %s the same as with no image " \
        "sent" % where


def on_same_cells(scene_run, reran):
    """Each image of the scene through tmux on the cells that the terminal
    with no tmux draws it on (the session's drawn_as), at the cell size tmux
    gives for the terminal; an image missing through tmux gets more runs,
    as run_scene's do. Returns (passed, what was seen)."""
    direct = scene_run.direct(SESSIONS[scene_run.scene.session].direct)
    blank = scene_run.text_only("plain")
    _, size, _ = chosen_recipe(scene_run.run, scene_run.writer,
                               scene_run.deadline - time.monotonic()).split(" ", 2)
    cell = tuple(int(n) for n in size.split("x"))
    if 0 in cell:
        return False, "tmux gave no cell size (%s)" % size
    width, height, _ = direct
    cells = scene_run.cells
    # Each image's part of the screen: from its cell to the right edge and
    # down to the next image's row; the scene's images go down the screen.
    tops = [(row - 1) * cell[1] for _, row, _ in cells] + [height]
    parts = [((column - 1) * cell[0], top, width - (column - 1) * cell[0], bottom - top)
             for (_, _, column), top, bottom in zip(cells, tops, tops[1:])]

    def boxes(shot):
        return [difference(shot, blank, part)[1] for part in parts]
    # Where the terminal's grid of cells starts on the screen (kitty centres
    # it in its window), from the images drawn at their cells' corners.
    corners = {None if box is None else (box[0] - (column - 1) * cell[0],
                                          box[1] - (row - 1) * cell[1])
               for (_, row, column), box in zip(cells, boxes(direct))}
    grid = corners.pop() if len(corners) == 1 else None
    if grid is None or not (0 <= grid[0] < cell[0] and 0 <= grid[1] < cell[1]):
        return False, "with no tmux the images do not start at their cells' corners " \
            "(cells %dx%d): %s" % (cell[0], cell[1], boxes(direct))

    def covered(shot):
        """The cells (first row, first column, last row, last column, from 1)
        that each image covers in `shot`, None for one not there."""
        return [None if box is None else (
            1 + (box[1] - grid[1]) // cell[1], 1 + (box[0] - grid[0]) // cell[0],
            1 + (box[1] + box[3] - 1 - grid[1]) // cell[1],
            1 + (box[0] + box[2] - 1 - grid[0]) // cell[0]) for box in boxes(shot)]
    expected = covered(direct)

    def through_tmux():
        return covered(scene_run.through_tmux(
            drawn=lambda shot: None not in covered(shot)))
    results = scene_run.more_runs([through_tmux()], through_tmux, lambda seen: None in seen)
    seen, runs = results[-1], len(results)
    if runs > 1:
        reran.append(scene_run.scene.name)
    said = "cells %dx%d; with no tmux %s; through tmux %s%s" % (
        cell[0], cell[1], expected, seen, "" if runs == 1 else " on run %d" % runs)
    return seen == expected, said


def recipe_chosen(run, writer, terminal, release, seconds):
    """The article's choice of recipe from what tmux says of the terminal
    (shows_placeholders() of #{client_termtype}) must be placeholders where
    the terminal shows them and tmux says which it is, as 3.3a and later
    do, and the cursor recipe elsewhere (tmux 3.1c says nothing of it).
    Returns (passed, what was seen)."""
    right = "placeholders" if terminal.shows_placeholders() and release >= (3, 3) else "cursor"
    chosen, cell, termtype = (chosen_recipe(run, writer, seconds).strip() + " ").split(" ", 2)
    said = "tmux said %r, cells %s" % (termtype.strip(), cell)
    if chosen != right:
        return False, "%s; the %s recipe chosen, not the %s one" % (said, chosen, right)
    return True, "%s; the %s recipe chosen" % (said, chosen)


def checked(check, *arguments):
    """What check(*arguments) gives, (passed, what was seen), or a failure
    that says why it could not run."""
    try:
        return check(*arguments)
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        return False, "could not run: %s" % e


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--terminal", required=True, choices=sorted(TERMINALS))
    parser.add_argument("--suite", required=True, help="the suite's name, as dev/test.sh takes it")
    parser.add_argument("--counts", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--tmux", default="tmux")
    parser.add_argument("--writer", required=True)
    parser.add_argument("--program", required=True, help="the guide's whole program")
    parser.add_argument("--reruns", required=True,
                        help="a file for the names of the scenes that ran again, one a line")
    parser.add_argument("--shared",
                        help="a folder where the suites of this terminal share, within one "
                        "run, the screens it draws with no tmux")
    parser.add_argument("--only",
                        help="run only the scenes whose ids or names hold this text, and no "
                        "mode")
    parser.add_argument("drawers", help="the folder of the drawers, quillon_FORMAT_drawer each")
    return parser.parse_args()


def configured(args, release):
    """The run that `args` ask for, on a tmux of `release`. A screen shared
    between suites depends on the terminal program, the image writer and
    this checker's own code besides the scene."""
    terminal = TERMINALS[args.terminal]
    drawn_by = None
    if args.shared:
        os.makedirs(args.shared, exist_ok=True)
        checker = sorted(glob.glob(os.path.join(HERE, "*.py")) +
                         glob.glob(os.path.join(HERE, "terminals", "*.*")))
        drawn_by = (args.terminal,) + tuple(terminal.programs()) + tuple(
            map(file_digest, terminal.programs() + [os.path.abspath(args.writer)] + checker))
    return Run(terminal=args.terminal, image_format=terminal.FORMATS[0], tmux=args.tmux,
               paced=release < (3, 3),
               tmux_lines=tuple(terminal.tmux_lines()), shared=args.shared, drawn_by=drawn_by,
               one_stream=not terminal.DRAWS_TGP_AS_WRITTEN,
               program=os.path.abspath(args.program))


def check_article(run):
    """The article must give every line the suites add to their tmux.conf
    for this terminal."""
    with open(ARTICLE) as f:
        article = f.read()
    for line in run.tmux_lines:
        if "`%s`" % line not in article:
            raise RuntimeError("the article does not give this terminal's %s" % line)


def record_commands_picking_nothing(suite, scenes):
    """The commands of the guide and of its record that run `suite` with
    --only TEXT, where TEXT picks none of `scenes`: they would fail as
    printed."""
    failing = []
    for words in test_commands(ARTICLE) + test_commands(EVIDENCE):
        if suite in words and "--only" in words[:-1]:
            text = words[words.index("--only") + 1]
            if not any(scene.matches(text) for scene in scenes):
                failing.append("bash dev/test.sh " + shlex.join(words))
    return failing


def run_scenes(run, args, scenes, images, text_only, reran):
    """Each scene's (passed, line), in the scenes' order. A scene whose
    screen with no tmux another suite of this terminal is drawing runs once
    the others have, rather than waiting for it."""
    lines = {}
    pending = list(enumerate(scenes))
    for wait in (False, True):
        busy = []
        for at, scene in pending:
            # Said as it happens, so that a suite ended at its bound names
            # the scene it was in.
            print("-- %s (%s)" % (scene.name, scene.id), flush=True)
            started = time.monotonic()
            scene_run = SceneRun(dataclasses.replace(run, wait_for_shared=wait),
                                 os.path.abspath(args.writer), scene, images, args.shots,
                                 text_only, args.seconds)
            try:
                ok, seen = checked(run_scene, scene_run, reran)
            except Busy:
                print("-- drawn by another suite, to be run later", flush=True)
                busy.append((at, scene))
                continue
            print("-- %s in %.0f s" % ("passed" if ok else "FAILED", time.monotonic() - started),
                  flush=True)
            lines[at] = (ok, "%s: %s" % (scene.name, seen))
        pending = busy
    return [lines[at] for at in sorted(lines)]


def main():
    args = arguments()
    release, shown = tmux_release.version(args.tmux)
    print(shown)
    terminal = TERMINALS[args.terminal]
    print("terminal: %s" % terminal.shown_version(), flush=True)
    run = configured(args, release)
    for line in run.tmux_lines:
        print("tmux.conf for this %s adds: %s" % (args.terminal, line))
    os.makedirs(args.shots, exist_ok=True)
    results = []
    for mode in terminal.MODES if args.only is None else ():
        shot = os.path.join(args.shots, "%s-%s.png" % (args.terminal, mode))
        drawer = os.path.join(os.path.abspath(args.drawers),
                              "quillon_%s_drawer" % terminal.FORMATS[0])
        ok, seen = checked(run_mode, run, drawer, mode, shot, args.seconds)
        results.append((ok, "%s mode: %s (screenshot %s)" % (mode, seen, shot)))
    if args.only is None:
        ok, seen = checked(recipe_chosen, run, os.path.abspath(args.writer), terminal, release,
                           args.seconds)
        results.append((ok, "the recipe chosen for it: %s" % seen))
    scenes = {image_format: [scene for scene in
                             scenes_for(image_format, release, terminal, args.terminal)
                             if args.only is None or scene.matches(args.only)]
              for image_format in terminal.FORMATS}
    if args.only is not None and not any(scenes.values()):
        results.append((False, "no scene of this suite has %r in its id or name" % args.only))
    if args.only is None:
        failing = record_commands_picking_nothing(
            args.suite, [scene for its_scenes in scenes.values() for scene in its_scenes])
        results.append((not failing, "the pages' commands for %s pick its scenes%s" % (
            args.suite, "".join("; none for: " + command for command in failing))))
    work = tempfile.mkdtemp()
    reran = []
    blanks = {}

    def text_only(session):
        if session not in blanks:
            blanks[session] = scene_screen(
                run, os.path.abspath(args.writer), "direct", [],
                os.path.join(args.shots, "%s-text-%s.png" % (args.terminal, session)),
                args.seconds, session=session)
        return blanks[session]
    try:
        check_article(run)
        images = {image_format: make_images(work, image_format) for image_format in scenes}
        text_only("plain")
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        results += [(False, "%s: could not run: %s" % (scene.name, e))
                    for its_scenes in scenes.values() for scene in its_scenes]
    else:
        for image_format, its_scenes in scenes.items():
            results += run_scenes(dataclasses.replace(run, image_format=image_format), args,
                                  its_scenes, images[image_format], text_only, reran)
    shutil.rmtree(work, ignore_errors=True)
    for ok, line in results:
        print("%s: %s" % ("ok" if ok else "FAILED", line))
    with open(args.reruns, "w") as f:
        f.writelines(name + "\n" for name in reran)
    return write_counts(args.counts, [ok for ok, _ in results])


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
