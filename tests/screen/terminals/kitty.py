"""kitty, the TGP terminal: 0.26.5 (Debian 12) and 0.41 (Debian 13), each
the first `kitty` on PATH."""
import functools

from .program import first_line, installed

FORMATS = ("tgp",)
# The drawer's modes: one envelope per chunk, and the whole image in one.
MODES = ("chunks", "whole")
DRAWS_TGP_AS_WRITTEN = True
READS_AHEAD_OF_DISCARD = False
FALLS_BEHIND_A_PRINTING_PANE = False
# An image stays on its cells when tmux draws text there, another window's
# too; one sent again with its id takes the place of the one kept.
KEEPS_IMAGES_UNDER_REDRAWN_TEXT = True
REPLACES_KEPT_IMAGES = True
SIZES_ITS_TTY_IN_PIXELS = True
# kitty before 0.28 now and then leaves out an image that tmux handed on
# whole inside its synchronized updates, on a loaded machine; the article
# tells its users to turn them off with this line, and the suites do as it
# says there.
SYNC_OFF = "set -as terminal-overrides '*:Sync@'"


def command(program, at_cursor, work):
    """The command line that runs `program`, a list, in a new kitty."""
    del at_cursor, work  # kitty always draws an image at the cursor
    return ["kitty", "--config", "NONE", "-o", "window_padding_width=0",
            "-o", "initial_window_width=1000", "-o", "initial_window_height=700",
            "-o", "remember_window_size=no", "-o", "enable_audio_bell=no",
            "-o", "cursor_blink_interval=0"] + program


def version():
    """The kitty's (major, minor)."""
    shown = shown_version().split()
    return tuple(int(part) for part in shown[1].split(".")[:2]) if len(shown) > 1 else (0, 0)


def shows_placeholders():
    """Whether it shows TGP images by Unicode placeholders: from 0.28 on."""
    return version() >= (0, 28)


def tmux_lines():
    """What the suites add to their tmux.conf for this kitty, as the article
    tells its users to."""
    return [] if shows_placeholders() else [SYNC_OFF]


# Asked once: the suite asks which kitty it is several times.
@functools.lru_cache(maxsize=None)
def shown_version():
    return first_line(["kitty", "--version"])


def programs():
    return [installed("kitty")]
