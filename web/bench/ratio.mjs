// SPDX-License-Identifier: BSD-2-Clause
// The WebAssembly encoder in Node against the native library on the same
// frames, side by side: per configuration (48 kHz; 1 channel at 96 kbit/s,
// 2 at 192, 6 at 448) the least time per frame of each over the rounds and
// the ratios, then the module's size raw and gzipped.
//
//   node web/bench/ratio.mjs NAME=FRAME_TIME... [--frames N] [--rounds N]
//
// Each NAME=FRAME_TIME is a native build's bench/frame_time (a build with
// -DAC3KRN_BUILD_BENCH=ON), e.g. portable=build-portable/bench/frame_time
// for one configured with -DAC3KRN_SIMD=OFF and simd=build/bench/frame_time.
// The first also writes the material, which the WebAssembly encoder then
// encodes one frame per encode() call, a new encoder per round; the
// streams of all must be the same.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { wasmBytes } from '../dist/ac3krn_wasm.js';
import { createEncoder } from '../src/index.js';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i < 0 ? fallback : Number(args.splice(i, 2)[1]);
};
const frames = option('--frames', 256);
const rounds = option('--rounds', 7);
const natives = args.map((a) => {
  const [name, path] = a.split('=');
  return { name, path: resolve(path) };
});
if (natives.length === 0) {
  console.error('usage: node web/bench/ratio.mjs NAME=FRAME_TIME... [--frames N] [--rounds N]');
  process.exit(2);
}

function fnv1a(parts) {
  let h = 0x811c9dc5;
  for (const p of parts) for (let i = 0; i < p.length; i++) h = Math.imul(h ^ p[i], 16777619) >>> 0;
  return h.toString(16).padStart(8, '0');
}

async function wasmRound(pcm, channels, kbps) {
  const enc = await createEncoder({ sampleRate: 48000, bitRate: kbps, channels });
  const step = 1536 * channels;
  const out = [];
  const t0 = performance.now();
  for (let at = 0; at < pcm.length; at += step) out.push(...enc.encode(pcm.subarray(at, at + step)));
  const ns = ((performance.now() - t0) * 1e6) / frames;
  enc.close();
  return { ns, hash: fnv1a(out) };
}

const dir = mkdtempSync(join(tmpdir(), 'ac3krn-ratio-'));
const rows = [];
try {
  for (const [channels, kbps] of [[1, 96], [2, 192], [6, 448]]) {
    const raw = join(dir, `${channels}.raw`);
    execFileSync(natives[0].path, [channels, frames, 1, raw].map(String));
    const b = readFileSync(raw);
    const pcm = new Int16Array(b.buffer, b.byteOffset, b.length / 2);
    const best = {};
    const hashes = new Set();
    const note = (name, ns, hash) => {
      best[name] = Math.min(best[name] ?? Infinity, ns);
      hashes.add(hash);
    };
    // Brings the module's code to the engine's optimising tier first.
    for (let k = 0; k < 3; k++) await wasmRound(pcm, channels, kbps);
    // The passes alternate the builds, so that a disturbance of the machine
    // meets them alike; each keeps its least time.
    for (let r = 0; r < rounds; r++) {
      for (const n of natives) {
        const line = execFileSync(n.path, [channels, frames, 3].map(String), { encoding: 'utf8' });
        const [ns, hash] = line.trim().split(' ');
        note(n.name, Number(ns), hash);
      }
      for (let k = 0; k < 3; k++) {
        const w = await wasmRound(pcm, channels, kbps);
        note('wasm', w.ns, w.hash);
      }
    }
    if (hashes.size !== 1) throw new Error(`${channels} channels: the streams differ (${[...hashes].join(' ')})`);
    rows.push({ config: `${channels} ch, ${kbps} kbit/s`, best });
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const names = [...natives.map((n) => n.name), 'wasm'];
const pad = (s, n) => String(s).padStart(n);
console.log(`ns per frame, least of ${rounds} x 3 rounds of ${frames} frames each; the streams are identical`);
console.log(
  ['configuration'.padEnd(18), ...names.map((n) => pad(n, 10)), ...natives.map((n) => pad(`wasm/${n.name}`, 15))].join(''),
);
for (const { config, best } of rows)
  console.log(
    [
      config.padEnd(18),
      ...names.map((n) => pad(best[n].toFixed(0), 10)),
      ...natives.map((n) => pad((best.wasm / best[n.name]).toFixed(2), 15)),
    ].join(''),
  );
const wasm = wasmBytes();
console.log(`module: ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped (gzip -9)`);
