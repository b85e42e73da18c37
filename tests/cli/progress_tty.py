#!/usr/bin/env python3
"""The progress line of velomark-cli export and download: drawn on standard error when it
is a terminal (a pseudo-terminal here), with the percent, the rate and the time left,
redrawn in place and ended with a line feed; nothing at all on standard error when it is
a pipe. Standard output holds the files written either way.

Usage: progress_tty.py VELOMARK_CLI VELOMARK_SIM WORK_DIR
"""

import os
import pty
import re
import shutil
import subprocess
import sys
import threading

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def env(home):
    e = dict(os.environ)
    e["VELOMARK_HOME"] = home
    e["QT_QPA_PLATFORM"] = "offscreen"
    return e


def run_on_terminal(cmd, home):
    """Runs cmd with standard error on a pseudo-terminal: (status, stdout, terminal text)."""
    master, slave = pty.openpty()
    seen = []

    def read():
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the last holder of the far end closed it
                break
            if not chunk:
                break
            seen.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL, env=env(home))
    os.close(slave)
    out, _ = p.communicate(timeout=600)
    reader.join(timeout=60)
    os.close(master)
    return p.returncode, out.decode("utf-8", "replace"), b"".join(seen).decode("utf-8", "replace")


def run_on_pipe(cmd, home):
    p = subprocess.run(cmd, capture_output=True, env=env(home), timeout=600)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


LINE = re.compile(r"\[[# ]{30}\] +(\d+)% (--/s --:--|[\d.]+ (?:[kMGT]?B|%)/s \d+:\d\d(?::\d\d)?) left")


def check_progress(what, text):
    """The terminal's text: progress lines redrawn after a carriage return, the last at
    100 %, then a line feed."""
    text = text.replace("\r\n", "\n")  # the terminal turns the final line feed into CR LF
    draws = [d for d in text.split("\r") if d]
    check(len(draws) >= 1, "%s: progress drawn on the terminal (%d draws)" % (what, len(draws)))
    percents = []
    for d in draws:
        m = LINE.match(d)
        if not check(m is not None, "%s: a progress line: %r" % (what, d[:90])):
            return
        percents.append(int(m.group(1)))
    check(percents == sorted(percents), "%s: the percent only grows %s" % (what, percents))
    check(percents[-1] == 100, "%s: ends at 100 %%" % what)
    check(LINE.match(draws[-1]).group(2) != "--/s --:--", "%s: the last line has a rate" % what)
    check(text.endswith("\n") and text.count("\n") == 1, "%s: one line feed, at the end" % what)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    cli, sim, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    scratch = os.path.join(work, "scratch")
    archive = os.path.join(work, "big.rad")
    r = run_on_pipe([sim, "--home", scratch, "make-archive", archive, "--channels", "4", "--hours", "24",
                     "--start", "1710460800"], scratch)
    if not check(r[0] == 0, "velomark-sim make-archive " + r[2]):
        return 1

    # export
    for how, runner in (("terminal", run_on_terminal), ("pipe", run_on_pipe)):
        home = os.path.join(work, "export_" + how)
        status, out, err = runner([cli, "--home", home, "export", archive, "--from", "2024-03-15 02:00"], home)
        check(status == 0, "export on a %s: status %d" % (how, status))
        files = out.split()
        check(len(files) == 4 and all(os.path.isfile(f) for f in files), "export on a %s: 4 files %s" % (how, files))
        if how == "terminal":
            check_progress("export", err)
        else:
            check(err == "", "export on a pipe: nothing on standard error: %r" % err[:200])

    # download from the simulator
    home = os.path.join(work, "serve")
    server = subprocess.Popen([sim, "--home", home, "serve", "--port", "0", "--hours", "2"], stdout=subprocess.PIPE,
                              env=env(home))
    try:
        first = server.stdout.readline().decode().split()
        if not check(len(first) == 2 and first[0] == "LISTEN", "velomark-sim serve: %s" % first):
            return 1
        for how, runner in (("terminal", run_on_terminal), ("pipe", run_on_pipe)):
            home = os.path.join(work, "download_" + how)
            status, out, err = runner([cli, "--home", home, "download", first[1], "--archive"], home)
            check(status == 0, "download on a %s: status %d %s" % (how, status, err[-300:]))
            files = out.split()
            check(len(files) == 1 and os.path.isfile(files[0]), "download on a %s: one file %s" % (how, files))
            if how == "terminal":
                check_progress("download", strip_captions(err))
            else:
                check(err == "", "download on a pipe: nothing on standard error: %r" % err[:200])
    finally:
        server.terminate()
        server.wait(timeout=60)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


def strip_captions(text):
    """The download's lines end with the caption of its step; the rest is as export's."""
    return re.sub(r"( left) [^\r\n]*", r"\1", text)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
