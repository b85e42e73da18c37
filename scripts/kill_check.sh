#!/usr/bin/env bash
# Kills `velomark-cli export` and `velomark-cli view` with SIGKILL at random moments on
# a big archive, runs `velomark-cli info` after each kill, and checks that the archive
# is byte for byte the file velomark-sim made. Run by hand; prints one line per kill
# and a summary per command.
#
#   scripts/kill_check.sh [BIN_DIR] [KILLS]      (defaults: build/release/bin 20)
#
# The default folder is the release build's, as scripts/run.sh and scripts/test.sh make it.
set -u
bin=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/release/bin}
kills=${2:-20}
for p in velomark-cli velomark-sim; do
    [ -x "$bin/$p" ] || { echo "no $p in $bin (build the release tree or name the folder)"; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=("$bin/velomark-cli" --home "$work/home")

"$bin/velomark-sim" make-archive "$work/big.rad" --channels 48 --hours 24 || exit 1
cp "$work/big.rad" "$work/made.rad"
echo "archive: $(stat -c %s "$work/big.rad") bytes"

export_cmd=(export "$work/big.rad" --channels)
view_cmd=(view "$work/big.rad" --channels 1,5,9,13,17,21,25,29 --at end --at 1773532800 --at 1773560000)

# Milliseconds one run of the command takes, so the kills land inside it.
duration_ms() {
    local t0 t1
    t0=$(date +%s%N)
    "${cli[@]}" "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}

failures=0
for name in export view; do
    if [ "$name" = export ]; then cmd=("${export_cmd[@]}"); else cmd=("${view_cmd[@]}"); fi
    ms=$(duration_ms "${cmd[@]}")
    cmp -s "$work/big.rad" "$work/made.rad" || { echo "$name: a complete run changed the file"; exit 1; }
    running=0 identical=0 readable=0
    for i in $(seq "$kills"); do
        delay=$((RANDOM % (ms + 1)))
        "${cli[@]}" "${cmd[@]}" >/dev/null 2>&1 &
        pid=$!
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        was_running=no
        if kill -0 "$pid" 2>/dev/null; then was_running=yes; running=$((running + 1)); fi
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        journal=no
        [ -e "$work/big.rad.envelope" ] && journal=yes
        info_ok=no
        "${cli[@]}" info "$work/big.rad" >/dev/null 2>&1 && { info_ok=yes; readable=$((readable + 1)); }
        same=no
        if cmp -s "$work/big.rad" "$work/made.rad"; then
            same=yes
            identical=$((identical + 1))
        else
            failures=$((failures + 1))
            cp "$work/made.rad" "$work/big.rad" # start the next kill from the recorder's file
        fi
        printf '%s %2d: kill at %5d ms of %d, running %-3s  journal after kill %-3s  info %-3s  identical %s\n' \
            "$name" "$i" "$delay" "$ms" "$was_running" "$journal" "$info_ok" "$same"
    done
    echo "$name: $kills kills ($running while running), info read the file $readable times, identical $identical of $kills"
done
[ "$failures" -eq 0 ] && echo "all identical" || echo "$failures kills left the file changed"
exit $((failures > 0))
