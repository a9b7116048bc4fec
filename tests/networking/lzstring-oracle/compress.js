// Compresses every text of a corpus file with the published lz-string.
// Corpus: per text a 32-bit little-endian byte count, then the UTF-8 bytes (possibly invalid,
// decoded the way node decodes any buffer). Output: one compressed text per line.
'use strict';
const fs = require('fs');
const LZString = require('lz-string');

const [corpusPath, outPath] = process.argv.slice(2);
const data = fs.readFileSync(corpusPath);
const lines = [];
for (let at = 0; at < data.length;) {
  const n = data.readUInt32LE(at);
  at += 4;
  lines.push(LZString.compressToEncodedURIComponent(data.subarray(at, at + n).toString('utf8')));
  at += n;
}
fs.writeFileSync(outPath, lines.join('\n') + '\n');
