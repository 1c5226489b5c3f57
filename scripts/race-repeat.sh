#!/bin/bash
# Runs the headless race many times per track and worker count, every other run pinned to one
# core beside a busy loop, and prints one row per (track, workers): how many runs, how many
# different outputs (classification and kart-state hash), and the hash. A race whose result
# depends on thread timing or load shows more than one output. Exit 0 only when every row has
# exactly one output and every run ended with status 0.
#
#   scripts/race-repeat.sh [-n RUNS] [-j PARALLEL] [-t "oval figure8"] [-w "1 2 4"] [-l LAPS]
#                          [-s SEED] [-b BINARY] [-o OUTDIR] [-p POWERUPS]
# -p gives the races "-powerups POWERUPS" (for example "use" or "none").
set -u

runs=20
parallel=2
tracks="oval figure8"
workerCounts="1 2 4"
laps=3
seed=1
binary=build/release/tumblewheel
out=build/race-repeat
powerups=""

while getopts "n:j:t:w:l:s:b:o:p:" option; do
    case "$option" in
    n) runs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    t) tracks=$OPTARG ;;
    w) workerCounts=$OPTARG ;;
    l) laps=$OPTARG ;;
    s) seed=$OPTARG ;;
    b) binary=$OPTARG ;;
    o) out=$OPTARG ;;
    p) powerups=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-j PARALLEL] [-t TRACKS] [-w WORKERS] [-l LAPS] [-s SEED] [-b BINARY] [-o OUTDIR] [-p POWERUPS]" >&2
       exit 2 ;;
    esac
done

for number in "$runs" "$parallel" "$laps"; do
    if ! [[ "$number" =~ ^[1-9][0-9]{0,5}$ ]]; then
        echo "$0: not a positive number: $number" >&2
        exit 2
    fi
done
if ! [[ "$seed" =~ ^[0-9]{1,9}$ ]]; then
    echo "$0: not a seed: $seed" >&2
    exit 2
fi
for name in $tracks; do
    if ! [[ "$name" =~ ^[a-z0-9_-]+$ ]]; then
        echo "$0: not a track name: $name" >&2
        exit 2
    fi
done
for workers in $workerCounts; do
    if ! [[ "$workers" =~ ^[1-9][0-9]?$ ]]; then
        echo "$0: not a worker count: $workers" >&2
        exit 2
    fi
done
if [ -n "$powerups" ] && ! [[ "$powerups" =~ ^[A-Za-z:]{1,31}$ ]]; then
    echo "$0: not a power-up mode: $powerups" >&2
    exit 2
fi
if [ ! -x "$binary" ]; then
    echo "$0: no program at $binary (build the release target tumblewheel)" >&2
    exit 2
fi
mkdir -p "$out" || exit 2
cores=$(nproc)

# One race; a busy run takes core `core` for itself and a busy loop.
runRace() {
    local track=$1 workers=$2 run=$3 core=$4
    local file="$out/$track-w$workers-r$run"
    local command=("$binary" -race "$track" -laps "$laps" -karts 12 -headless -seed "$seed" -workers "$workers")
    if [ -n "$powerups" ]; then
        command+=(-powerups "$powerups")
    fi
    if [ "$core" -ge 0 ]; then
        taskset -c "$core" sh -c 'while :; do :; done' &
        local spinner=$!
        taskset -c "$core" "${command[@]}" >"$file.out" 2>"$file.log"
        echo $? >"$file.status"
        kill "$spinner"
        wait "$spinner" 2>/dev/null
    else
        "${command[@]}" >"$file.out" 2>"$file.log"
        echo $? >"$file.status"
    fi
}

slot=0
for track in $tracks; do
    for workers in $workerCounts; do
        for ((run = 0; run < runs; ++run)); do
            core=-1
            # Odd runs are the busy ones; each running one has a core of its own, from the top.
            if ((run % 2 == 1)); then
                core=$(((cores - 1 - slot % parallel + cores) % cores))
            fi
            runRace "$track" "$workers" "$run" "$core" &
            slot=$((slot + 1))
            while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
                wait -n
            done
        done
    done
done
wait

status=0
printf "%-8s %7s %4s %5s %6s %s\n" track workers runs busy outputs "kart-state hash"
for track in $tracks; do
    for workers in $workerCounts; do
        failed=0
        for ((run = 0; run < runs; ++run)); do
            [ "$(cat "$out/$track-w$workers-r$run.status" 2>/dev/null)" = "0" ] || failed=$((failed + 1))
        done
        outputs=$(cat "$out/$track-w$workers-r"*.out 2>/dev/null | grep -c '^Kart state hash')
        distinct=$(for f in "$out/$track-w$workers-r"*.out; do md5sum <"$f"; done | sort -u | wc -l)
        hashes=$(grep -h '^Kart state hash' "$out/$track-w$workers-r"*.out | awk '{print $4}' | sort | uniq -c |
                 awk '{printf "%s%s x%s", (NR > 1 ? ", " : ""), $2, $1}')
        printf "%-8s %7s %4s %5s %6s %s\n" "$track" "$workers" "$runs" "$((runs / 2))" "$distinct" "$hashes"
        if [ "$distinct" -ne 1 ] || [ "$failed" -ne 0 ] || [ "$outputs" -ne "$runs" ]; then
            status=1
        fi
    done
done
exit $status
