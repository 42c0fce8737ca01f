// SPDX-License-Identifier: BSD-2-Clause
// The page: reads the chosen file, shows its layout, and has the worker
// encode it. A 16-bit PCM WAV file at an AC-3 sample rate reaches the
// encoder sample for sample, reordered as ac3enc does; any other file is
// decoded by the browser (and resampled to 48000 Hz where its rate is not
// one AC-3 has), a 16-bit FLAC file back to its own samples.
import { defaultBitRate } from '../src/index.js';
import { channelMap, encoderSamples, parseWav } from './wav.js';

const RATES = [48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000];
const FULL_RATE_KBPS = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640];
const $ = (id) => document.getElementById(id);

function bitRates(rate) {
  const divisor = rate >= 32000 ? 1 : rate >= 16000 ? 2 : 4;
  return FULL_RATE_KBPS.map((k) => Math.floor(k / divisor));
}

function fail(message) {
  $('error').textContent = message;
  $('error').hidden = false;
}

// Samples in A/52 order from a WAV file that needs no conversion, or null.
function fromWav(buffer) {
  let wav;
  try {
    wav = parseWav(buffer);
  } catch {
    return null;
  }
  if (!wav.pcm || wav.float || wav.bits !== 16 || !RATES.includes(wav.rate)) return null;
  const map = channelMap(wav.channels, wav.mask);
  return {
    rate: wav.rate, channels: wav.channels, map, samples: encoderSamples(wav, map),
    input: `WAV, 16-bit PCM, ${wav.rate} Hz, ${wav.channels} channels`,
  };
}

// The sample rate in a FLAC file's STREAMINFO, or null.
function flacRate(b) {
  if (b.length < 22 || String.fromCharCode(...b.subarray(0, 4)) !== 'fLaC') return null;
  return (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
}

// Decoders give a 16-bit sample s as s / 32768, some as s / 32767 above
// zero (Chromium's FLAC decoder). The scale of each sign that turns the
// file's larger values (above 1/4, where the two differ by more than 1/4)
// back into whole numbers brings back the file's samples; 32768 otherwise.
function scales(planes) {
  const whole = (positive, scale) => {
    let seen = 0;
    for (const p of planes)
      for (let i = 0; i < p.length && seen < 4096; i++) {
        const x = p[i];
        if (positive ? x <= 0.25 : x >= -0.25) continue;
        seen++;
        if (Math.abs(x * scale - Math.round(x * scale)) > 0.05) return false;
      }
    return seen > 0;
  };
  const pick = (positive) => (!whole(positive, 32768) && whole(positive, 32767) ? 32767 : 32768);
  return { up: pick(true), down: pick(false) };
}

async function fromDecoder(buffer) {
  const own = flacRate(new Uint8Array(buffer));
  const rate = RATES.includes(own) ? own : 48000;
  const audio = await new OfflineAudioContext(1, 1, rate).decodeAudioData(buffer.slice(0));
  const ch = audio.numberOfChannels;
  const map = channelMap(ch, null);
  const planes = map.source.map((c) => audio.getChannelData(c));
  const { up, down } = scales(planes);
  const samples = new Int16Array(audio.length * ch);
  for (let f = 0, o = 0; f < audio.length; f++)
    for (let i = 0; i < ch; i++, o++) {
      const x = planes[i][f];
      samples[o] = Math.max(-32768, Math.min(32767, Math.round(x * (x > 0 ? up : down))));
    }
  const resampled = own && own !== rate ? `, resampled from ${own} Hz` : '';
  return { rate, channels: ch, map, samples, input: `decoded by the browser, ${rate} Hz${resampled}, ${ch} channels` };
}

let current = null;

async function choose(file) {
  $('error').hidden = true;
  $('work').hidden = true;
  $('info').hidden = true;
  try {
    const buffer = await file.arrayBuffer();
    current = fromWav(buffer) ?? (await fromDecoder(buffer));
    current.name = file.name.replace(/\.[^.]*$/, '') + '.ac3';
    const seconds = current.samples.length / current.channels / current.rate;
    $('name').textContent = `${file.name} (${seconds.toFixed(1)} s)`;
    $('input').textContent = current.input;
    $('layout').textContent = `${current.map.name}: ${current.map.order} (from ${current.map.input})`;
    const select = $('bitrate');
    const standard = await defaultBitRate(current.rate, current.channels);
    select.replaceChildren(...bitRates(current.rate).map((k) => new Option(k, k, k === standard, k === standard)));
    $('info').hidden = false;
  } catch (e) {
    fail(`${file.name}: ${e.message}`);
  }
}

let worker = null;

function encode() {
  if (!current) return;
  const { samples, rate, channels, name } = current;
  $('error').hidden = true;
  $('work').hidden = false;
  $('download').hidden = true;
  $('encode').disabled = true;
  $('progress').value = 0;
  worker ??= new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  const speed = (done, ms) => {
    const seconds = done / channels / rate;
    return `${seconds.toFixed(1)} s of audio in ${(ms / 1000).toFixed(2)} s: ${(seconds / (ms / 1000)).toFixed(0)}x real time`;
  };
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      $('progress').value = data.done / data.total;
      $('speed').textContent = speed(data.done, data.ms);
      return;
    }
    $('encode').disabled = false;
    if (data.type === 'error') return fail(data.message);
    $('progress').value = 1;
    const silenced = data.silenced ? `; ${data.silenced} did not fit and were replaced by silence` : '';
    $('speed').textContent = `${speed(data.total, data.ms)}; ${data.frames} frames${silenced}`;
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(data.blob);
    link.download = name;
    link.textContent = `Download ${name} (${(data.blob.size / 1024).toFixed(0)} KiB)`;
    link.hidden = false;
  };
  // A copy goes to the worker, so that the file can be encoded again.
  const copy = samples.slice();
  worker.postMessage({ samples: copy, sampleRate: rate, bitRate: Number($("bitrate").value), channels }, [copy.buffer]);
}

$('file').addEventListener('change', (e) => e.target.files[0] && choose(e.target.files[0]));
$('encode').addEventListener('click', encode);
const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) choose(e.dataTransfer.files[0]);
});
