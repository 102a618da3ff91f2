// The simulated board's page as a person uses it, in headless Chromium: it loads cleanly,
// shows the firmware's screens at the command line's virtual times and with its pixels,
// takes the pointer as the stylus through the calibration to the drawing page, and
// answers its controls, its address options and a phone-sized viewport.
// usage: node check_page.js SITE_DIR SIM_F103 SIM_F407 SCRATCH_DIR
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { Browser } = require('./cdp');
const { readPng } = require('./png');
const { serve } = require('./site_server');

const [siteDir, simF103, simF407, scratch] = process.argv.slice(2);
if (!scratch) {
  console.error('usage: node check_page.js SITE_DIR SIM_F103 SIM_F407 SCRATCH_DIR');
  process.exit(2);
}
// Without the page a ctest run by hand skips this test (status 77); scripts/test.sh builds
// the page and sets PANELDEMO_WEB_REQUIRED, so that CI can never skip it.
for (const f of ['index.html', 'paneldemo-f103.js', 'paneldemo-f103.wasm', 'paneldemo-f407.wasm'])
  if (!fs.existsSync(path.join(siteDir, f))) {
    const required = process.env.PANELDEMO_WEB_REQUIRED === '1';
    console.error((required ? 'FAIL: ' : 'SKIP: ') + path.join(siteDir, f) +
                  ' is missing: build the page with bash scripts/web.sh');
    process.exit(required ? 1 : 77);
  }

// The command line's run of the same set-up: its pictures and their virtual times.
function cliRun(sim, name, args) {
  const out = path.join(scratch, name);
  execFileSync(sim, ['--out', out, ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
  const summary = JSON.parse(fs.readFileSync(path.join(out, 'summary.json'), 'utf8'));
  return summary.pictures.map((p) => ({ ...p, rgb: () => readPng(path.join(out, p.file)).rgb }));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const $click = (id) => `document.getElementById('${id}').click()`;

// RGB of a picture of the strip, or of the canvas as it is now.
async function pageRgb(page, expression) {
  const b64 = await page.eval(`(() => {
    const d = (${expression}).data, rgb = new Uint8Array(d.length / 4 * 3);
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3) { rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2]; }
    let s = ''; for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return btoa(s);
  })()`);
  return Buffer.from(b64, 'base64');
}
const canvasImage = "document.getElementById('glass').getContext('2d').getImageData(0, 0, 480, 800)";
const stripImage = (i) => `paneldemo.pictureImage(${i})`;

function samePixels(got, want, what) {
  if (got.length !== want.length) throw new Error(what + ': ' + got.length + ' bytes, the CLI\'s picture has ' + want.length);
  if (got.equals(want)) return;
  let first = 0;
  while (got[first] === want[first]) ++first;
  const px = Math.floor(first / 3);
  throw new Error(what + ': differs from the CLI\'s picture first at glass pixel (' + (px % 480) + ', ' + Math.floor(px / 480) + ')');
}

async function open(page, site, query) {
  await page.goto(site.url + query);
  await page.waitFor('window.paneldemo && paneldemo.ready', 10000, 'the board to power on');
}

// The centre of the red calibration cross on the canvas: the row and the column with the
// most red pixels.
async function crossCentre(page) {
  return page.eval(`(() => {
    const d = ${canvasImage}.data, rows = new Array(800).fill(0), cols = new Array(480).fill(0);
    for (let y = 0; y < 800; ++y) for (let x = 0; x < 480; ++x) {
      const i = (y * 480 + x) * 4;
      if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] < 60) { ++rows[y]; ++cols[x]; }
    }
    const best = (a) => a.indexOf(Math.max(...a));
    return { x: best(cols), y: best(rows), count: Math.max(...rows) };
  })()`);
}

// The client coordinates of a glass pixel.
async function clientPoint(page, x, y) {
  const r = await page.eval("(() => { const r = document.getElementById('glass').getBoundingClientRect(); return { l: r.left, t: r.top, w: r.width, h: r.height }; })()");
  return { x: r.l + (x + 0.5) * r.w / 480, y: r.t + (y + 0.5) * r.h / 800 };
}

// Steps the paused board until `done` (an expression in the page, or a function here).
async function stepUntil(page, done, steps, what) {
  if (typeof done !== 'function') {
    const ok = await page.eval(`(() => { const step = document.getElementById('step');
      for (let i = 0; i < ${steps}; ++i) { if (${done}) return true; step.click(); } return !!(${done}); })()`);
    if (ok) return;
  } else {
    for (let i = 0; i < steps; ++i) {
      if (await done()) return;
      await page.eval($click('step'));
    }
  }
  throw new Error('after ' + steps + ' steps still no ' + what);
}

const cases = [
  ['loads with no console errors or failed requests, nothing from elsewhere', async (page, site) => {
    await open(page, site, '?board=f103&speed=max&user=1');
    await page.waitFor('paneldemo.nowMs > 3000', 20000, '3 s of virtual time');
    if (page.errors.length) throw new Error('console: ' + page.errors.join(' | '));
    if (page.failed.length) throw new Error('failed requests: ' + page.failed.join(' | '));
    const elsewhere = page.requests.filter((u) => !u.startsWith(site.url) && !u.startsWith('data:'));
    if (elsewhere.length) throw new Error('requests elsewhere: ' + elsewhere.join(' '));
  }],

  ['the title screen on the canvas has the CLI\'s pixels', async (page, site, cli) => {
    // Paused from the start and stepped, so that a busy host cannot run past the screen.
    await open(page, site, '?board=f103&speed=1&user=1&paused=1');
    await stepUntil(page, 'paneldemo.nowMs >= 600', 100, '0.6 s of virtual time');
    const ms = await page.eval('paneldemo.nowMs');
    samePixels(await pageRgb(page, canvasImage), cli.f103[0].rgb(), 'the canvas at ' + ms.toFixed(1) + ' ms');
  }],

  ['the same screens at the same virtual times as the CLI; two of them pixel for pixel', async (page, site, cli) => {
    await open(page, site, '?board=f103&speed=max&user=1');
    const want = cli.f103.filter((p) => p.reason !== 'end');
    // Up to just after the CLI's reset, before the next cycle's first picture.
    const endMs = Math.round(want[want.length - 1].time_s * 1000) + 100;
    await page.waitFor(`paneldemo.nowMs > ${endMs + 100}`, 30000, `${endMs + 100} ms of virtual time`);
    await page.eval($click('pause'));
    const got = (await page.eval('paneldemo.pictures()')).filter((p) => p.ms < endMs);
    const line = (p) => p.reason + ' ' + (p.ms !== undefined ? p.ms / 1000 : p.time_s).toFixed(6);
    const a = got.map(line).join(', '), b = want.map(line).join(', ');
    if (a !== b) throw new Error('the page\'s pictures\n  ' + a + '\nthe CLI\'s\n  ' + b);
    const reset = got.findIndex((p) => p.reason === 'reset');
    if (reset < 0 || got[reset].screen !== 'drawing-page') throw new Error('no picture of the drawing page at the reset');
    samePixels(await pageRgb(page, stripImage(reset)), want[reset].rgb(), 'the drawing page at the reset');
    // Shown large from the strip, the canvas holds the picture's pixels.
    await page.eval("document.querySelectorAll('#strip button')[1].click()");
    samePixels(await pageRgb(page, canvasImage), want[1].rgb(), 'the canvas showing the second picture');
  }],

  ['the pointer calibrates; a press held into the drawing page draws there', async (page, site) => {
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await open(page, site, '?board=f103&user=0&paused=1');
    await stepUntil(page, "paneldemo.screen === 'cross'", 5000, 'first calibration cross');
    let last = { x: -1, y: -1 };
    for (let n = 1; n <= 4; ++n) {
      // The next cross: somewhere else, the glass still for a step, as a person would look.
      let c = null;
      await stepUntil(page, async () => {
        if ((await page.eval('paneldemo.screen')) !== 'cross') return false;
        c = await crossCentre(page);
        return c.count >= 20 && (c.x !== last.x || c.y !== last.y);
      }, 300, 'cross ' + n);
      await page.eval($click('step'));
      last = c;
      const p = await clientPoint(page, c.x, c.y);
      // The mouse for the first three, a finger on a touch screen for the last.
      if (n < 4) await page.mouse('mousePressed', p.x, p.y);
      else await page.touch('touchStart', p.x, p.y);
      for (let i = 0; i < 10; ++i) await page.eval($click('step'));
      if (n < 4) await page.mouse('mouseReleased', p.x, p.y);
      else await page.touch('touchEnd', p.x, p.y);
    }
    await stepUntil(page, "paneldemo.screen === 'text-ok'", 400, '"Touch Screen Adjust OK!"');
    // The stylus down before the drawing page comes, held until the firmware resets.
    const held = await clientPoint(page, 240, 420);
    await page.mouse('mousePressed', held.x, held.y);
    await stepUntil(page, 'paneldemo.cycle === 2', 600, 'reset after the drawing page');
    await page.mouse('mouseReleased', held.x, held.y);
    const pictures = await page.eval('paneldemo.pictures()');
    const i = pictures.findIndex((p) => p.reason === 'reset' && p.screen === 'drawing-page');
    if (i < 0) throw new Error('the strip has no picture of the drawing page: ' + pictures.map((p) => p.screen).join(', '));
    const dots = await page.eval(`(() => { const d = ${stripImage(i)}.data; let n = 0;
      for (let y = 410; y <= 430; ++y) for (let x = 230; x <= 250; ++x) { const k = (y * 480 + x) * 4; if (d[k] + d[k + 1] + d[k + 2] < 600) ++n; }
      return n; })()`);
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: false });
    if (dots === 0) throw new Error('no dots drawn where the stylus was held');
  }],

  ['pause stops virtual time, step advances it by one slice, Space resumes', async (page, site) => {
    await open(page, site, '?board=f103&speed=1&user=1');
    await page.waitFor('paneldemo.nowMs > 300', 10000, '0.3 s of virtual time');
    await page.eval($click('pause'));
    const t1 = await page.eval('paneldemo.nowMs');
    await sleep(300);
    const t2 = await page.eval('paneldemo.nowMs');
    if (t2 !== t1) throw new Error('virtual time went on while paused: ' + t1 + ' -> ' + t2);
    await page.eval($click('step'));
    const t3 = await page.eval('paneldemo.nowMs');
    if (Math.abs(t3 - t2 - 10) > 1e-6) throw new Error('a step advanced ' + (t3 - t2) + ' ms, not 10');
    if (!/[?&]paused=1/.test(await page.eval('location.search'))) throw new Error('the address does not say paused');
    await page.key(' ', 'Space');
    await page.waitFor('paneldemo.nowMs > ' + (t3 + 50), 5000, 'time to go on after Space');
  }],

  ['reset (R) starts the cycle again, the glass black until the backlight is back', async (page, site, cli) => {
    await open(page, site, '?board=f103&speed=max&user=1&paused=1');
    await stepUntil(page, 'paneldemo.nowMs >= 4000', 500, '4 s of virtual time');
    await page.key('r', 'KeyR'); // paused: the button acts at the next millisecond
    if ((await page.eval('paneldemo.cycle')) !== 2) throw new Error('R did not start a second cycle');
    // The panel still holds the last screen, but the microcontroller's reset let the
    // backlight's pin float low.
    const dark = await pageRgb(page, canvasImage);
    if ((await page.eval('paneldemo.screen')) !== 'dark' || dark.some((v) => v !== 0))
      throw new Error('the glass is not black after the reset');
    await page.key(' ', 'Space');
    // The glass goes dark at the firmware's start, then shows its first screen again.
    const first = "(p) => p.cycle === 2 && p.reason === 'settled' && p.screen !== 'dark'";
    await page.waitFor(`paneldemo.pictures().some(${first})`, 10000, 'the first screen of the second cycle');
    const pictures = await page.eval('paneldemo.pictures()');
    const reset = pictures.find((p) => p.reason === 'reset');
    if (!reset || Math.abs(reset.ms - 4001) > 1e-6) throw new Error('no reset picture at 4.001 s: ' + (reset && reset.ms));
    samePixels(await pageRgb(page, stripImage(pictures.findIndex(eval(first)))), cli.f103[0].rgb(), 'the first screen after the reset');
  }],

  ['a link with ?board=f407 opens that board; switching to f103 restarts on it', async (page, site, cli) => {
    await open(page, site, '?board=f407&speed=max&user=1');
    if ((await page.eval('paneldemo.board + document.getElementById("board").value')) !== 'f407f407')
      throw new Error('the page opened ' + (await page.eval('paneldemo.board')));
    await page.waitFor("paneldemo.pictures().length > 0", 10000, 'the f407\'s first picture');
    samePixels(await pageRgb(page, stripImage(0)), cli.f407[0].rgb(), 'the f407\'s first screen');
    await page.waitFor('paneldemo.nowMs > 3000', 20000, '3 s of virtual time');
    await page.eval("(() => { const s = document.getElementById('board'); s.value = 'f103'; s.dispatchEvent(new Event('change')); })()");
    await page.waitFor("paneldemo.ready && paneldemo.board === 'f103'", 10000, 'the f103');
    if (!/[?&]board=f103/.test(await page.eval('location.search'))) throw new Error('the address still names another board');
    await page.waitFor('paneldemo.pictures().length > 0', 10000, 'the f103\'s first picture');
    const p0 = (await page.eval('paneldemo.pictures()'))[0];
    if (p0.index !== 1 || p0.cycle !== 1 || Math.abs(p0.ms - cli.f103[0].time_s * 1000) > 1e-6)
      throw new Error('the f103 did not start from power-on: its first picture is ' + JSON.stringify(p0));
    samePixels(await pageRgb(page, stripImage(0)), cli.f103[0].rgb(), 'the f103\'s first screen');
    await open(page, site, '?board=f103&speed=10&user=0');
    const shown = await page.eval("paneldemo.board + ' ' + document.getElementById('speed-10').getAttribute('aria-pressed') + ' ' + document.getElementById('user').checked");
    if (shown !== 'f103 true false') throw new Error('?board=f103&speed=10&user=0 shows ' + shown);
  }],

  ['a 390 x 844 viewport shows the whole glass', async (page, site) => {
    await page.viewport(390, 844, 3, true);
    await open(page, site, '?board=f103');
    const r = await page.eval("(() => { const r = document.getElementById('glass').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })()");
    const [l, t, rt, b] = r;
    if (l < 0 || t < 0 || rt > 390 || b > 844 || rt - l < 200) throw new Error('the glass is at ' + r.map((v) => v.toFixed(1)).join(', '));
    if (Math.abs((b - t) / (rt - l) - 800 / 480) > 0.01) throw new Error('the glass is not at its aspect');
    await page.viewport(1280, 800, 1, false);
  }],
];

(async () => {
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  const cli = {
    f103: cliRun(simF103, 'cli-f103', ['--cycles', '2', '--ms', '37000']),
    f407: cliRun(simF407, 'cli-f407', ['--ms', '1000']),
  };
  const site = await serve(path.resolve(siteDir));
  const { browser, page } = await Browser.launch();
  await page.viewport(1280, 800, 1, false);
  let failures = 0;
  try {
    for (const [name, run] of cases) {
      page.errors.length = 0;
      page.failed.length = 0;
      const started = Date.now();
      try {
        await run(page, site, cli);
        if (page.errors.length) throw new Error('console: ' + page.errors.join(' | '));
        console.log('ok   ' + name + ' (' + (Date.now() - started) + ' ms)');
      } catch (e) {
        ++failures;
        console.log('FAIL ' + name + ': ' + e.message);
      }
    }
  } finally {
    await browser.close();
    await site.close();
  }
  console.log(failures ? failures + ' of ' + cases.length + ' failed' : 'all ' + cases.length + ' passed');
  process.exit(failures ? 1 : 0);
})().catch((e) => {
  console.error('FAIL: ' + (e.stack || e));
  process.exit(1);
});
