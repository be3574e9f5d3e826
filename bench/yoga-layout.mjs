// Times the flexbox engine of the npm package yoga-layout building and laying
// out the trees of BM_BuildAndLayout/N in LayoutBench.cpp: a 375-point-wide
// column of N / 10 columns of 10 elements each, texts that wrap (a measure
// function with DejaVu Sans 15's average advance) and pictures with an aspect
// ratio, each 100 % or 50 % wide. ROUNDS (2000 by default) is the number of
// rounds at 300 elements; other sizes take as many as last about as long.
// Never part of the player's build:
//
//   (cd /some/scratch && npm install yoga-layout)
//   node bench/yoga-layout.mjs /some/scratch/node_modules/yoga-layout [ROUNDS] [N,N,...]
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const root = process.argv[2];
if (!root) {
  console.error('usage: node bench/yoga-layout.mjs PATH/TO/node_modules/yoga-layout [ROUNDS] [N,N,...]');
  process.exit(2);
}
const rounds = Number(process.argv[3] ?? 2000);
const sizes = (process.argv[4] ?? '30,300,3000').split(',').map(Number);
const { default: Yoga, Direction, MeasureMode } =
  await import(pathToFileURL(join(root, 'dist/src/index.js')).href);

const charWidth = 8.1; // DejaVu Sans at 15 points, on average
const lineHeight = 18;

function measureText(text) {
  return (width, widthMode) => {
    const full = text.length * charWidth;
    if (widthMode === MeasureMode.Undefined || full <= width)
      return { width: full, height: lineHeight };
    // Breaks at spaces, as the player's line breaker does.
    let lines = 1, line = 0;
    for (const word of text.split(' ')) {
      const w = word.length * charWidth;
      if (line > 0 && line + charWidth + w > width) { lines++; line = w; }
      else line += (line > 0 ? charWidth : 0) + w;
    }
    return { width: Math.min(full, width), height: lines * lineHeight };
  };
}

function textElement(i) {
  const node = Yoga.Node.create();
  const label = Yoga.Node.create();
  label.setMeasureFunc(measureText(`Element ${i}: a line of text that wraps on a narrow column`));
  node.insertChild(label, 0);
  return node;
}

function imageElement() {
  const node = Yoga.Node.create();
  const picture = Yoga.Node.create();
  picture.setAspectRatio(2); // 200 × 100
  node.insertChild(picture, 0);
  node.setMinHeight(20);
  return node;
}

function column(children) {
  const col = Yoga.Node.create();
  children.forEach(([child, percent], k) => {
    child.setWidthPercent(percent);
    col.insertChild(child, k);
  });
  return col;
}

function buildAndLayOut(elements) {
  const groups = [];
  let n = 0;
  for (let g = 0; g < elements / 10; g++) {
    const children = [];
    for (let k = 0; k < 10; k++, n++)
      children.push([k % 2 === 0 ? textElement(n) : imageElement(), k % 3 === 0 ? 100 : 50]);
    groups.push([column(children), 100]);
  }
  const top = column(groups);
  top.setWidth(375);
  top.calculateLayout(375, undefined, Direction.LTR);
  const height = top.getComputedHeight();
  top.freeRecursive();
  return height;
}

for (let i = 0; i < 200; i++) buildAndLayOut(300); // warm up the engine and the JIT
for (const elements of sizes) {
  const count = Math.max(5, Math.round(rounds * 300 / elements));
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    buildAndLayOut(elements);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`yoga-layout: ${elements} elements built and laid out: median ${times[times.length >> 1].toFixed(3)} ms, ` +
              `min ${times[0].toFixed(3)} ms over ${count} rounds`);
}
