// A small client of Chromium's DevTools protocol over --remote-debugging-pipe (requests
// on fd 3, replies on fd 4, each message JSON ended by a NUL byte): enough to open a
// page, evaluate in it, send it pointer input and watch its console and network.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

class Browser {
  // Starts headless Chromium with a profile of its own; `executable` is Debian's.
  static async launch(executable = '/usr/bin/chromium') {
    if (!fs.existsSync(executable))
      throw new Error(executable + ' is missing: bash scripts/setup.sh installs Debian\'s chromium');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'paneldemo-web-'));
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-extensions', '--mute-audio',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows', '--remote-debugging-pipe',
      '--user-data-dir=' + profile, 'about:blank'];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox'); // Chromium refuses root without it
    const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const b = new Browser(child, profile);
    const page = await b.waitForPage();
    return { browser: b, page };
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    let buffer = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        this.dispatch(message);
      }
    });
    child.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    this.exited = new Promise((resolve) => child.on('exit', resolve));
    child.on('exit', () => {
      for (const { reject } of this.pending.values()) reject(new Error('chromium exited: ' + this.stderr));
      this.pending.clear();
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const p = this.pending.get(message.id);
      if (!p) return;
      this.pending.delete(message.id);
      if (message.error) p.reject(new Error(p.method + ': ' + message.error.message));
      else p.resolve(message.result);
      return;
    }
    for (const l of this.listeners) l(message);
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  async waitForPage() {
    for (let i = 0; i < 100; ++i) {
      const { targetInfos } = await this.send('Target.getTargets');
      const target = targetInfos.find((t) => t.type === 'page');
      if (target) {
        const { sessionId } = await this.send('Target.attachToTarget', { targetId: target.targetId, flatten: true });
        const page = new Page(this, sessionId);
        await page.init();
        return page;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('chromium opened no page');
  }

  async close() {
    try { await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]); } catch (e) { /* gone */ }
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    // Chromium's helpers may still be writing to the profile for a moment.
    for (let i = 0; ; ++i) {
      try {
        fs.rmSync(this.profile, { recursive: true, force: true });
        return;
      } catch (e) {
        if (i >= 20) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
}

class Page {
  constructor(browser, sessionId) {
    this.b = browser;
    this.sessionId = sessionId;
    this.errors = [];    // console errors and exceptions
    this.failed = [];    // requests that failed or were answered with an error
    this.requests = [];  // every URL asked for
    this.loaded = null;
    browser.listeners.push((m) => { if (m.sessionId === sessionId) this.event(m.method, m.params); });
  }

  async init() {
    await Promise.all(['Page.enable', 'Runtime.enable', 'Network.enable', 'Log.enable'].map((m) => this.send(m)));
  }

  send(method, params) { return this.b.send(method, params, this.sessionId); }

  event(method, p) {
    if (method === 'Runtime.consoleAPICalled' && (p.type === 'error' || p.type === 'assert'))
      this.errors.push('console.' + p.type + ': ' + p.args.map((a) => a.value !== undefined ? a.value : a.description).join(' '));
    else if (method === 'Runtime.exceptionThrown')
      this.errors.push('exception: ' + (p.exceptionDetails.exception ? p.exceptionDetails.exception.description : p.exceptionDetails.text));
    else if (method === 'Log.entryAdded' && p.entry.level === 'error')
      this.errors.push('log: ' + p.entry.text + (p.entry.url ? ' (' + p.entry.url + ')' : ''));
    else if (method === 'Network.requestWillBeSent')
      this.requests.push(p.request.url);
    else if (method === 'Network.loadingFailed')
      this.failed.push(p.errorText + ' ' + p.requestId);
    else if (method === 'Network.responseReceived' && p.response.status >= 400)
      this.failed.push(p.response.status + ' ' + p.response.url);
    else if (method === 'Page.loadEventFired' && this.onLoad)
      this.onLoad();
  }

  async goto(url) {
    const loaded = new Promise((resolve) => { this.onLoad = resolve; });
    await this.send('Page.navigate', { url });
    await loaded;
    this.onLoad = null;
  }

  // The value of `expression` (awaited when it is a promise), or a thrown Error.
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails)
      throw new Error('in the page: ' + (r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text));
    return r.result.value;
  }

  // Waits until `expression` is true in the page; fails after `ms` of wall time.
  async waitFor(expression, ms, what) {
    const until = Date.now() + ms;
    for (;;) {
      if (await this.eval('!!(' + expression + ')')) return;
      if (Date.now() > until) throw new Error('timed out waiting for ' + (what || expression));
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  mouse(type, x, y) {
    return this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1, pointerType: 'mouse' });
  }

  // A finger on the touch screen: touchStart, touchMove or touchEnd at (x, y).
  touch(type, x, y) {
    return this.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  }

  key(key, code) {
    return this.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key.length === 1 ? key : undefined })
      .then(() => this.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code }));
  }

  viewport(width, height, scale = 1, mobile = false) {
    return this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile });
  }
}

module.exports = { Browser, Page };
