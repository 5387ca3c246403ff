#!/usr/bin/env bash
# The conversation upload ("Sync Now" and its periodic runs): the whole upload with nothing
# pending and with the 50 newest exchanges pending, over a store of 1,000 and of 10,000
# exchanges (one in five from another device), in the engines users run:
#   - the desktop program: its own web view running the front end's sync and store modules,
#     through the real bridge, access decision and SQL service (SQLite; test hooks to report);
#   - headless Chromium: IndexedDB (the web deployment).
# The backend's answer is given in the page, so the figures are the device's own work. The
# cost must follow what is pending, not what is stored: goal, 10,000 stored within 1.2x of
# 1,000 stored at the medians (the baseline is the same upload over the smaller store, in the
# same run). SIZES, ROUNDS (3) and RUNS (7) as in bench/sync-upload.mjs.
source "$(dirname "$0")/host-lib.sh"
host_bench_under_display "$0"
cd "$ROOT"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node bench/sync-upload.mjs page "$work/page" || { echo "page build failed"; exit 1; }
run_files_page "$work/vora" "$work/page" "/__test__/files/sync.html" "upload" 600
desktop=$(sed -n 's/^upload //p' "$work/vora/report")
[ -n "$desktop" ] || { grep '^upload-error' "$work/vora/report"; echo "no result from the desktop program"; exit 1; }
echo "desktop program: $desktop"

chromium=$(node bench/sync-upload.mjs chromium | sed -n 's/^upload //p')
[ -n "$chromium" ] || { echo "chromium half failed"; exit 1; }
echo "chromium: $chromium"

# One engine's rows: per kind, the smallest store as the baseline and each larger one against it.
node - "desktop program (SQLite via bridge)" "$desktop" "chromium (IndexedDB)" "$chromium" <<'EOF'
const args = process.argv.slice(2);
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return { min: s[0], median: m, max: s[s.length - 1] };
};
const fmt = (x) => x.toFixed(1);
const count = (n) => Number(n).toLocaleString('en-US');
for (let i = 0; i < args.length; i += 2) {
  const engine = args[i];
  const times = JSON.parse(args[i + 1]);
  const sizes = Object.keys(times).map(Number).sort((a, b) => a - b);
  for (const [kind, label] of [['idle', 'nothing pending'], ['pending', '50 pending']]) {
    const base = stats(times[sizes[0]][kind]);
    for (const size of sizes) {
      const s = stats(times[size][kind]);
      const ratio = s.median / base.median;
      const first = size === sizes[0];
      const goal = first ? 'baseline' : '<= 1.2x';
      const met = first ? '-' : ratio <= 1.2 ? 'met' : 'NOT met';
      console.log(`row\tsync upload, ${engine}, ${label}: ${count(size)} stored (ms)\t${goal}\t${fmt(s.min)}\t${fmt(s.median)}\t${fmt(s.max)}\t${ratio.toFixed(2)}\t${met}`);
    }
  }
}
EOF
