#!/usr/bin/env bash
# One whole topshelf run against the fake catalogue next to curl --parallel fetching the same two
# requests, with the catalogue answering each request after 100 ms and then at once. Prints the
# median wall-time ratio topshelf / curl of both and topshelf's peak resident memory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
reps="${REPS:-21}"

if [ ! -x /usr/bin/time ]; then
  echo "topshelf.sh: /usr/bin/time is missing; scripts/setup installs it" >&2
  exit 1
fi
cmake --preset release >/dev/null
cmake --build --preset release --target topshelf fake-catalogue >/dev/null

bin="$root/build/release/bin"
work="$(mktemp -d)"
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

start_server() {
  : >"$work/port"
  "$bin/fake-catalogue" --catalogue tools/fake-catalogue/demo --port 0 "$@" >"$work/port" &
  server=$!
  for _ in $(seq 200); do
    if [ -s "$work/port" ]; then break; fi
    sleep 0.02
  done
  port="$(head -n 1 "$work/port")"
  base="http://127.0.0.1:$port/api"
}

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

topshelf_run() { "$bin/topshelf" --info "KVRCatalogueBaseURL=$base" --output /dev/null >/dev/null 2>&1; }
curl_run() {
  curl -s --no-progress-meter --compressed --parallel --parallel-immediate "${headers[@]}" \
    -o /dev/null "${urls[0]}" -o /dev/null "${urls[1]}"
}

# Prints "<median topshelf ms> <median curl ms> <ratio>" for the catalogue started with "$@".
measure() {
  start_server "$@"
  # The two addresses and the headers exactly as topshelf sends them, from its request log, which
  # comes on standard error.
  "$bin/topshelf" --info "KVRCatalogueBaseURL=$base" --output /dev/null 2>"$work/log"
  mapfile -t urls < <(grep -o "$base/media/filter/v2/[^ \"'<>]*" "$work/log" | sort -u)
  headers=()
  while IFS= read -r header; do headers+=(-H "$header"); done < <(grep -m 1 "Request Headers:" "$work/log" |
    grep -o '"[^"]*": "[^"]*"' | sed 's/^"\([^"]*\)": "\(.*\)"$/\1: \2/')
  if [ "${#urls[@]}" -ne 2 ]; then
    echo "topshelf.sh: expected two request addresses in topshelf's log, found ${#urls[@]}" >&2
    exit 1
  fi
  topshelf_run
  curl_run
  : >"$work/topshelf.ms"
  : >"$work/curl.ms"
  for _ in $(seq "$reps"); do
    t0=$(now_ns); topshelf_run; t1=$(now_ns); curl_run; t2=$(now_ns)
    echo $(( (t1 - t0) / 1000 )) >>"$work/topshelf.ms"
    echo $(( (t2 - t1) / 1000 )) >>"$work/curl.ms"
  done
  stop_server
  ts=$(median <"$work/topshelf.ms")
  cs=$(median <"$work/curl.ms")
  awk -v t="$ts" -v c="$cs" 'BEGIN { printf "%.1f ms  %.1f ms  %.2f\n", t / 1000, c / 1000, t / c }'
}

echo "median of $reps runs each; topshelf, curl --parallel, ratio topshelf / curl"
echo "delay 100 ms:  $(measure --delay 100)   (goal: ratio at most 1.25)"
echo "no delay:      $(measure)"

start_server
: >"$work/rss"
for _ in 1 2 3 4 5; do
  /usr/bin/time -f %M -o "$work/one" "$bin/topshelf" --info "KVRCatalogueBaseURL=$base" --output /dev/null \
    >/dev/null 2>&1
  cat "$work/one" >>"$work/rss"
done
stop_server
rss=$(median <"$work/rss")
awk -v k="$rss" 'BEGIN { printf "peak resident memory of topshelf: %.1f MiB (median of 5; goal: at most 16 MiB)\n", k / 1024 }'
