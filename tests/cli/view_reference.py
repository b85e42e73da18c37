#!/usr/bin/env python3
"""A second, independent reading of the archive view build, compared with velomark-cli.

Makes a mixed archive with velomark-sim (periods 50 ms .. 300000 ms on odd phases,
pauses with a phase change, segments beginning more than one period into a second
right after the previous one's last samples, revisions with other decimals, open
tails, a channel whose only segment is still open, segment Ids passing 2^31), and a copy
of it with a few segments' sample data lost; reads their tables with Python's own
sqlite3, builds the view lines for many channel sets and start times the way the viewer
must show them, and compares them with `velomark-cli view` line by line.

Usage: view_reference.py VELOMARK_CLI VELOMARK_SIM [WORK_DIR]
"""

import os
import sqlite3
import struct
import subprocess
import sys
import tempfile

FAILED_RAW = -1000000000
GAP = -9999999.0
CACHE = 10000


def valid(period):
    return 100 <= period <= 300000


def ms(t):
    return t[0] * 1000 + t[1]


def at(t, n, period):
    m = n * period + t[1]
    q = int(m / 1000)  # truncating, as the recorder does
    return (t[0] + q, m - q * 1000)


def diff(a, b):
    """b - a in milliseconds, with the recorder's 32-bit wrap-around."""
    d = (ms(b) - ms(a)) & 0xFFFFFFFF
    return d - (1 << 32) if d >= (1 << 31) else d


def shift(t, delta, earlier):
    total = ms(t) - delta if earlier else ms(t) + delta
    return (total // 1000, total % 1000)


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
        its newest samples at or before the start are lost, so it has no value there and
        no older sample stands in for one."""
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
    """One channel's walk over its samples, with the sample read ahead (`nxt`), the
    last one passed (`prev`) and its value at the current line (`line`)."""

    def __init__(self, samples, index):
        self.s = samples
        self.i = index  # next sample to read in the walking direction
        self.nxt = None
        self.prev = None
        self.line = None
        self.period = samples[index][2] if 0 <= index < len(samples) else 0

    def read(self, forward):
        if not (0 <= self.i < len(self.s)):
            return None
        smp = self.s[self.i]
        self.period = smp[2]
        self.i += 1 if forward else -1
        return smp


def snap(s, L, forward, main_period):
    if forward:
        if L == (0, 0):
            L = s
        a = diff(L, s)
    else:
        a = diff(s, L)
    r = int(a - main_period * int(a / main_period))  # remainder with the sign of a
    if r != 0:
        s = shift(s, main_period - r, not forward)
    return s


def line_time(cur, main_chan, chans, main_period, L, forward):
    best = None
    main_next = None
    for k, c in enumerate(cur):
        if c.nxt is None:
            c.nxt = c.read(forward)
        if c.nxt is None:
            continue
        if chans[k] == main_chan:
            t = c.nxt[0]
            main_next = t
        else:
            t = snap(c.nxt[0], L, forward, main_period)
        if best is None or (t < best if forward else t > best):
            best = t
    if best is None:
        return None
    if main_next is not None:
        if forward and diff(L, best) > main_period and diff(best, main_next) <= main_period:
            best = main_next
        if not forward and diff(best, L) > main_period and diff(main_next, best) <= main_period:
            best = main_next
    return best


def interpolate(prev, nxt, t, forward, new_period, old_period):
    if not valid(old_period) or not valid(new_period) or prev is None:
        return None
    delta = diff(prev[0], nxt[0]) if forward else diff(nxt[0], prev[0])
    if delta != old_period:
        return None
    d = diff(prev[0], t) if forward else diff(t, prev[0])
    return (nxt[1] - prev[1]) / old_period * d + prev[1]


def line_values(cur, main_period, L, forward):
    for c in cur:
        while c.nxt is not None:
            if c.nxt[0] == L:
                c.line = c.nxt
                if c.nxt[2] != main_period:
                    c.prev = c.nxt
                c.nxt = None
                break
            behind = c.nxt[0] < L if forward else c.nxt[0] > L
            if not behind:
                v = interpolate(c.prev, c.nxt, L, forward, main_period, c.nxt[2])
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
        main = lead_channel(series, [-1 if lost[k] else i for k, i in enumerate(idx)], lambda t: diff(t, start))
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
    main = lead_channel(series, [-1 if lost[k] else j for k, j in enumerate(starts)], lambda t: diff((frm, 0), t))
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
    head = dict(kv.split("=") for kv in out[0].split())
    lines = []
    for text in out[1:]:
        lines.append(output_line(text))
    return p.returncode, head, lines


def first_difference(got, want, problems):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            problems.append("line %d: %s, expected %s" % (i, a, b))
            break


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
                    if rc == 0 and got:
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
    print("%d builds and prints compared, %d differ" % (compared, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
