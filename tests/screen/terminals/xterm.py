"""xterm as a VT340, the strict sixel terminal."""
from .program import first_line, installed

FORMATS = ("sixel",)
# The drawer's modes: both images in one envelope, and an envelope each.
MODES = ("one", "two")
DRAWS_TGP_AS_WRITTEN = True
READS_AHEAD_OF_DISCARD = False
FALLS_BEHIND_A_PRINTING_PANE = False
KEEPS_IMAGES_UNDER_REDRAWN_TEXT = False
REPLACES_KEPT_IMAGES = False
SIZES_ITS_TTY_IN_PIXELS = True


def command(program, at_cursor, work):
    """The command line that runs `program`, a list, in a new xterm."""
    del work
    # With sixel scrolling off a sixel starts at the top left of the screen,
    # not wherever tmux left the outer terminal's cursor. Real photographs
    # need more colour registers and a larger graphic than the defaults.
    return ["xterm", "-ti", "vt340", "-geometry", "160x60+0+0",
            "-xrm", "XTerm*sixelScrolling: %s" % ("true" if at_cursor else "false"),
            "-xrm", "XTerm*numColorRegisters: 1024",
            "-xrm", "XTerm*maxGraphicSize: 1200x1000", "-e"] + program


def shows_placeholders():
    return False


def tmux_lines():
    return []


def shown_version():
    return first_line(["xterm", "-version"])


def programs():
    return [installed("xterm")]
