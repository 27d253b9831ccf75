"""The scenes: which images are drawn where, in which session, and what tmux
must do with them on the release under test; and the images themselves,
made by real encoders (chafa's TGP, img2sixel's sixel) from ImageMagick's
built-in pictures.

Every scene draws its images at their cells after a line of text, by the
guide's cursor recipe (placed_image.h: the writer asks where its pane is
just before drawing) or, in a kitty from 0.28 on, by its placeholder recipe
(placeholder_image.h: sent once with a virtual placement, then drawn by
placeholder cells written as the pane's text, with nothing asked of tmux).
Through tmux the screen must be the one the terminal draws with no tmux, to
the pixel; where the session has panes the screen with no tmux has nothing
to match with, only the images' cells are compared.

- TGP (kitty, konsole, xterm.js): two of chafa's images in one pane; with an empty status line
  at the top (the pane starts on row 2); after 200 lines in the same write;
  in a pane below another, split off before the writer starts, which
  becomes the active pane; after a split that moves the writer's pane right
  once it has written its text and before it draws; beside a pane that
  prints as fast as it can while they are sent (the writer starts once it
  has printed 500 lines), where from 3.4 on, with "all", they must arrive,
  and before 3.4 the terminal is made to fall behind (the "behind" session) and
  none may arrive; beside it, the terminal stopped until tmux throws away
  what waits for it, envelopes too, and the writer sending them again
  once tmux says it threw output away since they were sent and then
  throws nothing away, by the cursor recipe and by placeholders, where
  they must arrive; in a tmux nested in another, started in the outer's pane
  with the outer's TMUX, every envelope wrapped twice and the outer pane's
  cell added: in the right pane of a split outer window, and under the
  outer's status line at the top; beside a quiet pane, zoomed once they are
  drawn, and drawn again by the writer on the signal that its pane changed
  size (not in a terminal that keeps an image under the text tmux draws
  again: konsole); and with the client detached once they are drawn and the
  same terminal attached again, drawn again on the signal that the writer's
  client-attached hook sends; sent while the terminal is detached, drawn
  again on that signal once it attaches; and, drawn again as the writer's
  own hooks and the signal say, once a split has moved the pane (not in
  konsole, as for the zoom), once another window was shown and the
  writer's again, and once the pane was in copy mode and out of it.
- Placeholders (kitty 0.28 and later): in one pane, with a status line at
  the top, in a pane that a split moves once they are shown, nested in the
  right pane of a split outer window, above a pane that prints 2,000 lines
  once they are shown (the status line at the bottom; the screen is read
  once it has), by a tmux started with LANG=C, which must draw them as
  text, and with tmux -u there, which must show them; sent while the
  terminal is detached, and sent again on the hook once it attaches; and
  sized from each image's pixels and the cell size tmux gives, on the
  cells that the terminal with no tmux draws the image on at its own size. A terminal that does
  not show them (kitty before 0.28, konsole, xterm.js) must show no image
  by placeholders even with no tmux.
- Sixel (xterm, mlterm, konsole, xterm.js): two of img2sixel's images at two cells; a noisy
  plasma whose sixel and cursor position come to the largest sequence tmux
  takes, which must cover its 800 x 600 pixels, and the same one byte
  longer, which must leave the screen as the text alone left it (before 3.3
  the plasma too, over the discard threshold); the two images with a status
  line at the top, in a pane below another, after a split that moved the
  pane, in the two nested sessions, and in each session above in which
  the writer draws them again.
- The guide's whole program (program.cpp), given the larger image, after
  the same line of text: in one pane, in a tmux nested in the right pane
  of a split outer window, and with another window shown once it has
  drawn, while which the screen must show none of it (where the terminal
  takes an image away under text drawn over it); by placeholders where it
  takes them, on the cells the image covers at its own size; a sixel,
  where tmux 3.6 or later draws it itself, left to tmux by the program,
  which must then end, with a status line at the top and in the moves.
- Drawn once by a writer that then does nothing more, as by a program
  that has ended, by the cursor recipe and by placeholders: another window
  and back, copy mode and out, a detach and an attach, lines printed at
  the pane's foot that scroll it, a new terminal that attaches once the
  first has gone, a second client two cells smaller each way (the first
  terminal's screen read, in the images' cells), a zoom, a split that
  moves the pane; each with the
  verdict kept_images.csv gives it for
  the terminal (kept, lost, left behind on the cells it was drawn on, or
  kept and left behind both), the table the guide shows.
"""
import csv
import dataclasses
import os
import re
import subprocess
from typing import Optional

from sessions import PROGRAM_CELL, SCROLL, SESSIONS, SMALLER_CLIENT, SPLIT, ZOOM
from terminals import TERMINALS

# tmux hands on a passthrough string whose prefix, ';' and sequence fit in
# 1 MiB - 1 bytes: with prefix "tmux", a sequence of this many bytes.
LARGEST_SEQUENCE = (1 << 20) - 1 - len("tmux;")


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


# What tmux must do with a scene's images: hand them all on, or drop them
# all; draw the placeholder cells as text, showing no image; or, for
# placeholders in a kitty before 0.28, what the article says of it: that
# kitty, with no tmux, shows no image on the placeholder cells; or, for
# placeholders sized from the image's pixels, show each image on the cells
# that the terminal with no tmux draws it on at its own size.
ARRIVES, DROPPED, AS_TEXT, NOT_SHOWN, SAME_CELLS = (
    "arrives", "dropped", "as text", "not shown", "on the same cells")
# Or, once tmux has moved the pane, left where it was drawn; or both there
# and where it is drawn again.
LEFT_BEHIND, DOUBLED = "left behind", "kept and left behind"

# What tmux and the terminal keep of an image once the program that drew
# it has ended, through each move: the table the guide shows, read here so
# that the scenes assert each cell. A cell is a verdict, or a verdict then,
# in brackets, the one in the terminals named.
KEPT_IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kept_images.csv")
KEPT_VERDICTS = {"kept": ARRIVES, "lost": DROPPED, "left behind": LEFT_BEHIND,
                 "kept and left behind": DOUBLED}


def table_name(terminal_id):
    """What the table calls the terminal of a suite (kitty for kitty-0.41,
    xterm.js for xtermjs-webgl)."""
    return terminal_id.split("-")[0].replace("xtermjs", "xterm.js")


TERMINAL_NAMES = sorted({table_name(terminal_id) for terminal_id in TERMINALS})
# The session of each recipe's scenes, by the table's column, for a move.
KEPT_SESSIONS = {"cursor recipe": "gone-%s", "placeholders": "placeholders-gone-%s",
                 "tmux's own sixel": "program-%s"}


def kept_verdicts():
    """{session id: {terminal name: verdict, as the table words it}} from
    kept_images.csv, every cell read strictly."""
    verdict = "(kept and left behind|kept|lost|left behind)"
    cell = re.compile(r"^%s(?: \(%s in (.+)\))?$" % (verdict, verdict))
    verdicts = {}
    with open(KEPT_IMAGES, newline="") as f:
        for row in csv.DictReader(f):
            for recipe, session in KEPT_SESSIONS.items():
                found = cell.match(row[recipe])
                if found is None:
                    raise ValueError("kept_images.csv: %r is no verdict" % row[recipe])
                named = re.split(r", | and ", found.group(3)) if found.group(3) else []
                if not set(named) <= set(TERMINAL_NAMES):
                    raise ValueError("kept_images.csv: %r names no terminal" % row[recipe])
                verdicts[session % row["move"]] = {
                    name: found.group(2) if name in named else found.group(1)
                    for name in TERMINAL_NAMES}
    return verdicts


KEPT = kept_verdicts()


@dataclasses.dataclass(frozen=True)
class Scene:
    """A scene: what the log calls it, the images with the cell (row,
    column) in the writer's pane each is drawn at, what tmux must do with
    them (above), the size in pixels that the one image must cover when
    drawn with no tmux (None: not checked) and the session's id
    (sessions.SESSIONS); whether the guide's program leaves the image to
    tmux and ends.
    """
    name: str
    placed: tuple
    verdict: str
    size: Optional[tuple] = None
    session: str = "plain"
    program_ends: bool = False

    @property
    def id(self):
        """The scene's short name: its first image's and its session's."""
        return "%s-%s" % (self.placed[0][0].split(".")[0], self.session)

    def matches(self, text):
        """Whether --only TEXT picks it: its id or its name holds TEXT."""
        return text in self.id or text in self.name


TGP_CELLS = (("rose.tgp", 8, 30), ("logo.tgp", 16, 60))
SIXEL_CELLS = (("small-rose.six", 8, 30), ("rose.six", 12, 60))


def tgp_scene(session):
    """chafa's two images in a session other than the plain one; for the
    guide's program the larger alone, at the program's cell: unpaced, it is
    more than tmux before 3.3 keeps for a terminal."""
    name = "chafa's TGP " if session.placeholders else "chafa's TGP, "
    cells = ((TGP_CELLS[1][0],) + PROGRAM_CELL,) if session.program else TGP_CELLS
    return Scene(name + session.description, cells,
                 SAME_CELLS if session.drawn_as == "own-size" else ARRIVES, session=session.id)


def sixel_scene(session_id):
    """img2sixel's two images in a session other than the plain one; for
    the guide's program the larger alone, at the program's cell."""
    session = SESSIONS[session_id]
    cells = ((SIXEL_CELLS[1][0],) + PROGRAM_CELL,) if session.program else SIXEL_CELLS
    name = "img2sixel's sixel, " if session.program else "img2sixel's sixels, "
    return Scene(name + session.description, cells, ARRIVES,
                 session=session_id)


# The guide's program's sessions for a sixel alone: where tmux draws it
# itself, what tmux keeps once the program has ended.
SIXEL_PROGRAM_MOVES = ("program-status-top", "program-zoom", "program-split-after",
                       "program-reattach", "program-copy-mode", "program-new-terminal",
                       "program-scroll", "program-smaller-client")
GONE_MOVES = tuple(session for session in SESSIONS if session.startswith("gone-"))
# Text that scrolls the pane in the same write, and another pane printing,
# can leave a sixel partly drawn over by tmux: there is no recipe for those
# yet.
SCENES = {
    "tgp": [Scene("chafa's TGP at two cells after text", TGP_CELLS, ARRIVES)] + [
        tgp_scene(session) for session in SESSIONS.values()
        if session.id not in ("plain", "behind", "placeholder-cells", "own-size") +
        SIXEL_PROGRAM_MOVES],
    "sixel": [
        Scene("img2sixel's sixels at two cells after text", SIXEL_CELLS, ARRIVES),
        Scene("img2sixel's plasma and its cursor position in %d bytes" % LARGEST_SEQUENCE,
              (("largest.six",) + PLASMA_CELL,), ARRIVES, (800, 600)),
        Scene("one byte more, dropped", (("one-more.six",) + PLASMA_CELL,), DROPPED, (800, 600)),
    ] + [sixel_scene(session) for session in (
        "status-top", "below", "moved", "nested-side", "nested-status-top", "zoom", "reattach",
        "late", "split-after", "window-switch", "copy-mode", "program", "program-nested",
        "program-window-switch") + SIXEL_PROGRAM_MOVES + GONE_MOVES],
}


def scenes_for(image_format, release, terminal, terminal_id):
    """The scenes, as the tmux release under test must show them in
    `terminal` (a module of terminals): before 3.3, tmux throws away all
    that waits for the terminal when, at its next write, more than 1 +
    columns x rows x 8 bytes do, far less than the plasma, unless the
    terminal has read the plasma by then (konsole does: that scene is left
    out for a terminal that reads ahead of the discard); before 3.4, with
    no "all", it drops what a pane writes while a redraw is put off,
    envelopes too, which a pane that prints beside the writer's leads to
    whenever the terminal falls behind: the scene makes it fall behind
    (the "behind" session), as it may or may not on its own. From 3.4 on, a
    terminal that falls behind a printing pane on its own has tmux throw
    away the envelopes in the same way, "all" or not (xterm.js does), as
    many as wait when it does: that scene is left out for it. Once the
    program has ended, what is kept is what kept_images.csv says for the
    terminal (`terminal_id`, a key of terminals.TERMINALS)."""
    name = table_name(terminal_id)
    placeholders = terminal.shows_placeholders()
    out = []
    # The guide's program takes placeholders where tmux names a terminal
    # that shows them (from 3.3), and the cursor recipe elsewhere.
    program_placeholders = placeholders and release >= (3, 3)
    for scene in SCENES[image_format]:
        session = SESSIONS[scene.session]
        if session.program and image_format == "tgp" and \
                session.placeholders != program_placeholders:
            continue
        if session.id == "placeholders" and not placeholders:
            # The first image only: a terminal that does not show
            # placeholders draws an image at the cursor, which for the
            # second is on its own cells.
            scene = dataclasses.replace(
                scene, name=scene.name + ", in a terminal that does not show them: not shown",
                placed=scene.placed[:1], verdict=NOT_SHOWN)
        elif session.placeholders and not placeholders:
            continue
        # tmux draws the sixel itself, and the program ends.
        by_tmux = session.program and image_format == "sixel" and release >= (3, 6) and \
            not session.nested and terminal.SIZES_ITS_TTY_IN_PIXELS
        resized = session.then in (ZOOM, SPLIT, SMALLER_CLIENT) and not session.placeholders
        if resized and terminal.KEEPS_IMAGES_UNDER_REDRAWN_TEXT and \
                not terminal.REPLACES_KEPT_IMAGES and not (session.gone or by_tmux):
            # The image drawn before the zoom stays beside the one drawn
            # again: a remedy the scene cannot prove there.
            continue
        if release < (3, 3) and scene.placed[0][0] == "largest.six":
            if terminal.READS_AHEAD_OF_DISCARD:
                continue
            scene = dataclasses.replace(scene, name=scene.name + ", over the discard threshold: "
                                        "dropped", verdict=DROPPED)
        if release < (3, 4) and session.id == "beside":
            scene = dataclasses.replace(
                scene, name="chafa's TGP, " + SESSIONS["behind"].description +
                ", with no 'all': dropped", verdict=DROPPED, session="behind")
        elif session.id == "beside" and terminal.FALLS_BEHIND_A_PRINTING_PANE:
            # When it falls behind decides how much of the images it loses:
            # all, most runs, or part of one.
            continue
        if session.program and session.then == SCROLL and not by_tmux:
            # Only the shell of a program that has ended prints the lines.
            continue
        if by_tmux:
            scene = dataclasses.replace(scene, name=scene.name + ", drawn by tmux itself",
                                        program_ends=True)
        if (session.gone or by_tmux) and session.id in KEPT:
            said = KEPT[session.id][name]
            scene = dataclasses.replace(scene, name="%s: %s" % (scene.name, said),
                                        verdict=KEPT_VERDICTS[said])
        if session.id == "placeholders-c-locale":
            scene = dataclasses.replace(scene, name=scene.name + ": drawn as text",
                                        verdict=AS_TEXT)
        out.append(scene)
    return out
