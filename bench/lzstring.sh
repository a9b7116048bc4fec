#!/usr/bin/env bash
# Our lz-string compressor against lz-string 1.5.0 under node, on the same two inputs, in one
# run. Prints each side's throughput and the ratio ours / theirs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
work="$build/lzstring-bench"

cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target bench_lzstring >/dev/null

mkdir -p "$work"
oracle="$root/tests/networking/lzstring-oracle"
if ! cmp -s "$oracle/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/lz-string" ]; then
  cp "$oracle/package.json" "$oracle/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi
cp "$root/bench/lzstring.js" "$work/"

"$build/bin/bench_lzstring" --write-inputs "$work"
"$build/bin/bench_lzstring" --benchmark_min_time=2 --benchmark_format=json --benchmark_out="$work/ours.json" \
  --benchmark_out_format=json >/dev/null
for input in json bmp; do
  (cd "$work" && node lzstring.js "$work/$input.txt" 3) >"$work/theirs-$input.json"
done

node - "$work" <<'JS'
const fs = require('fs');
const dir = process.argv[2];
const ours = JSON.parse(fs.readFileSync(`${dir}/ours.json`, 'utf8')).benchmarks;
const mb = (x) => (x / 1e6).toFixed(1).padStart(7) + ' MB/s';
for (const input of ['json', 'bmp']) {
  const mine = ours.find((b) => b.name === `lzstring/${input}`).bytes_per_second;
  const theirs = JSON.parse(fs.readFileSync(`${dir}/theirs-${input}.json`, 'utf8')).bytesPerSecond;
  console.log(`${input.padEnd(4)}  ours ${mb(mine)}  lz-string 1.5.0 (node ${process.version}) ${mb(theirs)}  ratio ${(mine / theirs).toFixed(1)}x`);
}
JS
