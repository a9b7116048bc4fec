// Throughput of the published lz-string on one input file, in bytes of UTF-8 per second.
'use strict';
const fs = require('fs');
const LZString = require('lz-string');

const bytes = fs.readFileSync(process.argv[2]);
const text = bytes.toString('utf8');
const minSeconds = Number(process.argv[3] || 3);

for (let i = 0; i < 5; ++i) LZString.compressToEncodedURIComponent(text);  // let the JIT settle
let runs = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
do {
  LZString.compressToEncodedURIComponent(text);
  ++runs;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
} while (elapsed < minSeconds);
console.log(JSON.stringify({ runs, seconds: elapsed, bytesPerSecond: (bytes.length * runs) / elapsed }));
