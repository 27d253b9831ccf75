"""The terminals the screen suites draw in, a module each. A module gives
FORMAT (the images it shows: "tgp" or "sixel"), MODES (the drawer's modes
it is checked with), command(program, at_cursor) (the command line that
runs `program` in a new window of it, which draws an image at the cursor
if `at_cursor`), shows_placeholders() and tmux_lines() (what the suites'
tmux.conf adds for it)."""
from . import kitty, mlterm, xterm

TERMINALS = {"kitty": kitty, "xterm": xterm, "mlterm": mlterm}
