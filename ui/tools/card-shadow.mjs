// Writes the nine-slice images of the card shadow (app.css `--shadow`: 0 4px 24px, corners of
// `--mrv-radius-lg`) that the search result cards draw with border-image instead of
// box-shadow. The engine paints a blurred box-shadow through a blurred layer as large as the
// area being repainted, at every repaint inside the card; a border image is a few copies.
//
//   node tools/card-shadow.mjs        (from ui/; rewrites screens/shell/card-shadow-*.png)
//
// The image holds a square card of BOX pixels with MARGIN pixels of shadow around it: the
// shadow of the card moved down by OFFSET_Y, blurred with a Gaussian of standard deviation
// BLUR / 2 (as CSS defines a shadow's blur), and cut out where the card itself lies, as
// box-shadow is. SLICE pixels from each edge (MARGIN outside the card, INSIDE within it) hold
// the corners whole; the one pixel between them is the same along each edge and stretches.
import { writeFileSync } from 'node:fs';
import { crc32, deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SHADOW = { offsetY: 4, blur: 24, radius: 16 };
export const MARGIN = 44; // beyond 3 standard deviations and the offset: nothing is left there
export const INSIDE = 60; // the corner radius and 3 standard deviations and the offset
export const SLICE = MARGIN + INSIDE;
const BOX = 2 * INSIDE + 1;
const SIZE = BOX + 2 * MARGIN;
const SAMPLES = 8; // per pixel and axis, for the coverage of the rounded card

/** Coverage (0..1) of pixel (x, y) by the rounded square at `top` (both axes start at MARGIN). */
function coverage(x, y, top) {
  const r = SHADOW.radius;
  let inside = 0;
  for (let sy = 0; sy < SAMPLES; sy += 1) {
    for (let sx = 0; sx < SAMPLES; sx += 1) {
      const px = x + (sx + 0.5) / SAMPLES - MARGIN;
      const py = y + (sy + 0.5) / SAMPLES - top;
      if (px < 0 || py < 0 || px > BOX || py > BOX) continue;
      const cx = Math.min(Math.max(px, r), BOX - r);
      const cy = Math.min(Math.max(py, r), BOX - r);
      if ((px - cx) ** 2 + (py - cy) ** 2 <= r * r) inside += 1;
    }
  }
  return inside / (SAMPLES * SAMPLES);
}

/** One axis of a separable Gaussian blur of a SIZE x SIZE grid. */
function blurAxis(grid, sigma, horizontal) {
  const reach = Math.ceil(3 * sigma);
  const kernel = [];
  let total = 0;
  for (let k = -reach; k <= reach; k += 1) {
    const w = Math.exp(-(k * k) / (2 * sigma * sigma));
    kernel.push(w);
    total += w;
  }
  const out = new Float64Array(grid.length);
  for (let y = 0; y < SIZE; y += 1) {
    for (let x = 0; x < SIZE; x += 1) {
      let sum = 0;
      for (let k = -reach; k <= reach; k += 1) {
        const xx = horizontal ? x + k : x;
        const yy = horizontal ? y : y + k;
        if (xx < 0 || yy < 0 || xx >= SIZE || yy >= SIZE) continue;
        sum += grid[yy * SIZE + xx] * kernel[k + reach];
      }
      out[y * SIZE + x] = sum / total;
    }
  }
  return out;
}

/** The shadow's strength per pixel, 0..1, before its colour's own alpha. */
export function shadowMask() {
  const shape = new Float64Array(SIZE * SIZE);
  const card = new Float64Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y += 1) {
    for (let x = 0; x < SIZE; x += 1) {
      shape[y * SIZE + x] = coverage(x, y, MARGIN + SHADOW.offsetY);
      card[y * SIZE + x] = coverage(x, y, MARGIN);
    }
  }
  const sigma = SHADOW.blur / 2;
  const blurred = blurAxis(blurAxis(shape, sigma, true), sigma, false);
  return blurred.map((value, at) => value * (1 - card[at]));
}

function png(mask, [r, g, b, a]) {
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let y = 0; y < SIZE; y += 1) {
    const row = y * (SIZE * 4 + 1);
    raw[row] = 0; // no filter
    for (let x = 0; x < SIZE; x += 1) {
      const at = row + 1 + x * 4;
      raw[at] = r;
      raw[at + 1] = g;
      raw[at + 2] = b;
      raw[at + 3] = Math.round(mask[y * SIZE + x] * a * 255);
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The colours of `--shadow` in light and dark mode.
const COLORS = { light: [16, 20, 28, 0.06], dark: [0, 0, 0, 0.4] };

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const mask = shadowMask();
  const folder = join(dirname(fileURLToPath(import.meta.url)), '..', 'screens', 'shell');
  for (const [mode, color] of Object.entries(COLORS)) {
    const file = join(folder, `card-shadow-${mode}.png`);
    writeFileSync(file, png(mask, color));
    console.log(`wrote ${file}`);
  }
}
