#!/bin/sh
# Runs the command given and passes only when LeakSanitizer failed it for the block of
# 4242 bytes that leak_in_slot drops inside its slot.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -eq 0 ]; then
    echo "the run passed: the leak inside the slot was not reported"
    exit 1
fi
if ! printf '%s\n' "$out" | grep -q 'Direct leak of 4242 byte'; then
    echo "the run failed (exit code $rc) without reporting the 4242-byte leak"
    exit 1
fi
echo "LeakSanitizer reported the leak inside the slot and failed the run"
