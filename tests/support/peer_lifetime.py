"""A test peer ends with the test process that started it.

A test program that dies (a failed check that aborts it, a sanitizer report, a kill)
cannot stop the peers it started; the kernel sends each of them SIGTERM instead.
"""
import ctypes
import os
import signal
import sys

PR_SET_PDEATHSIG = 1


def end_with_parent():
    parent = os.getppid()
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        return
    if os.getppid() != parent:  # the parent was already gone
        sys.exit(0)
