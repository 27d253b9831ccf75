"""What the suites need to know of the tmux under test, and the locale they
start it in."""
import subprocess


def version(program):
    """tmux's version as (major, minor), and as `program -V` prints it; a
    version it cannot read counts as the newest."""
    shown = subprocess.run([program, "-V"], capture_output=True, text=True,
                           timeout=10).stdout.strip()
    number = shown.split()[-1] if shown else ""
    fields = "".join(c if c.isdigit() or c == "." else " " for c in number).split()
    parts = (fields[0].split(".") + ["0"])[:2] if fields else ["99", "0"]
    return (int(parts[0] or 0), int(parts[1] or 0)), shown


def own_locale(env):
    """`env` with a UTF-8 locale in place of the caller's, whatever that is:
    tmux decides from its client's locale whether it may send the terminal
    characters outside ASCII, and draws them as '_' if not."""
    env = {name: value for name, value in env.items()
           if not name.startswith("LC_") and name != "LANGUAGE"}
    env["LANG"] = "C.UTF-8"
    return env
