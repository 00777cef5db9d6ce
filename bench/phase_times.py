#!/usr/bin/python3
"""The phase times of one varnholt run, read from a `script -T TIMING TRANSCRIPT` recording of
its progress line: a phase starts when its "[k/5]" first reaches the terminal, the search ends
when its last "[5/5]" line does.

    bench/phase_times.py TIMING TRANSCRIPT

prints the five phases' seconds on one line (diameters, sampling, rows, diagrams, search). The
progress line draws every phase's start and end at once and only the steps in between at most
every 100 ms, so the times are those of the program, give or take the terminal's delivery.
"""
import sys

PHASES = 5


def byte_times(timing_path):
    """(end offset, seconds since the start) of each chunk the terminal delivered."""
    chunks, offset, seconds = [], 0, 0.0
    with open(timing_path) as timing:
        for line in timing:
            delay, count = line.split()
            seconds += float(delay)
            offset += int(count)
            chunks.append((offset, seconds))
    return chunks


def time_at(chunks, offset):
    for end, seconds in chunks:
        if offset < end:
            return seconds
    raise ValueError("the transcript is longer than its timing file")


def phase_seconds(timing_path, transcript_path):
    with open(transcript_path, "rb") as transcript:
        text = transcript.read()
    text = text[text.index(b"\n") + 1:]  # script's own first line is not in the timing file
    chunks = byte_times(timing_path)
    marks = []
    for phase in range(1, PHASES + 1):
        offset = text.find(b"[%d/%d]" % (phase, PHASES))
        if offset < 0:
            raise ValueError("no progress line of phase %d in %s" % (phase, transcript_path))
        marks.append(time_at(chunks, offset))
    marks.append(time_at(chunks, text.rfind(b"[%d/%d]" % (PHASES, PHASES))))
    return [marks[p + 1] - marks[p] for p in range(PHASES)]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: phase_times.py TIMING TRANSCRIPT")
    try:
        print(" ".join("%.3f" % s for s in phase_seconds(sys.argv[1], sys.argv[2])))
    except (OSError, ValueError) as error:
        sys.exit("phase_times.py: %s" % error)


if __name__ == "__main__":
    main()
