#!/usr/bin/env bash
# The release program on the last frame of many-frame GIFs (frames of 4 x 4 made by ffmpeg), each
# beside a file of a tenth as many frames in the same run, and on a book of every frame of such a
# pair. A frame that costs a pass over the file makes the single frame's ratio 10 at most (less
# while the program's start outweighs the pass); reading the file again for every frame passed
# makes it about 100. A book of every frame reads the file a few times in all, each page going on
# from the frame before: its ratio is 10 at most too; walking the file again for each page makes
# it about 100, and reading it once per frame before each page about 1,000.
# Prints medians (wall seconds), ratios and peak memory.
#   bench/gif-frames-bench.sh
# Environment: MORDALE (the program; else the release build, built when missing), REPS (runs per
# figure, default 3), BENCH_TMPFS (default /dev/shm).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
reps="${REPS:-3}"

source "$top/bench/release-program.sh"
for tool in ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "gif-frames-bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

work="$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/gif-frames-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$HOME" "$TMPDIR"
unset DISPLAY WAYLAND_DISPLAY

# frames N: frames-N.gif, N frames of 4 x 4.
frames() {
  ffmpeg -v error -f lavfi -i "cellauto=s=4x4:rate=100:rule=30" -frames:v "$1" -y "$work/frames-$1.gif"
}

# measure ARGS...: "median-seconds peak-KB" of REPS runs; a book's name is answered.
measure() {
  local times=() peak=0 i
  for ((i = 0; i < reps; ++i)); do
    rm -f "$work"/*.pdf
    local start end
    start=$(date +%s.%N)
    echo "$work/book.pdf" | /usr/bin/time -f "%M" -o "$work/time" "$MORDALE" "$@" >/dev/null 2>&1 ||
      { echo "gif-frames-bench: the program failed on $*" >&2; exit 1; }
    end=$(date +%s.%N)
    read -r kb <"$work/time"
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    ((kb > peak)) && peak=$kb
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((reps + 1) / 2))p" | tr '\n' ' '
  echo "$peak"
}

# every N: the arguments naming each frame of frames-N.gif.
every() {
  local i
  for ((i = 1; i <= $1; ++i)); do printf '%s ' "$work/frames-$1.gif#$i"; done
}

row() {  # row LABEL SMALL-RESULT LARGE-RESULT
  read -r small small_kb <<<"$2"
  read -r large large_kb <<<"$3"
  awk -v l="$1" -v s="$small" -v b="$large" -v sk="$small_kb" -v bk="$large_kb" 'BEGIN {
    printf "%-34s %9.3f %9.3f %8.1f %9d %9d\n", l, s, b, (s > 0 ? b / s : 0), sk / 1024, bk / 1024 }'
}

for n in 800 8000 200 2000; do frames "$n"; done
printf '%-34s %9s %9s %8s %9s %9s\n' "" "tenth s" "whole s" "ratio" "tenth MB" "whole MB"
row "/S last frame, 800 : 8,000 frames" "$(measure /S "$work/frames-800.gif#800")" "$(measure /S "$work/frames-8000.gif#8000")"
row "/B every frame, 200 : 2,000" "$(measure /B $(every 200))" "$(measure /B $(every 2000))"
