// One simulated board in the page: its WebAssembly module (one per board, as the
// firmware's globals exist once per program), run in slices of virtual time, and what it
// shows. The page drives it from its animation frames; nothing here blocks.
'use strict';

class SimBoard {
  // Loads the module of `name` ("f103" or "f407") and powers the board on.
  static async open(name, { seed = 1, user = true } = {}) {
    const factory = window['createPaneldemo_' + name];
    if (typeof factory !== 'function') throw new Error('no module for board ' + name);
    const module = await factory();
    module._pd_web_start(seed, user ? 1 : 0);
    return new SimBoard(name, module);
  }

  constructor(name, module) {
    this.name = name;
    this.m = module;
    this.consoleSeen = 0;
    this.glassImage = new ImageData(SimBoard.WIDTH, SimBoard.HEIGHT);
  }

  // Runs the board until `virtualMs` more of virtual time have passed or `wallMs` of the
  // wall clock have, whichever is first; returns the virtual milliseconds it ran.
  run(virtualMs, wallMs) {
    const before = this.nowMs;
    const wake = this.m.pdWake;
    if (!wake || this.halted) return 0;
    this.m.pdWake = null;
    this.m._pd_web_slice(virtualMs, wallMs);
    wake();
    return this.nowMs - before;
  }

  get nowMs() { return this.m._pd_web_now_ms(); }
  get cycle() { return this.m._pd_web_cycle(); }
  get halted() { return this.m._pd_web_halted() !== 0; }
  get screen() { return this.m.UTF8ToString(this.m._pd_web_screen()); }
  get user() { return this.m._pd_web_user() !== 0; }
  set user(on) { this.m._pd_web_set_user(on ? 1 : 0); }

  penDown(x, y) { this.m._pd_web_pen_down(x, y); }
  penMove(x, y) { this.m._pd_web_pen_move(x, y); }
  penUp() { this.m._pd_web_pen_up(); }
  pressReset() { this.m._pd_web_reset(); }

  // The glass as an ImageData when it changed since the last call (or `force`), else null.
  glass(force = false) {
    if (!this.m._pd_web_render(force ? 1 : 0)) return null;
    const at = this.m._pd_web_glass();
    this.glassImage.data.set(this.m.HEAPU8.subarray(at, at + SimBoard.RGBA_BYTES));
    return this.glassImage;
  }

  // The console's bytes sent since the last call, as text.
  newConsole() {
    const size = this.m._pd_web_console_size();
    if (size <= this.consoleSeen) return '';
    const at = this.m._pd_web_console();
    const bytes = this.m.HEAPU8.subarray(at + this.consoleSeen, at + size);
    this.consoleSeen = size;
    return String.fromCharCode.apply(null, bytes);
  }

  // The camera's pictures taken since the last call, each with its own ImageData.
  newPictures() {
    const out = [];
    while (this.m._pd_web_pictures() > 0) {
      const at = this.m._pd_web_picture_rgba();
      const image = new ImageData(SimBoard.WIDTH, SimBoard.HEIGHT);
      image.data.set(this.m.HEAPU8.subarray(at, at + SimBoard.RGBA_BYTES));
      out.push({
        index: this.m._pd_web_picture_index(),
        cycle: this.m._pd_web_picture_cycle(),
        ms: this.m._pd_web_picture_ms(),
        reason: this.m.UTF8ToString(this.m._pd_web_picture_reason()),
        screen: this.m.UTF8ToString(this.m._pd_web_picture_screen()),
        image,
      });
      this.m._pd_web_picture_taken();
    }
    return out;
  }
}
SimBoard.WIDTH = 480;
SimBoard.HEIGHT = 800;
SimBoard.RGBA_BYTES = 480 * 800 * 4;
SimBoard.BOARDS = ['f103', 'f407'];
