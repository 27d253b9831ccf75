"""Every wait of the harness is a poll with a deadline: what is waited for
is asked again at a fixed step, and the deadline bounds the wait."""
import time


def poll(done, deadline, step=0.05, first_after_step=False):
    """Asks `done()` every `step` seconds until it gives something true or
    the deadline (time.monotonic()) passes; returns its last answer. With
    `first_after_step`, the first is asked a step from now, as for a screen
    that the call before has only just changed."""
    if first_after_step:
        time.sleep(step)
    while True:
        answer = done()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(step)


def wait_until(done, deadline, failure, step=0.05):
    """poll() that raises RuntimeError(failure) if the deadline passes
    before `done()` is true."""
    if not poll(done, deadline, step):
        raise RuntimeError(failure)
