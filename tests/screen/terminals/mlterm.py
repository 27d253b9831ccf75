"""mlterm, a second sixel terminal, checked with the encoders' images only."""

FORMAT = "sixel"
MODES = ()


def command(program, at_cursor):
    """The command line that runs `program`, a list, in a new mlterm."""
    del at_cursor  # mlterm always draws a sixel at the cursor
    return ["mlterm", "--geometry", "160x60+0+0", "--sbmod", "none", "-e"] + program


def shows_placeholders():
    return False


def tmux_lines():
    return []
