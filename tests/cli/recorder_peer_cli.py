#!/usr/bin/env python3
"""velomark-cli against a recorder written apart from the program (tests/support/recorder_peer.py).

probe, poll and download run against the peer over TCP and over a pseudo-terminal (an
RS-485 line). What is compared comes from the peer's own tables and files: the serial
number and the 48 channel settings it reports, the values it sends (channel 2 follows the
test sequence), and the archive and journal files it serves, which must arrive byte for
byte. Each fault mode of the peer is survived or ends in one error line, and no
temporary file is left behind.

Usage: recorder_peer_cli.py VELOMARK_CLI VELOMARK_SIM GROUP WORK_DIR
GROUP: tcp | serial | faults-tcp | faults-serial
"""

import math
import os
import select
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the imports below leave no __pycache__ in the sources
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import recorder_peer  # noqa: E402

PEER = os.path.join(HERE, "..", "support", "recorder_peer.py")
SERIAL = "4837001"
WAIT = 120  # generous: the machine may be busy


class Peer:
    """The recorder in a process of its own; where the program finds it is in target."""

    def __init__(self, work, transport, opts=(), serial=SERIAL, files=None):
        self.log = tempfile.mktemp(dir=work, suffix=".log")
        args = [sys.executable, PEER, "--serial", serial, "--log", self.log]
        args += ["--pty"] if transport == "serial" else ["--port", "0"]
        if files:
            args += ["--archive-file", files["archive"], "--journal-file", files["journal"]]
        self.proc = subprocess.Popen(args + list(opts), stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], WAIT)
        first = self.proc.stdout.readline().split() if ready else []
        if first[:1] == ["LISTEN"]:
            self.target = [first[1]]
        elif first[:1] == ["PTY"]:
            self.target = ["--serial", first[1], "--address", "1"]
        else:
            self.stop()
            raise RuntimeError("the peer did not start: %r" % first)

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(WAIT)
        self.proc.stdout.close()


class Run:
    def __init__(self, cli, sim, work):
        self.cli, self.sim, self.work = cli, sim, work
        self.failures = []
        self.case = ""

    def check(self, ok, what):
        if not ok:
            self.failures.append("%s: %s" % (self.case, what))
        return ok

    def home(self):
        return tempfile.mkdtemp(dir=self.work, prefix="home.")

    def velomark(self, home, args):
        p = subprocess.run([self.cli, "--home", home, "--locale", "C"] + args, capture_output=True,
                           text=True, timeout=WAIT * 3)
        return p.returncode, p.stdout, p.stderr

    def protocol_clean(self, peer):
        bad = [r for r in peer.requests() if r.startswith("PROTOCOL")]
        self.check(not bad, "malformed requests: %s" % bad[:3])


def files(run):
    """A small archive and journal made by the data-file writer; they are only served."""
    out = {"archive": os.path.join(run.work, "served.rad"), "journal": os.path.join(run.work, "served.rjd")}
    for kind, path in out.items():
        if not os.path.exists(path):
            extra = ["--channels", "4", "--hours", "1", "--period", "1000"] if kind == "archive" else []
            subprocess.run([run.sim, "make-" + kind, path, "--serial", SERIAL, "--start", "1700000000"] + extra,
                           check=True, capture_output=True, timeout=WAIT)
    return out


# --- probe -------------------------------------------------------------------------

def expected_channel_lines():
    return {num: (name, unit, lo, hi, digits, decimals, on)
            for num, name, unit, on, lo, hi, digits, decimals in recorder_peer.channel_settings()}


def check_probe(run, out):
    lines = out.splitlines()
    run.check(lines[:1] == ["serial: " + SERIAL], "first line %r" % lines[:1])
    want = expected_channel_lines()
    seen = {}
    for line in lines[1:]:
        head, _, rest = line.partition(": ")
        if head.startswith("channel "):
            seen[int(head.split()[1])] = rest.split(";")
    run.check(sorted(seen) == list(range(1, 49)), "channels listed: %s" % sorted(seen))
    for num, (name, unit, lo, hi, digits, decimals, on) in want.items():
        got = seen.get(num)
        if not run.check(got is not None and len(got) == 7, "channel %d: %r" % (num, got)):
            continue
        run.check(got[0] == name and got[1] == unit, "channel %d name/unit %r %r" % (num, got[0], got[1]))
        run.check(float(got[2]) == lo and float(got[3]) == hi, "channel %d scale %s..%s" % (num, got[2], got[3]))
        run.check([int(got[4]), int(got[5]), int(got[6])] == [digits, decimals, on],
                  "channel %d digits/decimals/on %r" % (num, got[4:]))


# --- poll --------------------------------------------------------------------------

def bits(bitmap, count):
    """States from a bitmap, least significant bit of the first byte first."""
    return "".join(str((bitmap[k // 8] >> (k % 8)) & 1) for k in range(count))


def parse_values(line):
    """'values: v1;…;v48 relays: B inputs: B' -> (values, relays, inputs)."""
    body = line.split("values: ", 1)[1]
    vals, _, rest = body.partition(" relays: ")
    relays, _, inputs = rest.partition(" inputs: ")
    return [float(v) for v in vals.split(";")], relays, inputs


def check_values(run, lines, jumps=None):
    """Every values line matches the peer; channel 2 moves one step per reply (or as jumped)."""
    steps = []
    for line in lines:
        vals, relays, inputs = parse_values(line)
        if not run.check(len(vals) == 48, "%d values in %r" % (len(vals), line[:60])):
            continue
        step = round(vals[1] * 10)
        steps.append(step)
        for k in range(1, 49):
            want = recorder_peer.channel_value(k, step)
            same = math.isnan(want) and math.isnan(vals[k - 1]) or vals[k - 1] == want
            run.check(same, "channel %d value %r, not %r" % (k, vals[k - 1], want))
        run.check(relays == bits(recorder_peer.RELAY_BITMAP, 32), "relays %r" % relays)
        run.check(inputs == bits(recorder_peer.INPUT_BITMAP, 12), "inputs %r" % inputs)
    moves = [b - a for a, b in zip(steps, steps[1:])]
    if jumps is None:
        want = [1] * len(moves)
    else:
        # The poll shows values once every recorder is in; the recorder's first reply may
        # come before that and is then not shown (at most one at the period used): the
        # moves are the peer's from the reply shown first.
        # (past the jumps given, the peer moves one step per reply)
        jumps = list(jumps) + [1] * len(moves)
        peer_steps = [sum(jumps[:k]) for k in range(len(jumps) + 1)]
        skipped = peer_steps.index(steps[0]) if steps and steps[0] in peer_steps[:2] else 0
        want = jumps[skipped:skipped + len(moves)]
    run.check(moves == want, "channel 2 steps %s" % steps)
    return steps


def report_counts(text):
    counts = {}
    for line in text.splitlines():
        key, sep, value = line.rpartition(": ")
        if sep and value.strip().isdigit():
            counts[key] = int(value)
    return counts


POLL_CHECK_CASES = [
    # peer options, steps between consecutive replies, report counts
    ([], [1] * 8, {"Count of numbers": 9, "Count of double value": 0, "Count of max deley": 0,
                   "Error_count": 0}),
    (["--jump", "3:3", "--jump", "5:0", "--jump", "7:-2", "--jump", "9:11"],
     [1, 3, 1, 0, 1, -2, 1, 11, 1],
     {"Count of numbers": 9, "Count of double value": 1, "Count of delay_3": 1, "Count of delay_11": 1,
      "Count of max deley": 1, "Error_count": 4}),
]


def poll_cases(run, transport):
    run.case = "%s poll" % transport
    peer = Peer(run.work, transport)
    try:
        status, out, err = run.velomark(run.home(), ["poll"] + peer.target + ["--count", "4", "--period", "200", "--raw"])
        run.check(status == 0, "status %d %s" % (status, err))
        lines = out.splitlines()
        run.check(lines[:1] == ["serial: " + SERIAL], "first line %r" % lines[:1])
        values = [l for l in lines if l.startswith("values: ")]
        run.check(len(values) == 4, "%d values lines" % len(values))
        check_values(run, values)
        run.protocol_clean(peer)
    finally:
        peer.stop()

    for opts, moves, counts in POLL_CHECK_CASES:
        run.case = "%s poll --check %s" % (transport, " ".join(opts))
        peer = Peer(run.work, transport, opts)
        home = run.home()
        try:
            # (a period long enough that a loaded machine has the recorder in before its
            # second reply: the report counts the values shown)
            status, out, err = run.velomark(home, ["poll"] + peer.target + ["--raw", "--count", "9", "--period", "400",
                                                                           "--check"])
        finally:
            peer.stop()
        run.check(status == 0, "status %d %s" % (status, err))
        values = [l for l in out.splitlines() if l.startswith("values: ")]
        run.check(len(values) == 9, "%d values lines" % len(values))
        check_values(run, values, moves)
        path = os.path.join(home, "value_test.txt")
        if run.check(os.path.exists(path), "no value_test.txt"):
            with open(path, encoding="utf-8") as f:
                got = report_counts(f.read())
            run.check(got == counts, "report %s" % got)


def poll_two_kinds(run):
    """A TCP recorder and one on a line are numbered in the order they are named."""
    run.case = "poll tcp + serial"
    tcp = Peer(run.work, "tcp", serial="4837002")
    line = Peer(run.work, "serial")
    try:
        # enough value sets that both recorders show up even when one answers faster
        status, out, err = run.velomark(run.home(), ["poll"] + tcp.target + line.target + ["--raw", "--count", "12",
                                                                                         "--period", "200"])
    finally:
        tcp.stop()
        line.stop()
    run.check(status == 0, "status %d %s" % (status, err))
    lines = out.splitlines()
    run.check(lines[:2] == ["device 1: serial 4837002", "device 2: serial " + SERIAL], "head %r" % lines[:2])
    for dev in (1, 2):
        values = [l for l in lines if l.startswith("device %d: values: " % dev)]
        run.check(len(values) >= 1, "no values of device %d" % dev)
        check_values(run, values)


# --- download ----------------------------------------------------------------------

def leftovers(home):
    tmp = os.path.join(home, "temp_files_folder")
    return os.listdir(tmp) if os.path.isdir(tmp) else []


def stored(home, folder):
    out = []
    for root, _, names in os.walk(os.path.join(home, folder)):
        out += [os.path.join(root, n) for n in names]
    return out


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def journal_reference(run, served):
    """The CSV that the program writes from the served journal file itself."""
    home = run.home()
    status, _, err = run.velomark(home, ["export", served, "--journal"])
    csv = stored(home, "Export_to_csv")
    if status != 0 or len(csv) != 1:
        raise RuntimeError("export of the served journal failed: %s" % err)
    return csv[0]


def download(run, transport, kind, opts=(), args=(), expect_ok=True):
    """One download; checks the stored file against the served one, or a clean failure."""
    served = files(run)
    peer = Peer(run.work, transport, opts, files=served)
    home = run.home()
    try:
        status, out, err = run.velomark(home, ["download"] + peer.target + ["--" + kind] + list(args))
    finally:
        peer.stop()
    run.protocol_clean(peer)
    run.check(not leftovers(home), "temporary files left: %s" % leftovers(home))
    if not expect_ok:
        run.check(status == 1, "status %d" % status)
        run.check((out + err).strip().splitlines()[-1:][0].startswith("error:"), "last line %r" % (out + err)[-200:])
        run.check(not stored(home, "Export_to_db") and not stored(home, "Export_to_csv"), "a file was stored")
        return peer
    if not run.check(status == 0, "status %d: %s %s" % (status, out[-300:], err[-300:])):
        return peer
    if kind == "archive":
        rad = stored(home, os.path.join("Export_to_db", SERIAL))
        run.check(len(rad) == 1 and out.split() == rad, "stored %s, printed %r" % (rad, out))
        run.check(rad and same_bytes(rad[0], served["archive"]), "stored archive differs from the served one")
    else:
        csv = stored(home, "Export_to_csv")
        run.check(len(csv) == 1 and out.split() == csv, "stored %s, printed %r" % (csv, out))
        run.check(csv and same_bytes(csv[0], journal_reference(run, served["journal"])),
                  "journal CSV differs from the one of the served file")
    return peer


def download_cases(run, transport):
    for kind in ("archive", "journal"):
        run.case = "%s download %s" % (transport, kind)
        peer = download(run, transport, kind)
        reqs = peer.requests()
        run.check(any(r.startswith("REQ %d" % (204 if kind == "archive" else 134)) for r in reqs), "no package request")

    run.case = "%s download of a chosen range and interval" % transport
    peer = download(run, transport, "archive", ["--not-ready", "0"],
                    ["--range", "2", "--from", "1699995000", "--to", "1699996000", "--select", "1,3"])
    asked = [r for r in peer.requests() if r.startswith("REQ 220")]
    run.check(asked == ["REQ 220 store=2 from=1699995000 to=1699996000 changed=1,1 channels=1,3"],
              "build request %s" % asked)


FAULT_CASES = [
    # transports, peer options, download kind, survived
    (("tcp", "serial"), ["--garbage", "40"], "archive", True),
    (("tcp", "serial"), ["--pieces", "7"], "journal", True),
    (("tcp",), ["--drop-after", "5"], "archive", True),
    # the package after the wrong one and the rest of its batch are sent again, also
    # when "complete" closes that batch
    (("tcp", "serial"), ["--wrong-at", "4"], "archive", True),
    (("serial",), ["--wrong-at", "10"], "archive", True),
    (("tcp", "serial"), ["--refuse"], "archive", False),
    (("tcp", "serial"), ["--refuse"], "journal", False),
]


def fault_cases(run, transport):
    for transports, opts, kind, ok in FAULT_CASES:
        if transport not in transports:
            continue
        run.case = "%s download %s %s" % (transport, kind, " ".join(opts))
        download(run, transport, kind, opts, expect_ok=ok)
    for opts in (["--garbage", "40"], ["--pieces", "7"]):
        run.case = "%s probe %s" % (transport, " ".join(opts))
        peer = Peer(run.work, transport, opts)
        try:
            status, out, err = run.velomark(run.home(), ["probe"] + peer.target)
        finally:
            peer.stop()
        if run.check(status == 0, "status %d %s" % (status, err)):
            check_probe(run, out)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cli, sim, group, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run = Run(cli, sim, os.path.abspath(work))
    if group in ("tcp", "serial"):
        run.case = "%s probe" % group
        peer = Peer(run.work, group)
        try:
            status, out, err = run.velomark(run.home(), ["probe"] + peer.target)
        finally:
            peer.stop()
        run.check(status == 0, "status %d %s" % (status, err))
        check_probe(run, out)
        run.protocol_clean(peer)
        poll_cases(run, group)
        download_cases(run, group)
        if group == "serial":
            poll_two_kinds(run)
    elif group in ("faults-tcp", "faults-serial"):
        fault_cases(run, group.split("-")[1])
    else:
        sys.exit("unknown group " + group)
    for f in run.failures:
        print("FAIL", f)
    print("%d failures" % len(run.failures))
    sys.exit(1 if run.failures else 0)


if __name__ == "__main__":
    main()
