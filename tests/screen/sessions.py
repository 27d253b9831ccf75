"""The tmux sessions the scenes run in, a row each: what tmux is given,
where the writer's pane starts, what the writer is told, and what tmux
does around it. A session is known by its short id (in screenshots' names
and for --only) and said by its description (in the log's lines)."""
import dataclasses
from typing import Optional

ABOVE_LINES = 12  # the height of the pane above the writer's
# The width of the printing pane, left of the writer's: narrow enough for
# both images to fit in the writer's pane.
BESIDE_COLUMNS = 20
# The width of the quiet pane split off left of the writer's, and of the
# outer tmux's quiet pane left of a nested one.
MOVED_COLUMNS = 20
NESTED_COLUMNS = 20
# The height of a printing pane below the writer's.
PRINTING_BELOW_LINES = 8
# More than a pty holds for a terminal that does not read (Linux: 64 KiB).
TTY_HOLDS = 512 * 1024
# A status line with nothing in it draws as blank cells, as the screen with
# no tmux has them.
STATUS_AT_TOP = ("set -g status on", "set -g status-position top",
                 "set -g status-style default", "set -g status-left ''",
                 "set -g status-right ''", "set -g window-status-format ''",
                 "set -g window-status-current-format ''")
STATUS_AT_BOTTOM = tuple(line for line in STATUS_AT_TOP if "position" not in line)
PRINTING_BESIDE = ("-b", "-h", "-l", str(BESIDE_COLUMNS))
# The writer's pane stays the active one (-d): tmux moves the terminal's
# cursor to the active pane's on every turn of its loop, a redraw put off
# or not, which would keep it writing for a stopped terminal.
PRINTING_BELOW_QUIETLY = ("-d", "-v", "-l", str(PRINTING_BELOW_LINES))


@dataclasses.dataclass(frozen=True)
class Session:
    """One session. `tmux_options`: lines its tmux.conf adds (the outer
    tmux's, nested); `origin`: the cell with no tmux at which the writer's
    pane starts through it; `writer_options`: the image writer's; `drawn_as`:
    the id of the session whose screen with no tmux this one's is, when the
    two differ only in what tmux does; `printing`: where a printing pane is
    split off the writer's, which prints while the images are sent
    (`prints_while_sent`) or once they are shown; `behind`: the terminal
    stops reading while they are sent; `thrown_away`: tmux is made to throw
    away what waits for the terminal; `side_by_side`: only the images'
    cells are compared, since the screen has panes that the screen with no
    tmux has nothing to match with; `placeholders`: only for a terminal
    that shows them; `nested`: the writer in a tmux inside another;
    `pane_above`: a quiet pane split off above the writer's before it
    starts; `moved_first`: a quiet pane split off left of it before it
    starts; `attached_late`: its terminal detaches before the writer
    starts; `attaches_again`: the terminal attaches again once the writer
    has written; `tmux_flags_in_c_locale`: tmux starts in the C locale,
    with these flags; `then`: what tmux does once the images are drawn;
    `program`: the guide's whole program draws the scene's one image, at
    the cell it draws at, in place of the writer, and the suite sees on
    the screen that it has drawn, as in `drawn_first_as` (a session's id)
    where tmux then changes the pane's size; `gone`: the writer draws once
    and nothing more, as a program that has ended, and the suite sees on
    the screen that it has drawn before tmux moves (kept_images.csv)."""
    id: str
    description: Optional[str]
    tmux_options: tuple = ()
    origin: tuple = (1, 1)
    writer_options: tuple = ()
    drawn_as: Optional[str] = None
    printing: Optional[tuple] = None
    prints_while_sent: bool = False
    behind: bool = False
    thrown_away: bool = False
    side_by_side: bool = False
    placeholders: bool = False
    nested: bool = False
    pane_above: bool = False
    moved_first: bool = False
    attached_late: bool = False
    attaches_again: bool = False
    tmux_flags_in_c_locale: Optional[tuple] = None
    then: Optional[str] = None
    program: bool = False
    drawn_first_as: Optional[str] = None
    gone: bool = False

    @property
    def direct(self):
        """The id of the session whose screen with no tmux this one's is."""
        return self.drawn_as or self.id

    @property
    def drawn_again(self):
        """Whether tmux draws the writer's pane again once it has drawn, and
        the writer draws its images again (-r)."""
        return "-r" in self.writer_options


# What tmux does once the images are drawn (Session.then): a quiet pane
# split off left of the writer's, which moves it; the writer's pane zoomed;
# its client detached (the terminal attaches again); another window shown,
# then the writer's; the pane in copy mode, then out of it; the pane below
# printing 2,000 lines; the client detached and its terminal closed, and a
# new terminal attached; lines printed at the foot of the writer's pane,
# which scroll it (the writer's -S, with no tmux too); a second client,
# two cells smaller each way, attached to the session, which the window
# takes the size of (tmux's window-size "latest").
SPLIT, ZOOM, DETACH, OTHER_WINDOW, COPY_MODE, PRINT, NEW_TERMINAL, SCROLL, SMALLER_CLIENT = (
    "split", "zoom", "detach", "other window", "copy mode", "print", "new terminal", "scroll",
    "smaller client")

LATE = "sent with no client attached, and drawn again on the hook when one attached"
RESENT = "above another pane that prints while the images are sent, thrown away by tmux, " \
    "and sent again"
NESTED_SIDE = "in a tmux nested in the right pane of a split outer window"
PROGRAM = "by the guide's whole program"
SWITCHED = "another window shown once it was drawn, then its again"
GONE = "drawn once by a program that then ended"
IN_COPY_MODE = "the pane in copy mode once it was drawn, then out of it"
REATTACHED = "detached and attached again once it was drawn"
SPLIT_AFTER = "moved by a split once it was drawn"
IN_NEW_TERMINAL = "seen in a new terminal that attached once the first had gone"
# How many lines scroll the pane once the image is drawn (SCROLL).
SCROLLED_LINES = 3
SCROLLED = "then %d lines printed at the pane's foot" % SCROLLED_LINES
PRINTED_AFTER = ("-S", str(SCROLLED_LINES))
WITH_SMALLER_CLIENT = "then a second client, two cells smaller each way"
# The cell the guide's program draws its image at.
PROGRAM_CELL = (8, 30)

SESSIONS = {session.id: session for session in (
    Session("plain", None),
    Session("status-top", "status line at the top", STATUS_AT_TOP, origin=(2, 1)),
    Session("scrolled", "200 lines, then the images, in one write", writer_options=("-s", "200")),
    # Below the quiet pane and the border line; the pane above becomes the
    # window's active pane and prints nothing.
    Session("below", "in a pane below another", origin=(ABOVE_LINES + 2, 1), pane_above=True,
            side_by_side=True),
    # Right of the printing pane and the border column. The writer starts
    # once that pane has printed 500 lines, so that tmux is busy with it
    # when the envelopes arrive, even on a machine of two busy cores.
    Session("beside", "beside another pane that prints while the images are sent",
            origin=(1, BESIDE_COLUMNS + 2), printing=PRINTING_BESIDE, prints_while_sent=True,
            side_by_side=True),
    # The terminal stopped from reading once the printing pane has printed
    # 500 lines, and again reading once the writer is done: tmux then has
    # output for the terminal that it cannot write, puts off every redraw
    # until it can, and before 3.4 hands on nothing a pane writes while a
    # redraw is put off, envelopes included (no 'all'). The session keeps
    # every line the printing pane prints, whose count says that it goes on
    # printing.
    Session("behind", "beside another pane that prints while the images are sent, the terminal "
            "behind", ("set -g history-limit 1000000",), origin=(1, BESIDE_COLUMNS + 2),
            drawn_as="beside", printing=("-d",) + PRINTING_BESIDE, prints_while_sent=True,
            behind=True, side_by_side=True),
    # tmux writes a pane as wide as the window line by line as it scrolls
    # in place; the terminal made to fall behind until tmux throws away
    # what waits for it and goes on throwing away what it would write,
    # envelopes included, 'all' or not, while the pane prints. The writer
    # sends the images again when tmux says it has thrown output away
    # since they were sent (-k), once it throws nothing away: by the cursor
    # recipe, and by placeholders, whose cells tmux draws again.
    Session("resent", RESENT, writer_options=("-k",), drawn_as="plain",
            printing=PRINTING_BELOW_QUIETLY, prints_while_sent=True, thrown_away=True,
            side_by_side=True),
    Session("placeholders-resent", "by Unicode placeholders, " + RESENT,
            writer_options=("-u", "-k"), drawn_as="placeholders", printing=PRINTING_BELOW_QUIETLY,
            prints_while_sent=True, thrown_away=True, side_by_side=True, placeholders=True),
    # Right of the quiet pane split off after the writer has written its
    # text and before it draws, while it waits (-w).
    Session("moved", "after a split that moved the pane once the program had started",
            origin=(1, MOVED_COLUMNS + 2), writer_options=("-w",), side_by_side=True),
    # Beside a quiet pane split off before it starts, zoomed once it has
    # drawn: tmux draws the window again with the pane filling it, where no
    # image is left, and the writer draws them again on the signal that the
    # pane changed size (-r). Zoomed, the pane starts at the screen's top
    # left, as with no tmux; only the images' cells are compared, since in
    # xterm and mlterm a pixel or two far from them differ.
    Session("zoom", "zoomed once they were drawn, and drawn again when the pane changed size",
            writer_options=("-r",), drawn_as="plain", side_by_side=True, moved_first=True,
            then=ZOOM),
    # The client detached once the writer has drawn, and the same terminal
    # attached again, as a user who comes back does: tmux draws the screen
    # anew, with no image, and the writer draws them again when the hook it
    # set for a client attaching says so (-r).
    Session("reattach", "detached and attached again once they were drawn, and drawn again on "
            "the hook", writer_options=("-r",), drawn_as="plain", attaches_again=True,
            then=DETACH),
    # Sent while the session has no client, which attaches once they are:
    # tmux hands them on to no one.
    Session("late", LATE, writer_options=("-r",), drawn_as="plain", attached_late=True,
            attaches_again=True),
    Session("split-after", "moved by a split once they were drawn, and drawn again when the "
            "pane changed size", origin=(1, MOVED_COLUMNS + 2), writer_options=("-r",),
            drawn_as="moved", side_by_side=True, then=SPLIT),
    Session("window-switch", "another window shown once they were drawn, then theirs again, "
            "and drawn again on the hook", writer_options=("-r",), drawn_as="plain",
            then=OTHER_WINDOW),
    Session("copy-mode", "the pane in copy mode once they were drawn, then out of it, and "
            "drawn again on the hook", writer_options=("-r",), drawn_as="plain", then=COPY_MODE),
    # Drawn once, then left to tmux and the terminal, as by a program that
    # has ended, in the moves above: kept_images.csv says what is kept.
    Session("gone-window-switch", GONE + ", " + SWITCHED, drawn_as="plain", then=OTHER_WINDOW,
            gone=True),
    Session("gone-copy-mode", GONE + ", " + IN_COPY_MODE, drawn_as="plain", then=COPY_MODE,
            gone=True),
    Session("gone-reattach", GONE + ", " + REATTACHED, drawn_as="plain", attaches_again=True,
            then=DETACH, gone=True),
    Session("gone-new-terminal", GONE + ", " + IN_NEW_TERMINAL, drawn_as="plain",
            then=NEW_TERMINAL, gone=True),
    Session("gone-scroll", GONE + ", " + SCROLLED, writer_options=PRINTED_AFTER, then=SCROLL,
            gone=True, drawn_first_as="plain"),
    Session("gone-smaller-client", GONE + ", " + WITH_SMALLER_CLIENT, drawn_as="plain",
            side_by_side=True, then=SMALLER_CLIENT, gone=True),
    Session("gone-zoom", GONE + ", zoomed once it was drawn", drawn_as="plain",
            side_by_side=True, moved_first=True, then=ZOOM, gone=True, drawn_first_as="moved"),
    Session("gone-split-after", GONE + ", " + SPLIT_AFTER, origin=(1, MOVED_COLUMNS + 2),
            drawn_as="moved", side_by_side=True, then=SPLIT, gone=True, drawn_first_as="plain"),
    # TGP images shown by Unicode placeholders (kitty 0.28 and later), which
    # tmux draws as the text they are.
    Session("placeholders", "by Unicode placeholders", writer_options=("-u",), placeholders=True),
    # The placeholder cells alone, with no image sent: what a terminal that
    # does not show placeholders draws on them.
    Session("placeholder-cells", "the placeholder cells alone", writer_options=("-u", "-x")),
    Session("placeholders-status-top", "by Unicode placeholders, status line at the top",
            STATUS_AT_TOP, origin=(2, 1), writer_options=("-u",), placeholders=True),
    # Placeholders sent with no client attached, and sent again on the hook
    # (-r): the cells are the pane's text, which tmux draws for the client.
    Session("placeholders-late", "by Unicode placeholders, " + LATE.replace("drawn again",
                                                                            "sent again"),
            writer_options=("-u", "-r"), drawn_as="placeholders", placeholders=True,
            attached_late=True, attaches_again=True),
    # Placeholders as many rows and columns as the image's pixels cover at
    # the cell size tmux gives (-c), which must cover the cells that the
    # terminal with no tmux draws the image on at its own size (own-size:
    # c=0,r=0), whatever the cell size the encoder took: chafa, writing to
    # a file, takes 8 x 8 pixels.
    Session("placeholders-sized", "by Unicode placeholders sized from its pixels and the cell "
            "size", writer_options=("-u", "-c"), drawn_as="own-size", placeholders=True),
    Session("own-size", "at its own size", writer_options=("-c",)),
    # Right of the quiet pane split off once the images are shown.
    Session("placeholders-gone-split-after", "by Unicode placeholders, then a split that "
            "moves the pane", origin=(1, MOVED_COLUMNS + 2), writer_options=("-u",),
            side_by_side=True, placeholders=True, then=SPLIT, gone=True,
            drawn_first_as="placeholders"),
    Session("placeholders-gone-window-switch", "by Unicode placeholders, " + GONE + ", " +
            SWITCHED, writer_options=("-u",), drawn_as="placeholders", placeholders=True,
            then=OTHER_WINDOW, gone=True),
    Session("placeholders-gone-copy-mode", "by Unicode placeholders, " + GONE + ", " +
            IN_COPY_MODE, writer_options=("-u",), drawn_as="placeholders", placeholders=True,
            then=COPY_MODE, gone=True),
    Session("placeholders-gone-reattach", "by Unicode placeholders, " + GONE + ", " +
            REATTACHED, writer_options=("-u",), drawn_as="placeholders", placeholders=True,
            attaches_again=True, then=DETACH, gone=True),
    Session("placeholders-gone-new-terminal", "by Unicode placeholders, " + GONE + ", " +
            IN_NEW_TERMINAL, writer_options=("-u",), drawn_as="placeholders", placeholders=True,
            then=NEW_TERMINAL, gone=True),
    Session("placeholders-gone-scroll", "by Unicode placeholders, " + GONE + ", " + SCROLLED,
            writer_options=("-u",) + PRINTED_AFTER, placeholders=True, then=SCROLL, gone=True,
            drawn_first_as="placeholders"),
    Session("placeholders-gone-smaller-client", "by Unicode placeholders, " + GONE + ", " +
            WITH_SMALLER_CLIENT, writer_options=("-u",), drawn_as="placeholders",
            side_by_side=True, placeholders=True, then=SMALLER_CLIENT, gone=True),
    Session("placeholders-gone-zoom", "by Unicode placeholders, " + GONE + ", zoomed once "
            "they were drawn", writer_options=("-u",), drawn_as="placeholders",
            side_by_side=True, moved_first=True, placeholders=True, then=ZOOM, gone=True,
            drawn_first_as="placeholders-gone-split-after"),
    # A tmux nested in another on the same machine, the writer in its only
    # pane: in the right pane of a split outer window, right of the outer's
    # quiet pane and its border column, and under the outer's status line
    # at the top. The session's tmux options are the outer tmux's; the
    # inner tmux has none.
    Session("nested-side", NESTED_SIDE, origin=(1, NESTED_COLUMNS + 2), writer_options=("-n",),
            side_by_side=True, nested=True),
    Session("nested-status-top", "in a tmux nested under the outer's status line at the top",
            STATUS_AT_TOP, origin=(2, 1), writer_options=("-n",), nested=True),
    Session("placeholders-nested", "by Unicode placeholders, " + NESTED_SIDE,
            origin=(1, NESTED_COLUMNS + 2), writer_options=("-u", "-n"), side_by_side=True,
            placeholders=True, nested=True),
    # Above a pane this high, which prints 2,000 lines once the images are
    # shown, with tmux's status line at the bottom, as users have it.
    Session("placeholders-printing-below", "by Unicode placeholders, above a pane that prints",
            STATUS_AT_BOTTOM, writer_options=("-u",), printing=("-v", "-l",
                                                                str(PRINTING_BELOW_LINES)),
            side_by_side=True, placeholders=True, then=PRINT),
    # tmux draws a character outside ASCII as '_' for a client started where
    # none of LC_ALL, LC_CTYPE and LANG names UTF-8, unless it is started
    # with -u.
    Session("placeholders-c-locale", "by Unicode placeholders, tmux started where the locale is "
            "not UTF-8", writer_options=("-u",), drawn_as="placeholders", placeholders=True,
            tmux_flags_in_c_locale=()),
    Session("placeholders-c-locale-u", "by Unicode placeholders, tmux -u started where the "
            "locale is not UTF-8", writer_options=("-u",), drawn_as="placeholders",
            placeholders=True, tmux_flags_in_c_locale=("-u",)),
    # The guide's whole program, which chooses its recipe, its pace and
    # its layers itself: by the cursor recipe or sixel, and where it takes
    # placeholders (a kitty from 0.28 on, which tmux names), by placeholders
    # sized from the image's pixels.
    Session("program", PROGRAM, drawn_as="plain", program=True),
    Session("program-nested", PROGRAM + ", " + NESTED_SIDE, origin=(1, NESTED_COLUMNS + 2),
            drawn_as="nested-side", side_by_side=True, nested=True, program=True),
    Session("program-window-switch", PROGRAM + ", " + SWITCHED, drawn_as="plain",
            then=OTHER_WINDOW, program=True),
    # A sixel by the guide's program where tmux draws it itself (3.6 and
    # later, built with sixel), which then leaves it to tmux and ends, or
    # else by the cursor recipe, drawn again by the program as tmux draws
    # the pane again; in the moves above.
    Session("program-status-top", PROGRAM + ", status line at the top", STATUS_AT_TOP,
            origin=(2, 1), drawn_as="status-top", program=True),
    Session("program-zoom", PROGRAM + ", zoomed once it was drawn", drawn_as="plain",
            side_by_side=True, moved_first=True, then=ZOOM, program=True,
            drawn_first_as="moved"),
    Session("program-split-after", PROGRAM + ", " + SPLIT_AFTER,
            origin=(1, MOVED_COLUMNS + 2), drawn_as="moved", side_by_side=True, then=SPLIT,
            program=True, drawn_first_as="plain"),
    Session("program-reattach", PROGRAM + ", " + REATTACHED, drawn_as="plain",
            attaches_again=True, then=DETACH, program=True),
    Session("program-copy-mode", PROGRAM + ", " + IN_COPY_MODE, drawn_as="plain",
            then=COPY_MODE, program=True),
    Session("program-new-terminal", PROGRAM + ", " + IN_NEW_TERMINAL, drawn_as="plain",
            then=NEW_TERMINAL, program=True),
    Session("program-smaller-client", PROGRAM + ", " + WITH_SMALLER_CLIENT, drawn_as="plain",
            side_by_side=True, then=SMALLER_CLIENT, program=True),
    # The lines printed by the pane's shell once the program has ended.
    Session("program-scroll", PROGRAM + ", " + SCROLLED, writer_options=PRINTED_AFTER,
            then=SCROLL, program=True, drawn_first_as="plain"),
    Session("program-placeholders", PROGRAM + ", by Unicode placeholders sized from its "
            "pixels", drawn_as="own-size", placeholders=True, program=True),
    Session("program-placeholders-window-switch", PROGRAM + ", by Unicode placeholders, " +
            SWITCHED, drawn_as="own-size", placeholders=True, then=OTHER_WINDOW, program=True),
)}
