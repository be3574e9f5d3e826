// Runs BM_BuildAndLayout/30, /300 and /3000 and bench/yoga-layout.mjs on the
// same trees in alternating rounds, so that both see the same load on a shared
// machine, and prints the median of the rounds for each size with the ratios.
// Build player_bench first (`make bench` or its target); never part of the build:
//
//   node bench/layout-vs-yoga.mjs BUILD_DIR PATH/TO/node_modules/yoga-layout [ROUNDS]
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [buildDir, yogaRoot] = process.argv.slice(2);
if (!buildDir || !yogaRoot) {
  console.error('usage: node bench/layout-vs-yoga.mjs BUILD_DIR PATH/TO/node_modules/yoga-layout [ROUNDS]');
  process.exit(2);
}
const rounds = Number(process.argv[4] ?? 7);
const sizes = [30, 300, 3000];
const ours = Object.fromEntries(sizes.map((n) => [n, []]));
const yoga = Object.fromEntries(sizes.map((n) => [n, []]));
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

for (let round = 0; round < rounds; round++) {
  const json = execFileSync(join(buildDir, 'player_bench'),
    ['--benchmark_filter=^BM_BuildAndLayout/', '--benchmark_min_time=0.5', '--benchmark_format=json'],
    { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' }, stdio: ['ignore', 'pipe', 'ignore'] });
  for (const b of JSON.parse(json).benchmarks)
    ours[Number(b.name.split('/')[1])].push(b.real_time); // milliseconds, as the benchmark reports
  const text = execFileSync('node', [join(dirname(fileURLToPath(import.meta.url)), 'yoga-layout.mjs'), yogaRoot, '300'],
    { encoding: 'utf8' });
  for (const line of text.split('\n')) {
    const m = line.match(/^yoga-layout: (\d+) elements .* median ([\d.]+) ms/);
    if (m)
      yoga[Number(m[1])].push(Number(m[2]));
  }
}

console.log(`medians of ${rounds} alternating rounds`);
for (const n of sizes)
  console.log(`${String(n).padStart(5)} elements: ours ${median(ours[n]).toFixed(3)} ms, yoga-layout ` +
              `${median(yoga[n]).toFixed(3)} ms, ours / yoga ${(median(ours[n]) / median(yoga[n])).toFixed(2)}`);
console.log(`3000 / 300: ours ${(median(ours[3000]) / median(ours[300])).toFixed(1)}, ` +
            `yoga-layout ${(median(yoga[3000]) / median(yoga[300])).toFixed(1)}`);
