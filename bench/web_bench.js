// Speed and weight of the web page, in headless Chromium on this machine: virtual seconds
// per wall second at 1x (and the share of the wall clock the board took for them) and at
// "max", against the native program's run of the same virtual time measured in the same
// run; the site's size compressed with gzip; the first frame of the glass after the
// page's load event.
// usage: node bench/web_bench.js SITE_DIR SIM_F103
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { Browser } = require('../tests/web/cdp');
const { serve } = require('../tests/web/site_server');

const [siteDir, simF103] = process.argv.slice(2);
if (!simF103) {
  console.error('usage: node bench/web_bench.js SITE_DIR SIM_F103');
  process.exit(2);
}
const WALL_MS = 4000; // of each speed's measurement

function siteWeight() {
  let raw = 0, gz = 0;
  for (const f of fs.readdirSync(siteDir)) {
    const bytes = fs.readFileSync(path.join(siteDir, f));
    raw += bytes.length;
    gz += zlib.gzipSync(bytes, { level: 9 }).length; // each file as a server would send it
  }
  return { raw, gz };
}

// The native program's virtual seconds per wall second over `ms` of virtual time.
function nativeRate(ms) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'paneldemo-bench-'));
  try {
    const t0 = process.hrtime.bigint();
    execFileSync(simF103, ['--cycles', '1000', '--ms', String(ms), '--out', out, '--encoders', '0'], { stdio: 'ignore' });
    return ms / (Number(process.hrtime.bigint() - t0) / 1e6);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

async function measure(page, site, speed) {
  await page.goto(site.url + '?board=f103&user=1&speed=' + speed);
  await page.waitFor('window.paneldemo && paneldemo.ready && paneldemo.firstFrameMs !== null', 10000, 'the first frame');
  const first = await page.eval('paneldemo.firstFrameMs - paneldemo.loadedMs');
  await new Promise((r) => setTimeout(r, 300)); // past the start
  // Both times as of the same animation frame, after the board ran for it.
  const at = () => page.eval('[paneldemo.lastFrame.wall, paneldemo.lastFrame.virtual, paneldemo.busyMs]');
  const [w0, v0, b0] = await at();
  await new Promise((r) => setTimeout(r, WALL_MS));
  const [w1, v1, b1] = await at();
  return { first, rate: (v1 - v0) / (w1 - w0), busy: (b1 - b0) / (w1 - w0), virtualMs: v1 - v0 };
}

(async () => {
  const site = await serve(path.resolve(siteDir));
  const { browser, page } = await Browser.launch();
  await page.viewport(1280, 800, 1, false);
  try {
    const one = await measure(page, site, '1');
    const max = await measure(page, site, 'max');
    const native = nativeRate(Math.round(max.virtualMs));
    const weight = siteWeight();
    const row = (name, value, goal) => console.log(name.padEnd(34) + String(value).padEnd(14) + goal);
    row('measure', 'value', 'goal');
    row('1x: virtual s / wall s', one.rate.toFixed(3), '>= 1 (to the 1 ms tick)');
    row('1x: wall time the board took', (100 * one.busy).toFixed(1) + ' %', 'time to spare');
    row('max: virtual s / wall s', max.rate.toFixed(1), '>= 20');
    row('native program: virtual s / s', native.toFixed(1), '(reference, same run)');
    row('max over native', (max.rate / native).toFixed(3), '');
    row('site, gzip -9 per file', (weight.gz / 1e6).toFixed(3) + ' MB', '<= 3 MB (raw ' + (weight.raw / 1e6).toFixed(3) + ' MB)');
    row('first frame after the load event', Math.max(one.first, max.first).toFixed(0) + ' ms', '<= 1000 ms');
    if (page.errors.length) throw new Error('console: ' + page.errors.join(' | '));
  } finally {
    await browser.close();
    await site.close();
  }
})().catch((e) => {
  console.error('web_bench: ' + (e.stack || e));
  process.exit(1);
});
