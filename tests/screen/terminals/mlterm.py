"""mlterm, a second sixel terminal, checked with the encoders' images only."""
from .program import first_line, installed

FORMATS = ("sixel",)
MODES = ()
DRAWS_TGP_AS_WRITTEN = True
READS_AHEAD_OF_DISCARD = False
FALLS_BEHIND_A_PRINTING_PANE = False
KEEPS_IMAGES_UNDER_REDRAWN_TEXT = False
REPLACES_KEPT_IMAGES = False
SIZES_ITS_TTY_IN_PIXELS = True


def command(program, at_cursor, work):
    """The command line that runs `program`, a list, in a new mlterm."""
    del at_cursor, work  # mlterm always draws a sixel at the cursor
    return ["mlterm", "--geometry", "160x60+0+0", "--sbmod", "none", "-e"] + program


def shows_placeholders():
    return False


def tmux_lines():
    return []


def shown_version():
    return first_line(["mlterm", "--version"])


def programs():
    return [installed("mlterm")]
