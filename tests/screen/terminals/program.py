"""What the terminal modules ask of the programs they run."""
import os
import shutil
import subprocess


def installed(command):
    """The file that runs as `command`, links followed."""
    return os.path.realpath(shutil.which(command) or command)


def first_line(argv, env=None):
    """The first line that `argv` prints, on stdout or stderr."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=60, env=env)
    return ((done.stdout + done.stderr).strip().splitlines() or ["?"])[0].strip()
