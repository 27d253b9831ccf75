"""How a checker of the harness reports its verdicts to its suite."""


def write_counts(path, verdicts):
    """Writes "<passed> <failed>" of `verdicts` (one bool a check) to `path`,
    which the suite reads; returns the checker's exit status."""
    passed = sum(1 for ok in verdicts if ok)
    with open(path, "w") as f:
        f.write("%d %d\n" % (passed, len(verdicts) - passed))
    return 0 if passed == len(verdicts) else 1
