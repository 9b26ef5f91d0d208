// Tempo, beats and key of one recording by essentia.js, for the evaluation's comparison:
//   node essentia_peer.js SAMPLES.f32
// SAMPLES.f32 holds the recording as mono float32 samples at 44.1 kHz (what both extractors
// expect). Prints {"bpm", "beats", "key"} as one JSON object.
'use strict';
const fs = require('fs');
const { Essentia, EssentiaWASM } = require('essentia.js');

const file = process.argv[2];
if (!file) {
  console.error('usage: node essentia_peer.js SAMPLES.f32');
  process.exit(2);
}
const bytes = fs.readFileSync(file);
const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
const essentia = new Essentia(EssentiaWASM);
const signal = essentia.arrayToVector(samples);
const rhythm = essentia.RhythmExtractor2013(signal);
const key = essentia.KeyExtractor(signal);
const beats = Array.from(essentia.vectorToArray(rhythm.ticks));
process.stdout.write(JSON.stringify({ bpm: rhythm.bpm, beats, key: key.key + ' ' + key.scale }) + '\n');
