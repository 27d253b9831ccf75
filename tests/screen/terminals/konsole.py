"""konsole, KDE's terminal, which shows both TGP and sixel; checked with the
encoders' images only. Each window reads its settings from a folder of its
own, so that neither the user's nor a window before it changes what it
draws, and uses the profile built into konsole with a fixed font."""
import os

from .program import first_line, installed

FORMATS = ("tgp", "sixel")
MODES = ()
DRAWS_TGP_AS_WRITTEN = True
# It reads a 1 MiB envelope before tmux before 3.3 writes again, when
# tmux would throw it away.
READS_AHEAD_OF_DISCARD = True
FALLS_BEHIND_A_PRINTING_PANE = False
# An image stays on its cells when tmux draws text there, as it does for a
# zoomed pane or another window, also once it has been drawn again
# elsewhere, id or not.
KEEPS_IMAGES_UNDER_REDRAWN_TEXT = True
REPLACES_KEPT_IMAGES = False
SIZES_ITS_TTY_IN_PIXELS = True
# Without a window manager, konsole's window fills the height of the
# 1024 x 800 screen; 60 rows of this font, under its tool bar, fit in it.
PROFILE = {"TerminalColumns": 160, "TerminalRows": 60, "TerminalMargin": 0,
           "ScrollBarPosition": 2, "BlinkingCursorEnabled": "false",
           # Else lines that scroll the screen are marked at its left edge
           # for a while.
           "HighlightScrolledLines": "false",
           "Font": "DejaVu Sans Mono,7,-1,5,50,0,0,0,0,0"}


def settings(work):
    """The environment of a konsole that keeps its settings in `work`."""
    return ["HOME=" + work, "XDG_CONFIG_HOME=" + os.path.join(work, "config"),
            "XDG_DATA_HOME=" + os.path.join(work, "data"),
            "XDG_CACHE_HOME=" + os.path.join(work, "cache"),
            "XDG_RUNTIME_DIR=" + work, "QT_QPA_PLATFORM=xcb",
            # Else KDE's crash handler starts konsole again when it dies as
            # its window closes, and the new one outlives the suite.
            "KDE_DEBUG=1"]


def command(program, at_cursor, work):
    """The command line that runs `program`, a list, in a new konsole."""
    del at_cursor  # konsole always draws an image at the cursor
    profile = []
    for name, value in PROFILE.items():
        profile += ["-p", "%s=%s" % (name, value)]
    return ["env"] + settings(work) + [
        "konsole", "--separate", "--builtin-profile", "--hide-menubar", "--hide-tabbar",
        "--notransparency"] + profile + ["-e"] + program


def shows_placeholders():
    return False


def tmux_lines():
    return []


def shown_version():
    return first_line(["konsole", "--version"],
                      env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))


def programs():
    return [installed("konsole")]
