"""The terminals the screen suites draw in, a module each. A module gives
FORMATS (the images it shows: "tgp", "sixel" or both), MODES (the drawer's
modes it is checked with: only for a terminal of one format),
DRAWS_TGP_AS_WRITTEN (whether it draws an encoder's TGP commands as the
encoder wrote them; those it does not are given them with no tmux as the
recipes send them, tgp_commands.h), READS_AHEAD_OF_DISCARD and
FALLS_BEHIND_A_PRINTING_PANE (how what tmux throws away for a terminal
that falls behind comes out in it: scenes.scenes_for),
KEEPS_IMAGES_UNDER_REDRAWN_TEXT (whether an image stays on cells where
tmux draws text, its pane's again or another window's: scenes.scenes_for)
REPLACES_KEPT_IMAGES (whether, where it keeps one, an image sent again
with its id takes the kept one away), SIZES_ITS_TTY_IN_PIXELS (whether its
tty has a size in pixels, which tmux takes its windows' cell size from),
shows_placeholders(), tmux_lines() (what the suites' tmux.conf adds for
it), shown_version() (the line that says which release it is) and
programs() (the files that decide what it draws); and either
command(program, at_cursor, work), the command line that runs `program`
in a new window of an X terminal (which draws an image at the cursor if
`at_cursor`; `work` is a folder of the window's own), or open_window(
program, env, work) for one that is not on X.

A module that gives FORMATS is the terminal of its name; one that gives
TERMINALS, a terminal by name each. Every module here is found: a new
terminal is a new module."""
import importlib
import pkgutil

from display import XWindow


def found_terminals():
    """The terminals of the modules in this folder, by name."""
    terminals = {}
    for module in pkgutil.iter_modules(__path__):
        loaded = importlib.import_module("." + module.name, __name__)
        if hasattr(loaded, "TERMINALS"):
            terminals.update(loaded.TERMINALS)
        elif hasattr(loaded, "FORMATS"):
            terminals[module.name] = loaded
    return terminals


TERMINALS = found_terminals()


def open_window(name, program, at_cursor, env, work):
    """A new window of the terminal `name` running `program`, a list (see
    display.py)."""
    terminal = TERMINALS[name]
    if hasattr(terminal, "open_window"):
        return terminal.open_window(program, env, work)
    return XWindow(terminal.command(program, at_cursor, work), env)
