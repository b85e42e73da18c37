#!/usr/bin/env python3
"""A second, independent reading of the archive view build, compared with velomark-cli.

Makes a mixed archive with velomark-sim (periods 50 ms .. 300000 ms on odd phases,
pauses with a phase change, segments beginning more than one period into a second
right after the previous one's last samples, revisions with other decimals, open
tails, a channel whose only segment is still open, segment Ids passing 2^31), and a copy
of it with a few segments' sample data lost; reads their tables with Python's own
sqlite3, builds the view lines for many channel sets and start times the way the viewer
must show them, and compares them with the whole output of `velomark-cli view` and
`velomark-cli print`: a line missing or added is a difference like a line that differs.
The files of an independent writer in tests/data/datafiles (scrambled, without a
trailer, plain) are compared the same way. The line times and values follow the view's
rules as written down for it, not the program's code.

Usage: view_reference.py VELOMARK_CLI VELOMARK_SIM [WORK_DIR]
"""

import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

FAILED_RAW = -1000000000
GAP = -9999999.0
CACHE = 10000
DATAFILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "datafiles")


def valid(period):
    return 100 <= period <= 300000


def at(t, n, period):
    """The time of sample n of a segment that begins at t: n periods later, the
    milliseconds carried into seconds with truncating division."""
    m = n * period + t[1]
    q = int(m / 1000)
    return (t[0] + q, m - q * 1000)


def scaled(raw, p):
    if raw == FAILED_RAW:
        return -1000000000.0
    return raw / (10.0 ** p if 0 <= p <= 8 else -1.0)


class Archive:
    def __init__(self, path):
        db = sqlite3.connect(path)
        self.rows = []
        for r in db.execute("SELECT * FROM a1 ORDER BY Id"):
            blob = r[8] or b""
            samples = struct.unpack("<%di" % (len(blob) // 4), blob)
            # A segment still being recorded counts no samples for the viewer; a closed one
            # without sample data is damaged: its samples are lost.
            count = r[7] if r[5] != 0 else 0
            damaged = r[8] is None and count > 0
            self.rows.append(dict(id=r[0], chan=r[1], rev=r[2], start=(r[3], r[4]), close=r[5],
                                  period=r[6], count=0 if damaged else count, samples=samples,
                                  damaged=damaged))
        self.decimals = {(r[1], r[2]): r[9] for r in db.execute("SELECT * FROM chan_rev")}
        db.close()
        self.first_sec = self.rows[0]["start"][0]
        self.last_sec = next(r["close"] for r in reversed(self.rows) if r["close"] != 0)

    def lost_at(self, chan, start):
        """Whether the channel's newest segment that began at or before `start` is damaged:
        its newest samples at or before the start are lost, so it has no value there; an
        older sample stands in only when no channel can lead from the start."""
        rows = [r for r in self.rows if r["chan"] == chan and r["start"] <= start and (r["count"] > 0 or r["damaged"])]
        return bool(rows) and rows[-1]["damaged"]

    def lost_from(self, chan, frm):
        """Whether the first segment a print from `frm` finds for the channel is damaged."""
        rows = [r for r in self.rows if r["chan"] == chan and r["close"] >= frm]
        return bool(rows) and rows[0]["damaged"]

    def samples(self, chan):
        """Every sample of a channel in recording order: (time, value)."""
        out = []
        for r in self.rows:
            if r["chan"] != chan:
                continue
            p = self.decimals.get((chan, r["rev"]), 0)
            for k in range(r["count"]):
                out.append((at(r["start"], k, r["period"]), scaled(r["samples"][k], p), r["period"], r["id"]))
        return out


class Cursor:
    """One channel's walk over its samples (time, value, period, segment Id) in either
    direction: the sample read ahead (`nxt`, None when nothing is read ahead), the last
    one passed (`prev`, the left point of an interpolation) and its value at the current
    line (`line`). `period` is the period of the segment the last sample read came from.
    Before anything is passed, `prev` is the time (0, 0) with the value 0, as the rules
    start every cursor."""

    def __init__(self, samples, index):
        self.s = samples
        self.i = index  # next sample to read in the walking direction
        self.nxt = None
        self.prev = NOTHING_PASSED
        self.line = None
        self.period = samples[index][2] if 0 <= index < len(samples) else 0

    def read(self, forward):
        if not (0 <= self.i < len(self.s)):
            return None
        smp = self.s[self.i]
        self.period = smp[2]
        self.i += 1 if forward else -1
        return smp


NOTHING_PASSED = ((0, 0), 0.0, 0, 0)


# The three rules below are written from the view's rules for the next line time, the
# values of a line and the interpolation, in whole milliseconds; they share nothing with
# the program's code but the rules.

def total(t):
    """The milliseconds of an archive time (sec, msec)."""
    return t[0] * 1000 + t[1]


def from_total(m):
    """The archive time of m milliseconds; its milliseconds are 0..999 (floor carry)."""
    return (m // 1000, m % 1000)


def span(a, b):
    """Milliseconds from a to b as the recorder counts them: 32-bit, wrapping around."""
    d = (total(b) - total(a)) % (1 << 32)
    return d - (1 << 32) if d >= (1 << 31) else d


def on_main_grid(s, L, forward, main_period):
    """Where the sample time s of a channel that does not lead stands on the main
    channel's grid: the grid runs through the line time L (walking forward with no line
    yet, through s itself). With n the whole periods (counted toward zero) from the
    grid's origin to s in the walking direction, s stays when it lies on the grid and
    otherwise becomes the (n+1)-th grid time from the origin in that direction (for s
    behind the origin that is one period beyond the nearest grid time, as the remainder
    keeps the sign of the distance). None when the main period cannot lead a grid or s
    is no time (the channel then offers no candidate)."""
    if not valid(main_period) or s[0] == -1:
        return None
    origin = s if forward and L == (0, 0) else L
    distance = span(origin, s) if forward else span(s, origin)
    n = abs(distance) // main_period * (1 if distance >= 0 else -1)
    if distance == n * main_period:
        return s
    step = (n + 1) * main_period
    return from_total(total(origin) + step if forward else total(origin) - step)


def line_time(cur, main_chan, chans, main_period, L, forward):
    """The next line time after (forward) or before (backward) the line L, or None at the
    end of the data. Every channel that still has samples offers a candidate: the main
    channel its next sample, the others their next sample put on the main grid. The
    nearest candidate in the walking direction wins, unless it lies more than one main
    period past L while the main channel's next sample follows it within one period:
    then the line resumes on the main channel's own sample (a gap in the data)."""
    candidates = []
    resume = None
    for k, c in enumerate(cur):
        if c.nxt is None:
            c.nxt = c.read(forward)
        if c.nxt is None:
            continue  # this channel has no more samples
        if chans[k] == main_chan:
            resume = c.nxt[0]
            candidates.append(resume)
            continue
        t = on_main_grid(c.nxt[0], L, forward, main_period)
        if t is not None:
            candidates.append(t)
    if not candidates:
        return None
    best = (min if forward else max)(candidates, key=total)
    if resume is not None:
        past_line = span(L, best) if forward else span(best, L)
        to_resume = span(best, resume) if forward else span(resume, best)
        if past_line > main_period and to_resume <= main_period:
            best = resume
    return best


def interpolate(prev, nxt, t, forward, new_period, old_period):
    """The value at t between the sample passed (prev) and the one ahead (nxt): only
    when both periods can lead a grid and the two samples lie exactly one old period
    apart; the share is taken in the order (next - prev) / old period x distance + prev."""
    if not valid(old_period) or not valid(new_period):
        return None
    apart = span(prev[0], nxt[0]) if forward else span(nxt[0], prev[0])
    if apart != old_period:
        return None
    d = span(prev[0], t) if forward else span(t, prev[0])
    return (nxt[1] - prev[1]) / old_period * d + prev[1]


def line_values(cur, main_period, L, forward):
    """Each channel's value at the line L. A sample on L is the value (and, when the
    channel's period is not the main period, becomes the sample passed). Samples behind
    L in the walking direction are passed, one after the other. A sample ahead of L gives
    the interpolation between the sample passed and it, or no value."""
    for c in cur:
        while c.nxt is not None:
            if c.nxt[0] == L:
                c.line = (L, c.nxt[1])
                if c.period != main_period:
                    c.prev = c.nxt
                c.nxt = None
                break
            ahead = total(c.nxt[0]) > total(L) if forward else total(c.nxt[0]) < total(L)
            if ahead:
                v = interpolate(c.prev, c.nxt, L, forward, main_period, c.period)
                c.line = (L, v) if v is not None else None
                break
            c.prev = c.nxt
            c.nxt = c.read(forward)


def lead_channel(series, idx, distance):
    """The channel that leads from each channel's sample idx[k]: the shortest period among
    the samples within one period of the start (`distance` of the sample's time), else the
    first channel whose period can lead; None when no period can lead."""
    main = None
    low = 300000
    for k, s in enumerate(series):
        if not 0 <= idx[k] < len(s) or not valid(s[idx[k]][2]):
            continue
        p = s[idx[k]][2]
        if distance(s[idx[k]][0]) <= p and p < low:
            main, low = k, p
        if main is None:
            main = k
    return main


def take_line(cur, main_period, L):
    """Reads forward to the line at L and takes each channel's value there (GAP where a
    channel has none)."""
    line_values(cur, main_period, L, True)
    values = []
    for c in cur:
        if c.line is not None and c.line[0] == L:
            values.append(c.line[1])
            c.line = None
        else:
            values.append(GAP)
    return values


def view(arc, chans, start):
    """The lines of a view build at `start` (sec, msec), or None when it must fail.
    Returns (lines, cursor, main_chan, main_period)."""
    series = [arc.samples(c) for c in chans]
    if start[0] <= arc.first_sec:
        # From the archive's start: the main channel is the one whose first sample
        # comes from the oldest segment, among those whose period can lead.
        best = None
        for k, s in enumerate(series):
            if s and valid(s[0][2]):
                seg_id = first_segment_id(arc, chans[k])
                if best is None or seg_id < best[0]:
                    best = (seg_id, k)
        if best is None:
            if any(any(r["chan"] == c for r in arc.rows) for c in chans):
                return None
            return [], -1, 0, 0
        main = best[1]
        main_period = series[main][0][2]
        first = series[main][0][0]
        earliest = first
        starts = [0] * len(chans)
    else:
        # Each channel stands on its newest sample at or before the start.
        idx = []
        for s in series:
            i = -1
            for j, smp in enumerate(s):
                if smp[0] <= start:
                    i = j
            idx.append(i)
        lost = [arc.lost_at(c, start) for c in chans]
        main = lead_channel(series, [-1 if lost[k] else i for k, i in enumerate(idx)], lambda t: span(t, start))
        if main is None:
            # No channel can lead from the start because the newest samples of those that
            # have any were lost: each of them stands on its newest good sample before the
            # lost ones, and the lead is chosen from the newest sample stood on.
            stood = [k for k in range(len(chans)) if lost[k] and idx[k] >= 0]
            if not stood:
                return None
            newest = max(series[k][idx[k]][0] for k in stood)
            for k in stood:
                lost[k] = False
            main = lead_channel(series, [-1 if lost[k] else i for k, i in enumerate(idx)], lambda t: span(t, newest))
            if main is None:
                return None
        main_period = series[main][idx[main]][2]
        first = series[main][idx[main]][0]
        cur = [Cursor(s, idx[k]) for k, s in enumerate(series)]
        for k, c in enumerate(cur):
            if c.i >= 0 and not lost[k]:
                c.nxt = c.read(False)
        for c in cur:
            if c.nxt is not None and c.nxt[0] == first:
                c.line = c.prev = c.nxt
                c.nxt = None
        earliest = first
        n = 1
        ran_out = False
        while n < (CACHE - 1) // 2:
            t = line_time(cur, chans[main], chans, main_period, earliest, False)
            if t is None:
                ran_out = True
                break
            earliest = t
            line_values(cur, main_period, t, False)
            n += 1
        # Forward reading resumes where the backward walk stopped: at the sample before
        # the last one read, but never before the first sample of that one's segment;
        # when every channel ran out, from each channel's first sample.
        starts = []
        for k, c in enumerate(cur):
            s = series[k]
            if ran_out or c.i < 0:
                starts.append(0)
            elif c.i + 1 < len(s) and s[c.i][3] != s[c.i + 1][3]:
                starts.append(c.i + 1)
            else:
                starts.append(c.i)
    cur = [Cursor(s, starts[k]) for k, s in enumerate(series)]
    lines = []
    cursor = -1
    L = earliest
    while len(lines) < CACHE:
        t = line_time(cur, chans[main], chans, main_period, L, True)
        if t is None:
            break
        L = t
        values = take_line(cur, main_period, L)
        if cursor == -1 and first <= L:
            cursor = len(lines)
        lines.append((L, values))
    if cursor == -1:
        cursor = len(lines) - 1
    return lines, cursor, chans[main], main_period


def print_lines(arc, chans, frm, to):
    """The lines the print takes for the interval frm..to (seconds), or None when the
    print must fail (no channel can lead)."""
    series = [arc.samples(c) for c in chans]
    starts = []
    for s in series:
        j = 0
        while j < len(s) and s[j][0] < (frm, 0):
            j += 1
        starts.append(j)
    lost = [arc.lost_from(c, frm) for c in chans]
    main = lead_channel(series, [-1 if lost[k] else j for k, j in enumerate(starts)], lambda t: span((frm, 0), t))
    if main is None:
        return None
    main_period = series[main][starts[main]][2]
    L = series[main][starts[main]][0]
    cur = [Cursor(s, starts[k]) for k, s in enumerate(series)]
    lines = []
    while True:
        t = line_time(cur, chans[main], chans, main_period, L, True)
        if t is None or t[0] > to:
            break
        L = t
        values = take_line(cur, main_period, L)
        if L[0] >= frm:
            lines.append((L, values))
    return lines


def output_line(text):
    """One line of the command's output: (sec, msec) and the channels' values."""
    f = text.split(";")
    return (int(f[1]), int(f[2])), [float(v) for v in f[3:]]


def run_print(cli, home, path, chans, frm, to):
    args = [cli, "--home", home, "--locale", "C", "print", path, "--channels", ",".join(map(str, chans)),
            "--from", str(frm), "--to", str(to)]
    p = subprocess.run(args, capture_output=True, text=True)
    pages = 0
    lines = []
    for text in p.stdout.splitlines():
        if text.startswith("block "):
            pages += 1
            continue
        lines.append(output_line(text))
    return p.returncode, pages, lines


def first_segment_id(arc, chan):
    return next(r["id"] for r in arc.rows if r["chan"] == chan and r["count"] > 0)


def run_cli(cli, home, path, chans, start):
    args = [cli, "--home", home, "--locale", "C", "view", path, "--channels", ",".join(map(str, chans)),
            "--border", "F_CURRENT", "--at", "%d.%03d" % start]
    p = subprocess.run(args, capture_output=True, text=True)
    out = p.stdout.splitlines()
    if not out:
        return p.returncode, {"rec_count": "-1", "cursor_id": "-1", "main_chan": "-1", "main_period": "-1"}, []
    head = dict(kv.split("=") for kv in out[0].split())
    lines = []
    for text in out[1:]:
        lines.append(output_line(text))
    return p.returncode, head, lines


def first_difference(got, want, problems):
    """Compares the whole output with the lines expected: a line missing at the end, or
    one too many, is a difference like a line that differs."""
    for i in range(max(len(got), len(want))):
        if i >= len(got):
            problems.append("line %d missing (%d lines printed), expected %s" % (i, len(got), want[i]))
            return
        if i >= len(want):
            problems.append("line %d not expected (%d lines expected): %s" % (i, len(want), got[i]))
            return
        if got[i] != want[i]:
            problems.append("line %d: %s, expected %s" % (i, got[i], want[i]))
            return


def compare(cli, work, path, arc, channel_sets, starts, intervals):
    """Builds the views and prints of `path` with velomark-cli and compares each whole
    output with the lines read from `arc`. Returns (compared, differing)."""
    differences = 0
    compared = 0
    for chans in channel_sets:
        for start in starts:
            want = view(arc, chans, start)
            rc, head, got = run_cli(cli, work, path, chans, start)
            label = "%s: channels %s at %d.%03d" % (os.path.basename(path), ",".join(map(str, chans)), start[0],
                                                   start[1])
            compared += 1
            if want is None:
                if rc == 0:
                    differences += 1
                    print("%s: expected the build to fail, it gave %s" % (label, head))
                continue
            lines, cursor, main_chan, main_period = want
            problems = []
            if rc != 0:
                problems.append("the build failed")
            if int(head["rec_count"]) != len(lines):
                problems.append("rec_count %s, expected %d" % (head["rec_count"], len(lines)))
            if int(head["rec_count"]) != len(got):
                problems.append("rec_count %s, but %d lines printed" % (head["rec_count"], len(got)))
            if lines and int(head["cursor_id"]) != cursor:
                problems.append("cursor_id %s, expected %d" % (head["cursor_id"], cursor))
            if lines and (int(head["main_chan"]), int(head["main_period"])) != (main_chan, main_period):
                problems.append("main %s/%s, expected %d/%d" % (head["main_chan"], head["main_period"],
                                                                main_chan, main_period))
            first_difference(got, lines, problems)
            if problems:
                differences += 1
                print("%s: %s" % (label, "; ".join(problems)))
    for chans in channel_sets:
        for frm, to in intervals:
            want = print_lines(arc, chans, frm, to)
            rc, pages, got = run_print(cli, work, path, chans, frm, to)
            label = "%s: print of channels %s over %d..%d" % (os.path.basename(path), ",".join(map(str, chans)), frm,
                                                              to)
            compared += 1
            if want is None:
                if rc == 0:
                    differences += 1
                    print("%s: expected the print to fail, it gave %d lines" % (label, len(got)))
                continue
            problems = []
            if rc != 0:
                problems.append("the print failed")
            if len(got) != len(want):
                problems.append("%d lines, expected %d" % (len(got), len(want)))
            if pages != (len(want) + CACHE - 1) // CACHE:
                problems.append("%d blocks" % pages)
            first_difference(got, want, problems)
            if problems:
                differences += 1
                print("%s: %s" % (label, "; ".join(problems)))
    return compared, differences


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    cli, sim = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="view_reference_")
    os.makedirs(work, exist_ok=True)
    t0 = 1773532800
    path = os.path.join(work, "mixed.rad")
    subprocess.run([sim, "--home", work, "make-archive", path, "--mixed", "--plain", "--no-trailer",
                    "--start", str(t0), "--first-id", str(2147483647 - 40), "--minutes", "40"],
                   check=True, capture_output=True)
    arc = Archive(path)
    channel_sets = [[1, 2], [6, 1], [2, 1], [3, 1], [3], [4, 8], [5, 7, 2], [1, 2, 3, 4, 5, 6, 7, 8],
                    [7], [8, 6], [4], [6, 5], [5], [1, 5]]
    m = 60
    starts = [(t0, 0), (t0 + 1, 0), (t0 + 2 * m + 31, 0), (t0 + 15 * m + 30, 0), (t0 + 16 * m, 500),
              (t0 + 16 * m + 1, 0), (t0 + 24 * m + 59, 999), (t0 + 25 * m + 1, 0), (t0 + 33 * m + 50, 100),
              (arc.last_sec, 0), (t0 + 7 * m + 13, 250), (t0 + 16 * m, 0), (t0 + 25 * m, 200),
              (t0 + 12 * m, 100), (t0 + m, 0),
              # Channel 5 resumes at 23 min .300 in 2.6 s segments (.300, .900, .500, .100,
              # .700, …): starts in a segment's first second before its first sample, while
              # the previous segment's last samples lie in that second too, and after them.
              (t0 + 23 * m + 2, 0), (t0 + 23 * m + 5, 0), (t0 + 23 * m + 5, 400), (t0 + 23 * m + 15, 0),
              (t0 + 23 * m + 15, 850), (t0 + 24 * m + 2, 600)]
    intervals = [(t0 + 10, t0 + 70), (t0 + 15 * m + 30, t0 + 16 * m + 40), (t0 + 16 * m, t0 + 16 * m + 2),
                 (t0 + 24 * m, t0 + 26 * m), (t0 + 30 * m, t0 + 31 * m), (t0, t0 + 39 * m),
                 (t0 + 23 * m + 2, t0 + 23 * m + 20)]
    intervals.append((t0 + 2 * m + 31, t0 + 3 * m + 10))
    # The same archive with a few segments' sample data lost (NULL): channel 1 from 0 and
    # 2 min, channel 2 from 15 min, channel 7's first burst at 5 min .900 and one of
    # channel 5's short segments at 23 min .900. A start
    # inside them, or after them before the channel's next segment, finds the channel
    # without a value there; their seconds are gaps; the other channels are built as ever.
    damaged = os.path.join(work, "damaged.rad")
    subprocess.run([sim, "--home", work, "make-archive", damaged, "--mixed", "--plain", "--no-trailer",
                    "--start", str(t0), "--first-id", str(2147483647 - 40), "--minutes", "40"],
                   check=True, capture_output=True)
    db = sqlite3.connect(damaged)
    for chan, sec, msec in [(1, t0 + 2 * m, 0), (2, t0 + 15 * m, 250), (5, t0 + 23 * m + 2, 900),
                            (7, t0 + 5 * m, 900), (1, t0, 0)]:
        hit = db.execute("UPDATE a1 SET Segment_data = NULL WHERE Chan_id = ? AND Create_Sec_time = ? AND "
                         "Create_Msec_time = ? AND Close_Sec_time != 0", (chan, sec, msec)).rowcount
        assert hit == 1, (chan, sec, msec)
    db.commit()
    db.close()
    differences = 0
    compared = 0
    for path, arc in [(path, arc), (damaged, Archive(damaged))]:
        c, d = compare(cli, work, path, arc, channel_sets, starts, intervals)
        compared += c
        differences += d
    # Files written by an independent writer (Python's sqlite3, tests/data/datafiles):
    # the plain one read here, each of them (scrambled, without a trailer, plain) built
    # by velomark-cli from a copy.
    plain = Archive(os.path.join(DATAFILES, "independent_plain.rad"))
    t1 = 1700000000
    for name in ["independent_4837321.rad", "copy_a_5150_11_14-22_13.rad", "independent_plain.rad"]:
        copy = os.path.join(work, name)
        shutil.copyfile(os.path.join(DATAFILES, name), copy)
        c, d = compare(cli, work, copy, plain, [[3, 7, 12], [7], [12, 3], [7, 3]],
                       [(t1, 0), (t1, 250), (t1 + 349, 0), (t1 + 350, 250), (t1 + 600, 500), (plain.last_sec, 0)],
                       [(t1, t1 + 649), (t1 + 340, t1 + 360), (t1 + 598, t1 + 640)])
        compared += c
        differences += d
    print("%d builds and prints compared, %d differ" % (compared, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
