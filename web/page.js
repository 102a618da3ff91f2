// The page around the board: the glass on its canvas, the pointer as the stylus, the
// controls and keys, the console, the status and the strip of the cycle's screens. Each
// animation frame runs the board for a slice of virtual time paced to the wall clock at
// the chosen speed, then shows what changed.
'use strict';

(function () {
  const STEP_MS = 10;          // virtual time of a single step
  const FRAME_BUDGET_MS = 12;  // wall time the board may take of a frame
  const BEHIND_MS = 200;       // further behind the wall clock, pacing starts again from now
  const STRIP_CYCLES = 2;      // the cycle under way and the one before
  const CONSOLE_KEEP = 20000;  // characters of the console kept on the page

  const $ = (id) => document.getElementById(id);
  const canvas = $('glass');
  const ctx = canvas.getContext('2d');
  const scratch = Object.assign(document.createElement('canvas'), { width: 480, height: 800 }).getContext('2d');

  const params = new URLSearchParams(location.search);
  const state = {
    boardName: SimBoard.BOARDS.includes(params.get('board')) ? params.get('board') : 'f103',
    speed: ['1', '10', 'max'].includes(params.get('speed')) ? params.get('speed') : '1',
    user: params.get('user') !== '0',
    seed: /^\d+$/.test(params.get('seed') || '') ? Number(params.get('seed')) : 1,
    paused: params.get('paused') === '1',
    board: null,
    loading: null,
    viewing: null,       // the picture shown large instead of the live glass
    pictures: [],        // of the cycles on the strip
    wallOrigin: 0, virtualOrigin: 0,
    rate: { wall: 0, virtual: 0, value: null },
    penDown: false,
    lastText: 0,
    errors: [],
  };

  // What the tests (and a curious person at the console) can read.
  const api = {
    ready: false,
    get board() { return state.board ? state.board.name : null; },
    get nowMs() { return state.board ? state.board.nowMs : 0; },
    get screen() { return state.board ? state.board.screen : ''; },
    get cycle() { return state.board ? state.board.cycle : 0; },
    get paused() { return state.paused; },
    get speedReached() { return state.rate.value; },
    get consoleText() { return $('console').textContent; },
    pictures: () => state.pictures.map(({ image, ...rest }) => rest),
    pictureImage: (i) => state.pictures[i].image,
    busyMs: 0,           // wall time the board has run for, all frames together
    lastFrame: null,     // the last animation frame's time and the virtual time it ran to
    firstFrameMs: null,
    loadedMs: null,
    stepMs: STEP_MS,
    errors: state.errors,
  };
  window.paneldemo = api;

  // ---- the board ----------------------------------------------------------------

  async function openBoard(name) {
    const opening = SimBoard.open(name, { seed: state.seed, user: state.user });
    state.loading = opening;
    const board = await opening;
    if (state.loading !== opening) return; // another board was asked for meanwhile
    state.board = board;
    state.loading = null;
    state.boardName = name;
    state.pictures = [];
    state.viewing = null;
    $('strip').textContent = '';
    $('console').textContent = '';
    restartPacing();
    showGlass(true);
    syncControls();
    api.ready = true;
  }

  function restartPacing() {
    state.wallOrigin = performance.now();
    state.virtualOrigin = state.board ? state.board.nowMs : 0;
    state.rate = { wall: state.wallOrigin, virtual: state.virtualOrigin, value: null };
  }

  function frame(now) {
    try {
      advance(now);
    } catch (e) { // the board's run failed: say so, and show what it left
      state.paused = true;
      syncControls();
      fail(e);
    }
    if (state.board) show(now);
    requestAnimationFrame(frame);
  }

  function advance(now) {
    const board = state.board;
    const began = performance.now();
    if (board && !state.paused && !board.halted) {
      if (state.speed === 'max') {
        board.run(1e9, FRAME_BUDGET_MS);
      } else {
        const speed = Number(state.speed);
        let target = state.virtualOrigin + (now - state.wallOrigin) * speed;
        if (target - board.nowMs > BEHIND_MS * speed) { // the tab slept, or the host is slow
          restartPacing();
          target = board.nowMs + 16 * speed;
        }
        if (target > board.nowMs) board.run(target - board.nowMs, FRAME_BUDGET_MS);
      }
    }
    api.busyMs += performance.now() - began;
    if (board) api.lastFrame = { wall: now, virtual: board.nowMs };
  }

  function show(now) {
    showGlass(false);
    takePictures();
    showConsole();
    showStatus(now);
  }

  // ---- what the page shows --------------------------------------------------------

  function showGlass(force) {
    if (state.viewing) return;
    const image = state.board.glass(force);
    if (!image) return;
    ctx.putImageData(image, 0, 0);
    if (api.firstFrameMs === null) api.firstFrameMs = performance.now();
  }

  function takePictures() {
    for (const p of state.board.newPictures()) {
      state.pictures.push(p);
      const oldest = p.cycle - STRIP_CYCLES + 1;
      while (state.pictures.length && state.pictures[0].cycle < oldest) state.pictures.shift();
      addThumbnail(p, oldest);
    }
  }

  function addThumbnail(p, oldest) {
    const strip = $('strip');
    for (const li of Array.from(strip.children))
      if (Number(li.dataset.cycle) < oldest) li.remove();
    const last = strip.lastElementChild;
    if (last && Number(last.dataset.cycle) !== p.cycle) {
      const mark = document.createElement('li');
      mark.className = 'cycle-mark';
      mark.dataset.cycle = p.cycle;
      mark.title = 'cycle ' + p.cycle;
      strip.appendChild(mark);
    }
    const li = document.createElement('li');
    li.dataset.cycle = p.cycle;
    const button = document.createElement('button');
    const thumb = document.createElement('canvas');
    thumb.width = 60;
    thumb.height = 100;
    scratch.putImageData(p.image, 0, 0);
    const t = thumb.getContext('2d');
    t.imageSmoothingQuality = 'high';
    t.drawImage(scratch.canvas, 0, 0, 60, 100);
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = (p.ms / 1000).toFixed(3) + ' s';
    button.title = 'picture ' + p.index + ', cycle ' + p.cycle + ', ' + p.reason + ', ' + p.screen;
    button.append(thumb, label);
    button.addEventListener('click', () => view(p, button));
    li.appendChild(button);
    strip.appendChild(li);
    strip.scrollLeft = strip.scrollWidth;
  }

  function view(p, button) {
    for (const b of document.querySelectorAll('.strip button.shown')) b.classList.remove('shown');
    if (!p || state.viewing === p) return live();
    state.viewing = p;
    button.classList.add('shown');
    ctx.putImageData(p.image, 0, 0);
    $('viewing-text').textContent = 'picture ' + p.index + ' at ' + (p.ms / 1000).toFixed(3) + ' s (' + p.reason + ')';
    $('viewing').hidden = false;
  }

  function live() {
    state.viewing = null;
    for (const b of document.querySelectorAll('.strip button.shown')) b.classList.remove('shown');
    $('viewing').hidden = true;
    if (state.board) showGlass(true);
  }

  function showConsole() {
    const text = state.board.newConsole();
    if (!text) return;
    const pre = $('console');
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    let all = pre.textContent + text;
    if (all.length > CONSOLE_KEEP) all = all.slice(all.length - CONSOLE_KEEP);
    pre.textContent = all;
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }

  function showStatus(now) {
    const b = state.board;
    if (now - state.rate.wall >= 1000) {
      state.rate.value = state.paused ? 0 : (b.nowMs - state.rate.virtual) / (now - state.rate.wall);
      state.rate.wall = now;
      state.rate.virtual = b.nowMs;
    }
    if (now - state.lastText < 100) return;
    state.lastText = now;
    $('screen').textContent = state.errors.length ? 'failed: see the console' : b.halted ? 'halted' : b.screen;
    $('time').textContent = (b.nowMs / 1000).toFixed(3) + ' s';
    $('reached').textContent = state.paused ? 'paused'
      : state.rate.value === null ? '-' : state.rate.value.toFixed(state.rate.value < 10 ? 2 : 1) + '×';
    $('cycle').textContent = b.cycle;
  }

  // ---- controls ---------------------------------------------------------------

  function syncControls() {
    $('board').value = state.boardName;
    for (const b of document.querySelectorAll('[data-speed]'))
      b.setAttribute('aria-pressed', String(b.dataset.speed === state.speed));
    $('pause').textContent = state.paused ? 'Run' : 'Pause';
    $('pause').setAttribute('aria-pressed', String(state.paused));
    $('step').disabled = !state.paused;
    $('user').checked = state.user;
    const q = new URLSearchParams({ board: state.boardName, speed: state.speed, user: state.user ? '1' : '0' });
    if (state.seed !== 1) q.set('seed', state.seed);
    if (state.paused) q.set('paused', '1');
    history.replaceState(null, '', '?' + q.toString());
  }

  function setPaused(paused) {
    state.paused = paused;
    state.lastText = 0;
    restartPacing();
    syncControls();
  }

  function step() {
    if (!state.board || !state.paused) return;
    state.board.run(STEP_MS, 1e9);
    state.lastText = 0;
    show(performance.now());
  }

  function reset() {
    if (!state.board) return;
    live();
    state.board.pressReset();
    if (!state.paused) return;
    state.board.run(1, 1e9); // the button acts at the next tick
    show(performance.now());
  }

  function savePicture() {
    const b = state.board;
    if (!b) return;
    const when = state.viewing ? state.viewing.ms : b.nowMs;
    const name = 'paneldemo-' + b.name + '-t' + (when / 1000).toFixed(3) + 's.png';
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  }

  $('board').addEventListener('change', (e) => {
    state.board = null;
    api.ready = false;
    openBoard(e.target.value).catch(fail);
  });
  for (const b of document.querySelectorAll('[data-speed]'))
    b.addEventListener('click', () => { state.speed = b.dataset.speed; restartPacing(); syncControls(); });
  $('pause').addEventListener('click', () => setPaused(!state.paused));
  $('step').addEventListener('click', step);
  $('reset').addEventListener('click', reset);
  $('user').addEventListener('change', (e) => {
    state.user = e.target.checked;
    if (state.board) state.board.user = state.user;
    syncControls();
  });
  $('save').addEventListener('click', savePicture);
  $('live').addEventListener('click', live);

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT') return;
    // Space pauses wherever the focus is (Enter still presses a focused button).
    if (e.key === 'r' || e.key === 'R') reset();
    else if (e.key === ' ') setPaused(!state.paused);
    else if (e.key === 's' || e.key === 'S') savePicture();
    else if (e.key === 'Escape') live();
    else return;
    e.preventDefault();
  });

  // ---- the pointer as the stylus --------------------------------------------------

  function glassPoint(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) / r.width * SimBoard.WIDTH);
    const y = Math.floor((e.clientY - r.top) / r.height * SimBoard.HEIGHT);
    return [Math.min(Math.max(x, 0), SimBoard.WIDTH - 1), Math.min(Math.max(y, 0), SimBoard.HEIGHT - 1)];
  }

  canvas.addEventListener('pointerdown', (e) => {
    if (!state.board || e.button > 0) return;
    if (state.viewing) live();
    canvas.setPointerCapture(e.pointerId);
    state.penDown = true;
    state.board.penDown(...glassPoint(e));
    e.preventDefault();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (state.penDown && state.board) state.board.penMove(...glassPoint(e));
  });
  const penUp = () => {
    if (!state.penDown) return;
    state.penDown = false;
    if (state.board) state.board.penUp();
  };
  canvas.addEventListener('pointerup', penUp);
  canvas.addEventListener('pointercancel', penUp);

  // ---- layout: the glass at its aspect, sharp on dense screens ----------------------

  function fitGlass() {
    const box = $('glass-box');
    const narrow = window.matchMedia('(max-width: 760px)').matches;
    const top = box.getBoundingClientRect().top + window.scrollY;
    const room = 14; // the bezel
    const width = (narrow ? document.documentElement.clientWidth - 16 : window.innerWidth * 0.6) - room;
    const height = window.innerHeight - top - 12 - room;
    let scale = Math.max(0.1, Math.min(width / SimBoard.WIDTH, height / SimBoard.HEIGHT));
    const dpr = window.devicePixelRatio || 1;
    // Whole device pixels per glass pixel, unless that would shrink the glass by a quarter.
    const device = scale * dpr;
    const whole = device >= 1 && Math.floor(device) / device >= 0.75;
    if (whole) scale = Math.floor(device) / dpr;
    canvas.style.width = SimBoard.WIDTH * scale + 'px';
    canvas.style.height = SimBoard.HEIGHT * scale + 'px';
    canvas.style.imageRendering = device >= 1 ? 'pixelated' : 'auto'; // sharp when enlarged
  }
  window.addEventListener('resize', fitGlass);

  function fail(e) {
    state.errors.push(String(e && e.stack || e));
    $('screen').textContent = 'failed: ' + (e && e.message || e);
    console.error(e);
  }

  window.addEventListener('load', () => { api.loadedMs = performance.now(); });
  fitGlass();
  syncControls();
  openBoard(state.boardName).catch(fail);
  requestAnimationFrame(frame);
})();
