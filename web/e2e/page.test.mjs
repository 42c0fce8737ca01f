// SPDX-License-Identifier: BSD-2-Clause
// The page in headless Chromium: served by a local static server, given a
// WAV file, it encodes in its worker; the download must be byte for byte
// ac3enc's stream of the same file. Needs AC3ENC (a native ac3enc), the
// built package (npm run build), a chromium on PATH (or CHROMIUM) and flac;
// AC3KRN_SCREENSHOT names a PNG to take of the finished page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from './server.mjs';

const web = resolve(fileURLToPath(import.meta.url), '..', '..');
const vectors = join(web, '..', 'tests', 'data', 'vectors');
const ac3enc = process.env.AC3ENC;
const dir = mkdtempSync(join(tmpdir(), 'ac3krn-page-'));
let server, browser, url;

function onPath(name) {
  return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
}

before(async () => {
  assert.ok(ac3enc, 'AC3ENC must name a native ac3enc');
  server = await serve(web);
  url = `http://127.0.0.1:${server.address().port}/demo/`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? onPath('chromium'),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

// A WAV file of `frames` sample frames from a vector's A/52-ordered
// samples, its channels put into the WAV order of `mask` (`order`: the
// vector channel of each WAV channel), plain PCM when mask is null, plus
// `extra` bytes of a partial sample frame.
function wav(vector, channels, order, mask, frames, extra = 0) {
  const b = readFileSync(join(vectors, vector));
  const pcm = new Int16Array(b.buffer, b.byteOffset, b.length / 2);
  const data = Buffer.alloc(frames * channels * 2 + extra);
  for (let f = 0; f < frames; f++)
    for (let i = 0; i < channels; i++) data.writeInt16LE(pcm[f * channels + order[i]], 2 * (f * channels + i));
  for (let i = 0; i < extra; i++) data[frames * channels * 2 + i] = 0x55;
  const ext = mask != null;
  const fmt = Buffer.alloc(ext ? 40 : 16);
  fmt.writeUInt16LE(ext ? 0xfffe : 1, 0);
  fmt.writeUInt16LE(channels, 2);
  const rate = Number(vector.split('_')[1]);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * 2, 8);
  fmt.writeUInt16LE(channels * 2, 12);
  fmt.writeUInt16LE(16, 14);
  if (ext) {
    fmt.writeUInt16LE(22, 16);
    fmt.writeUInt16LE(16, 18);
    fmt.writeUInt32LE(mask, 20);
    Buffer.from('0100000000001000800000aa00389b71', 'hex').copy(fmt, 24);
  }
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'latin1');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, body.length & 1 ? Buffer.alloc(1) : Buffer.alloc(0)]);
  };
  const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('data', data)]);
  return Buffer.concat([chunk('RIFF', body)]);
}

// 5.1 in WAV order is L R C LFE Ls Rs (back or side surrounds): vector
// channels 0 2 1 5 3 4.
const cases = [
  { name: 'surround.wav', file: () => wav('noise_48000_6ch.s16le', 6, [0, 2, 1, 5, 3, 4], 0x3f, 40 * 1536 - 700, 5),
    layout: '3/2+LFE: L C R Ls Rs LFE (from FL FR FC LFE BL BR)', kbps: '448' },
  { name: 'sides.wav', file: () => wav('chirp_48000_6ch.s16le', 6, [0, 2, 1, 5, 3, 4], 0x60f, 20 * 1536),
    layout: '3/2+LFE: L C R Ls Rs LFE (from FL FR FC LFE SL SR)', kbps: '448' },
  { name: 'stereo.wav', file: () => wav('chirp_44100_2ch.s16le', 2, [0, 1], null, 40 * 1536 - 1000),
    layout: 'stereo: L R (from FL FR)', kbps: '192' },
];

// A FLAC file goes through the browser's decoder, whose floats are the
// samples / 32768: rounded back they are the file's, and the stream is
// ac3enc's too. `flac` makes it from a WAV file.
cases.push({
  name: 'quad.flac',
  file: () => {
    const wavFile = join(dir, 'quad.wav');
    writeFileSync(wavFile, wav('chirp_32000_1ch.s16le', 1, [0], null, 30 * 1536 + 77));
    execFileSync('flac', ['-s', '-f', '-o', join(dir, 'quad.flac'), wavFile]);
    return readFileSync(join(dir, 'quad.flac'));
  },
  layout: 'mono: C (from FC)',
  kbps: '96',
});

for (const c of cases) {
  test(`the page encodes ${c.name} as ac3enc does`, async () => {
    const input = join(dir, c.name);
    writeFileSync(input, c.file());
    const native = join(dir, `${c.name}.ac3`);
    execFileSync(ac3enc, ['-q', input, native]);

    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.setInputFiles('#file', input);
    await page.waitForSelector('#info:not([hidden])');
    assert.equal(await page.textContent('#layout'), c.layout);
    assert.equal(await page.inputValue('#bitrate'), c.kbps);
    await page.click('#encode');
    await page.waitForSelector('#download:not([hidden])', { timeout: 20000 });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.equal(download.suggestedFilename(), c.name.replace(/\.[a-z]+$/, '.ac3'));
    const got = readFileSync(await download.path());
    assert.deepEqual(got, readFileSync(native));
    assert.equal(await page.getAttribute('#progress', 'value'), '1');
    assert.match(await page.textContent('#speed'), /x real time; \d+ frames$/);
    if (process.env.AC3KRN_SCREENSHOT && c === cases[0])
      await page.screenshot({ path: process.env.AC3KRN_SCREENSHOT, fullPage: true });
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the page names a file it cannot take', async () => {
  const input = join(dir, 'seven.wav');
  writeFileSync(input, wav('noise_48000_6ch.s16le', 6, [0, 1, 2, 3, 4, 5], 0x13f, 1536));
  const page = await browser.newPage();
  await page.goto(url);
  await page.setInputFiles('#file', input);
  await page.waitForSelector('#error:not([hidden])');
  assert.match(await page.textContent('#error'), /^seven\.wav: channel mask 0x13F \(FL FR FC LFE BL BR BC\) names 7 speakers for 6 channels$/);
  await page.close();
});
