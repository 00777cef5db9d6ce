"""The progress bars of varnholt.Shape, distance and matrix, one per stage: tqdm where
installed (in a notebook its widget), one line of plain text otherwise."""
import sys


class _PlainProgress:
    def __init__(self):
        self._last = None

    def __call__(self, phase, done, total):
        line = "varnholt: {} {}/{}".format(phase, done, total)
        if line != self._last:
            sys.stderr.write("\r" + line)
            sys.stderr.flush()
            self._last = line

    def close(self):
        if self._last is not None:
            sys.stderr.write("\n")
            sys.stderr.flush()


class _TqdmProgress:
    def __init__(self, tqdm):
        self._tqdm = tqdm
        self._bar = None
        self._phase = None

    def __call__(self, phase, done, total):
        if phase != self._phase:
            if self._bar is not None:
                self._bar.close()
            self._bar = self._tqdm(total=total, desc=phase, unit="step")
            self._phase = phase
        self._bar.update(done - self._bar.n)

    def close(self):
        if self._bar is not None:
            self._bar.close()


def progress_reporter():
    """A callable (phase, done, total) with a close() method."""
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return _PlainProgress()
    return _TqdmProgress(tqdm)
