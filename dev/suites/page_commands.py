"""Checks that every test command that a page of the repository gives in
backticks (`bash dev/test.sh ...`) runs as printed: each suite it names is
one of the table's (a word in capitals stands for one), and --only goes
with screen suites alone, as dev/test.sh requires. Which scenes an --only
picks each screen suite checks itself, run whole, from test_commands().
Prints each command that would not run and exits
non-zero if there is one.

Usage: page_commands.py TABLE PAGE...   (TABLE: build/suites/suites.txt)
"""
import re
import shlex
import sys

# As in the pages: in backticks, which may wrap across lines.
TEST_COMMAND = re.compile(r"`bash dev/test\.sh ([^`]*)`")


def test_commands(page):
    """The arguments of each test command that `page` gives, as words."""
    with open(page) as f:
        return [shlex.split(arguments) for arguments in TEST_COMMAND.findall(f.read())]


def suites(table):
    """Each suite of dev/test.sh's table, with its groups."""
    with open(table) as f:
        rows = [line.split() for line in f]
    return {row[1]: row[2].split(",") for row in rows if row and row[0] == "suite"}


def problem(words, known):
    """Why dev/test.sh would refuse these arguments, or None."""
    named, only = [], False
    words = iter(words)
    for word in words:
        if word in ("-j", "-L"):
            next(words, None)
        elif word == "--only":
            only = next(words, None) is not None
        elif word == "--list" or word.startswith("-j"):
            continue
        elif word.startswith("-"):
            return "%s is not an option of dev/test.sh" % word
        else:
            named.append(word)
    # A word in capitals (SUITE) stands for what the reader puts there.
    given = bool(named)
    named = [name for name in named if not name.isupper()]
    unknown = [name for name in named if name not in known]
    if unknown:
        return "there is no suite %s" % ", ".join(unknown)
    if only and (not given or any("screen" not in known[name] for name in named)):
        return "--only needs screen suites named, and only those"
    return None


def main():
    known = suites(sys.argv[1])
    failed = 0
    commands = 0
    for page in sys.argv[2:]:
        for words in test_commands(page):
            commands += 1
            why = problem(words, known)
            if why:
                failed += 1
                print("%s: bash dev/test.sh %s: %s" % (page, shlex.join(words), why))
    print("%d test commands on %d pages, %d that would not run" % (commands, len(sys.argv) - 2,
                                                                 failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
