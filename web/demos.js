// The page of the four demos: the list, and the chosen program on the
// canvas. Each program is its own WebAssembly module (NAME.js + NAME.wasm);
// its window back end (platform/window_web.cpp) draws through
// Module.screen, defined here, and takes the keys from the page itself.
'use strict';

// The programs, the data files each one reads, and the keys it uses:
// these become the touch bar, and only these (with F11 and F12) are kept
// from the browser's own shortcuts. Every other key still reaches the
// program, as on the PC.
const PROGRAMS = [
  {
    name: 'terrain',
    about: 'A perspective landscape from a height picture and a colour picture. ' +
           'Pick a scene at the prompt, then scroll or fly over it.',
    data: ['hflandbm.pcx', 'hflandc2.pcx', 'hflandc3.pcx', 'hflandc4.pcx', 'hfbase.pcx',
           'hfbasec2.pcx', 'hfbump1.pcx', 'hfcolr1.pcx', 'hfsprite.pcx'],
    keys: [
      ['Escape', 'Esc'], ['Numpad7', '\u2196'], ['ArrowUp', '\u2191'], ['Numpad9', '\u2197'],
      ['ArrowLeft', '\u2190'], ['ArrowRight', '\u2192'], ['Numpad1', '\u2199'],
      ['ArrowDown', '\u2193'], ['Numpad3', '\u2198'], ['Enter', 'Enter'], ['Tab', 'Tab'],
      ['ControlLeft', 'Ctrl'], ['AltLeft', 'Alt'], ['ShiftLeft', 'L Shift'],
      ['ShiftRight', 'R Shift'], ['Space', 'Space'], ['KeyS', 'S'], ['KeyQ', 'Q'], ['KeyZ', 'Z'],
      ['KeyE', 'E'], ['KeyC', 'C'], ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    // Typed at the "Demo->" prompt.
    typing: ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Backspace',
             'Equal', 'Minus', 'Numpad2', 'Numpad4', 'Numpad5', 'Numpad6', 'Numpad8',
             'Home', 'End', 'PageUp', 'PageDown', 'ControlRight', 'AltRight'],
  },
  {
    name: 'sprites3d',
    about: 'An eight-sided prism of lines and sprites over a star picture. ' +
           'Move the viewer, move and turn the prism.',
    data: ['stars.pcx', 'btnsbls.vsp', 'buttons.pal'],
    keys: [
      ['Space', 'Space'], ['Escape', 'Esc'], ['ArrowLeft', '\u2190'], ['ArrowUp', '\u2191'],
      ['ArrowDown', '\u2193'], ['ArrowRight', '\u2192'], ['KeyA', 'A'], ['KeyD', 'D'],
      ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    typing: ['Equal', 'Minus', 'Enter'],
  },
  {
    name: 'pointcloud',
    about: 'A picture sampled into a cloud of 3D points, each drawn as a ship. ' +
           'Move the viewer and turn the cloud.',
    data: ['stars.pcx', 'ship.vsp', 'ship.pal', 'test.pcx'],
    keys: [
      ['Escape', 'Esc'], ['ArrowLeft', '\u2190'], ['ArrowUp', '\u2191'], ['ArrowDown', '\u2193'],
      ['ArrowRight', '\u2192'], ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    typing: ['Equal', 'Minus'],
  },
  {
    name: 'shapefind',
    about: 'Searches a picture for the place that best matches a block of each ' +
           'sprite of a sheet in turn.',
    data: ['cany77.vsp', 'canyon.pal', 'canyon.pcx'],
    keys: [
      ['Space', 'Space'], ['Escape', 'Esc'], ['ShiftLeft', 'L Shift'], ['ShiftRight', 'R Shift'],
      ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    typing: ['Equal', 'Minus', 'Enter'],
  },
];

// The keys of the pad offered while a console line is read.
const PAD_KEYS = [
  ['Digit1', '1'], ['Digit2', '2'], ['Digit3', '3'], ['Digit4', '4'], ['Digit5', '5'],
  ['Digit6', '6'], ['Digit7', '7'], ['Digit8', '8'], ['Digit9', '9'], ['Digit0', '0'],
  ['Backspace', '\u232b'], ['Enter', 'Enter'],
];

// What the page has done, for the person (the status line) and for tests.
const demos = {
  program: null,         // the name of the running program
  runs: 0,               // the runs started since the page was opened
  frames: 0,             // pictures handed to the page in this run
  drawn: 0,              // and the canvas updates that showed them
  startedAt: 0,          // performance.now() when the program was chosen
  firstPictureAt: 0,     // and when its first picture was shown
  preScale: 0,           // the whole-number enlargement of the picture on the canvas
  width: 0,              // and its size: 640 x 400 text, 320 x 200 graphics
  height: 0,
  textInput: false,      // the program reads a console line
  state: '',             // what the status line says the program does
  exitStatus: null,      // the program's exit status once it ended
  message: '',           // the message on the page, if any
  screenshots: [],       // the names of the PNG files downloaded
  console: [],           // the program's console output, line by line
  fetched: [],           // the data files fetched for the program
};
window.demos = demos;

const $ = (id) => document.getElementById(id);

// A message instead of the demo, with the way back to the list when a
// demo was chosen.
function showMessage(text) {
  demos.message = text;
  const box = $('message');
  box.textContent = text;
  if (demos.program !== null) {
    const back = document.createElement('a');
    back.id = 'message-back';
    back.href = './';
    back.textContent = 'Back to the list';
    box.append(document.createElement('br'), back);
  }
  box.hidden = false;
  $('status').textContent = '';
}

// What this browser lacks for the demos, or '' when it has it all.
function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    return 'This browser cannot run WebAssembly, which the demos are compiled to. ' +
           'A current Firefox, Chrome, Edge or Safari can.';
  }
  return '';
}

// ------------------------------------------------------------ the list

function showMenu() {
  const menu = $('menu');
  for (const p of PROGRAMS) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'demo';
    card.id = 'start-' + p.name;
    const img = document.createElement('img');
    img.src = 'pictures/' + p.name + '.png';
    img.alt = 'A picture of ' + p.name;
    img.width = 320;
    img.height = 240;
    img.loading = 'lazy';  // not fetched while a demo hides the list
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = p.name;
    const about = document.createElement('span');
    about.className = 'about';
    about.textContent = p.about;
    card.append(img, name, about);
    card.addEventListener('click', () => { location.hash = p.name; });
    menu.append(card);
  }
}

// ------------------------------------------------------------ the status

// The status line says what the program does: loading, waiting for a
// console line, waiting for a key (a text screen the program reads the
// keys of), drawing so many pictures a second, or ended. The rate is
// counted over about a second by a timer that runs only while pictures
// come: on a still picture the page does nothing.
const status = {
  program: null,
  pictures: 0,        // pictures since the rate was last worked out
  since: 0,
  timer: 0,
  rate: null,         // the last rate, null before the first second

  reset(program) {
    this.program = program;
    this.pictures = 0;
    this.since = performance.now();
    this.rate = null;
    clearTimeout(this.timer);
    this.timer = 0;
  },
  picture() {
    ++this.pictures;
    if (this.timer === 0) {
      if (this.pictures === 1) this.since = performance.now();
      this.timer = setTimeout(() => this.tick(), 1000);
    }
  },
  tick() {
    this.timer = 0;
    const now = performance.now();
    this.rate = Math.round(this.pictures * 1000 / Math.max(1, now - this.since));
    this.pictures = 0;
    this.since = now;
    // Once more after a second without pictures, to say so.
    if (this.rate > 0) this.timer = setTimeout(() => this.tick(), 1000);
    this.show();
  },
  show() {
    let state;
    if (demos.exitStatus !== null) {
      state = 'ended (status ' + demos.exitStatus + ')';
    } else if (demos.frames === 0) {
      state = 'starting';
    } else if (demos.width === 640) {
      state = demos.textInput ? 'waiting for a line' : 'waiting for a key';
    } else {
      state = 'drawing ' + (this.rate === null ? '\u2026' : this.rate) + ' pictures a second';
    }
    if (state !== demos.state) {
      demos.state = state;
      $('status').textContent = this.program + ': ' + state;
    }
  },
};

// ------------------------------------------------------------ the screen

// Module.screen: what the window back end draws with. The canvas's backing
// store is the picture enlarged by a whole number with nearest-neighbour
// (every pixel stays sharp); the browser then scales the canvas smoothly
// to its box on the page. A picture handed over is drawn at the next
// display refresh; one that comes before it replaces it, so the canvas is
// updated at most once a refresh, with the latest picture.
function makeScreen(program, touch) {
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const frame = document.createElement('canvas');  // the picture at its own size
  const frameContext = frame.getContext('2d');
  let image = null;
  let pending = false;     // a picture waits for the next refresh
  let first = 0, end = 0;  // the rows of it not yet on the canvas
  let preScale = 1;
  let drawnScale = 0;      // the enlargement on the canvas
  // The canvas's size in device pixels, asked for at every picture: kept
  // until the layout changes.
  let size = null;
  new ResizeObserver(() => { size = null; }).observe(canvas);
  window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
      .addEventListener('change', () => { size = null; });
  const claimed = new Set(['F11', 'F12', ...program.keys.map((k) => k[0]), ...program.typing]);

  // The rows that changed go up to the picture and out to the canvas; all
  // of it when the canvas changes size.
  function draw() {
    pending = false;
    const width = image.width * preScale, height = image.height * preScale;
    if (canvas.width !== width || canvas.height !== height || drawnScale !== preScale) {
      canvas.width = width;
      canvas.height = height;
      drawnScale = preScale;
      first = 0;
      end = image.height;
    }
    const rows = end - first;
    if (preScale === 1) {
      context.putImageData(image, 0, 0, 0, first, image.width, rows);
    } else {
      frameContext.putImageData(image, 0, 0, 0, first, image.width, rows);
      context.imageSmoothingEnabled = false;
      context.drawImage(frame, 0, first, image.width, rows, 0, first * preScale, width,
                        rows * preScale);
    }
    first = end = 0;
    demos.preScale = preScale;
    ++demos.drawn;
  }

  return {
    ready: () => context !== null && frameContext !== null,
    open(squarePixels) {
      $('box').classList.toggle('square', squarePixels);
      layout();
    },
    close() {},
    deviceSize() {
      if (size === null) {
        const r = canvas.getBoundingClientRect();
        const ratio = window.devicePixelRatio || 1;
        size = [Math.round(r.width * ratio), Math.round(r.height * ratio)];
      }
      return size;
    },
    show(rgba, width, height, scale, from, to) {
      if (image === null || image.width !== width || image.height !== height) {
        frame.width = width;
        frame.height = height;
        image = frameContext.createImageData(width, height);
        drawnScale = 0;
      }
      image.data.set(rgba, from * width * 4);
      preScale = scale;
      if (!pending) {
        pending = true;
        first = from;
        end = to;
        requestAnimationFrame(draw);
      } else {
        first = Math.min(first, from);
        end = Math.max(end, to);
      }
      const mode = demos.width !== width;
      demos.width = width;
      demos.height = height;
      ++demos.frames;
      if (demos.firstPictureAt === 0) demos.firstPictureAt = performance.now();
      if (width !== 640) status.picture();
      if (mode || demos.frames === 1) {
        status.show();
        touch.update();
      }
    },
    textInput(on) {
      demos.textInput = on;
      status.show();
      touch.update();
    },
    screenshot(indices, width, height, palette) {
      const name = 'screenshot-' + String(demos.screenshots.length + 1).padStart(3, '0') + '.png';
      demos.screenshots.push(name);
      indexedPng(indices, width, height, palette).then((blob) => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      });
    },
    toggleFullscreen,
    leavesKey: (code) => !claimed.has(code),
  };
}

// Fullscreen takes the whole player: the picture and the touch bar.
function toggleFullscreen() {
  const player = $('player');
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (player.requestFullscreen) {
    player.requestFullscreen().catch(() => {});
  }
}

// ------------------------------------------------------------ PNG files

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

// zlib data of bytes: compressed where the browser can, else stored.
async function zlib(bytes) {
  if (typeof CompressionStream === 'function') {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  const blocks = Math.ceil(bytes.length / 65535) || 1;
  const out = new Uint8Array(2 + bytes.length + 5 * blocks + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let at = 2;
  for (let b = 0; b < blocks; ++b) {
    const part = bytes.subarray(b * 65535, Math.min(bytes.length, (b + 1) * 65535));
    out[at++] = b === blocks - 1 ? 1 : 0;
    out[at++] = part.length & 0xFF;
    out[at++] = part.length >> 8;
    out[at++] = ~part.length & 0xFF;
    out[at++] = (~part.length >> 8) & 0xFF;
    out.set(part, at);
    at += part.length;
  }
  let a = 1, s = 0;
  for (let i = 0; i < bytes.length; ++i) {
    a = (a + bytes[i]) % 65521;
    s = (s + a) % 65521;
  }
  new DataView(out.buffer).setUint32(at, ((s << 16) | a) >>> 0);
  return out;
}

function gcd(a, b) { return b === 0 ? a : gcd(b, a % b); }

// The screen as an 8-bit indexed PNG: its 6-bit palette (the DAC, or the
// text screen's 16 colours) as the PNG palette, components to 8 bits as
// (c * 255 + 31) / 63, and a pHYs chunk with the pixel aspect of the 4:3
// picture, as the window's screenshots have.
async function indexedPng(indices, width, height, dac) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);
  const palette = new Uint8Array(dac.length);
  for (let i = 0; i < dac.length; ++i) palette[i] = Math.floor(((dac[i] & 63) * 255 + 31) / 63);
  const across = width * 3, down = height * 4, d = gcd(across, down);
  const phys = new Uint8Array(9);
  new DataView(phys.buffer).setUint32(0, across / d);
  new DataView(phys.buffer).setUint32(4, down / d);
  const rows = new Uint8Array((width + 1) * height);
  for (let y = 0; y < height; ++y) rows.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                 chunk('PLTE', palette), chunk('pHYs', phys), chunk('IDAT', await zlib(rows)),
                 chunk('IEND', new Uint8Array(0))];
  return new Blob(parts, { type: 'image/png' });
}

// ------------------------------------------------------------ touch

// The touch bar: the program's keys as buttons, and while the program
// reads a console line the entry by touch instead: a text field for the
// phone's own keyboard and a pad of digits with Backspace and Enter. A
// button held is a key held; a typed character goes in as a key's
// character does, so the text screen echoes it the same way. The page
// calls straight into the module (platform/window_web.cpp says why).
const touch = {
  program: null,
  module: null,           // the running program, null once it ended
  seen: false,            // a touch was seen on this page
  keyboard: false,        // a key was typed on a keyboard
  choice: null,           // the person's own choice to show or hide the bar

  // Whether the bar shows: the person's choice, else where a finger is the
  // pointer or touched the page.
  shown() {
    if (this.choice !== null) return this.choice;
    return this.seen || matchMedia('(pointer: coarse)').matches;
  },

  key(code, down) {
    const m = this.module;
    if (m === null || typeof m._web_touch_key !== 'function') return;
    const at = m._web_touch_code();
    for (let i = 0; i < code.length && i < 31; ++i) m.HEAPU8[at + i] = code.charCodeAt(i);
    m.HEAPU8[at + Math.min(code.length, 31)] = 0;
    m._web_touch_key(down ? 1 : 0);
  },

  text(character) {
    const m = this.module;
    if (m === null || typeof m._web_touch_text !== 'function') return;
    m._web_touch_text(character.codePointAt(0));
  },

  // A button that holds its key while a finger (or the mouse) is on it;
  // typed, when given, is the character it types as it goes down.
  button(code, label, typed) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.code = code;
    let pointer = null;
    const press = (e) => {
      e.preventDefault();
      if (pointer !== null || button.disabled) return;
      pointer = e.pointerId;
      button.setPointerCapture(e.pointerId);
      button.classList.add('held');
      this.key(code, true);
      if (typed) this.text(typed);
    };
    const release = (e) => {
      if (pointer === null || e.pointerId !== pointer) return;
      pointer = null;
      button.classList.remove('held');
      this.key(code, false);
    };
    button.addEventListener('pointerdown', press);
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    return button;
  },

  // The page's parts for touch, made once.
  setUp() {
    const pad = $('pad');
    for (const [code, label] of PAD_KEYS) {
      pad.append(this.button(code, label, code.startsWith('Digit') ? label : ''));
    }
    const line = $('line');
    // A phone's keyboard types into the field; what it typed goes to the
    // program and the field is emptied again. A real keyboard's keys
    // reach the program through the page's key events (and are kept out
    // of the field there); a phone's keyboard names no key position, so
    // its Enter and Backspace are sent here.
    line.addEventListener('input', () => {
      for (const character of line.value) this.text(character);
      line.value = '';
    });
    line.addEventListener('keydown', (e) => {
      if (e.code || (e.key !== 'Enter' && e.key !== 'Backspace')) return;
      e.preventDefault();
      this.key(e.key, true);
      this.key(e.key, false);
    });
    // The opposite of what the person sees.
    $('keys').addEventListener('click', () => {
      this.choice = $('keys').getAttribute('aria-pressed') !== 'true';
      this.update();
    });
    // A touch anywhere shows the bar, but on the button that shows or
    // hides it the button decides.
    const touched = (e) => {
      if (e.pointerType !== 'touch' || this.seen || e.target === $('keys')) return;
      this.seen = true;
      this.update();
    };
    document.addEventListener('pointerdown', touched, { capture: true, passive: true });
    window.addEventListener('keydown', (e) => {
      if (!e.code || this.keyboard) return;
      this.keyboard = true;
      this.update();
    }, { capture: true, passive: true });
    matchMedia('(pointer: coarse)').addEventListener('change', () => this.update());
  },

  // A new run of program: its keys on the bar, all of them live.
  start(program, module) {
    this.program = program;
    this.module = module;
    const bar = $('touchbar');
    bar.textContent = '';
    for (const [code, label] of program.keys) bar.append(this.button(code, label, ''));
    this.update();
  },

  // The program ended: nothing on the bar acts any more.
  end() {
    this.module = null;
    this.update();
  },

  // What shows: the entry while a console line is read, else the keys;
  // everything disabled once the program ended.
  update() {
    if (this.program === null) return;
    const shown = this.shown();
    const ended = this.module === null;
    const reading = demos.textInput && demos.width === 640 && !ended;
    $('keys').setAttribute('aria-pressed', String(shown));
    $('keys').textContent = shown ? 'Hide keys' : 'Show keys';
    $('entry').hidden = !shown || !reading;
    $('touchbar').hidden = !shown || reading;
    for (const b of document.querySelectorAll('#touchbar button, #pad button')) b.disabled = ended;
    $('line').disabled = ended;
    // The keyboard's own F11 and F12 only where there is a keyboard.
    $('hint').hidden = !(this.keyboard || (!this.seen && matchMedia('(pointer: fine)').matches));
    if (reading && shown && this.seen && document.activeElement !== $('line')) {
      $('line').focus({ preventScroll: true });
    }
    layout();
  },
};

// ------------------------------------------------------------ layout

// The player is the picture and its panel (status, controls, touch bar).
// The picture is the largest box of its shape that fits beside the panel
// or above it, whichever allows more; the panel beside the picture is as
// narrow as lets it fit the height. Worked out again whenever the screen
// or the panel's contents change.
function layout() {
  if ($('stage').hidden) return;
  const player = $('player'), box = $('box'), panel = $('panel');
  const aspect = box.classList.contains('square') ? 8 / 5 : 4 / 3;
  const full = document.fullscreenElement === player;
  const gap = 8;
  // The room the page gives the player (the document's own width can count
  // the scroll bar's gutter in, and the picture then overflows by half of it).
  const width = full ? window.innerWidth : $('stage').clientWidth;
  const top = full ? 0 : player.getBoundingClientRect().top + window.scrollY;
  const height = window.innerHeight - top;
  // Smaller keys on a screen with little height (a phone held across).
  player.classList.toggle('compact', height < 560);
  player.classList.remove('beside');
  panel.style.width = width + 'px';
  let best = { beside: false, panel: width,
               canvas: Math.min(width, (height - panel.offsetHeight - gap) * aspect) };
  player.classList.add('beside');
  for (let w = 160; w <= width / 2; w += 16) {
    panel.style.width = w + 'px';
    if (panel.offsetHeight <= height) {
      const canvas = Math.min(width - w - gap, height * aspect);
      if (canvas > best.canvas) best = { beside: true, panel: w, canvas };
      break;
    }
  }
  // A picture held to the height leaves room: the panel takes some of it.
  if (best.beside) best.panel = Math.max(best.panel, Math.min(360, width - best.canvas - gap));
  player.classList.toggle('beside', best.beside);
  panel.style.width = best.panel + 'px';
  const w = Math.max(0, Math.floor(best.canvas));
  box.style.width = w + 'px';
  box.style.height = Math.floor(w / aspect) + 'px';
}

// ------------------------------------------------------------ running

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error('The file ' + src + ' could not be loaded.'));
    document.head.append(script);
  });
}

async function fetchFile(url, what) {
  let r;
  try {
    r = await fetch(url);
  } catch (e) {
    throw new Error(what + ' could not be loaded (' + e.message + ').');
  }
  if (!r.ok) throw new Error(what + ' could not be loaded (HTTP ' + r.status + ').');
  return r;
}

// The program's data files, its compiled module and its script, all
// fetched side by side; the program starts once it has them all.
async function load(program) {
  const data = program.data.map(async (name) => {
    demos.fetched.push(name);
    const what = 'The data file ' + name + ', which ' + program.name + ' reads,';
    const r = await fetchFile('data/' + name, what);
    return [name, new Uint8Array(await r.arrayBuffer())];
  });
  const wasm = (async () => {
    const r = await fetchFile(program.name + '.wasm', 'The program ' + program.name + '.wasm');
    const type = r.headers.get('Content-Type') || '';
    if (typeof WebAssembly.compileStreaming === 'function' && type.startsWith('application/wasm')) {
      return WebAssembly.compileStreaming(r);
    }
    return WebAssembly.compile(await r.arrayBuffer());
  })();
  const [files, compiled] = await Promise.all([Promise.all(data), wasm,
                                               loadScript(program.name + '.js')]);
  return { files, compiled };
}

// The console's output as the text screen shows it: a clear-screen
// sequence starts the panel afresh and no control sequence is shown.
function makeConsole() {
  const box = $('console');
  box.textContent = '';
  return (text) => {
    const clear = text.lastIndexOf('\x1b[2J');
    if (clear >= 0) {
      box.textContent = '';
      text = text.slice(clear);
    }
    text = text.replace(/\x1b\[[0-9;?]*[ -/]*[@-~]/g, '');
    demos.console.push(text);
    box.textContent += text + '\n';
    box.scrollTop = box.scrollHeight;
  };
}

// One run of the program, from a fresh copy of its module.
function run(program, loaded) {
  ++demos.runs;
  Object.assign(demos, { frames: 0, drawn: 0, firstPictureAt: 0, preScale: 0, width: 0,
                         height: 0, textInput: false, state: '', exitStatus: null,
                         console: [] });
  demos.startedAt = performance.now();
  status.reset(program.name);
  status.show();
  $('again').disabled = true;
  const screen = makeScreen(program, touch);
  const say = makeConsole();
  const module = {
    arguments: ['--data=/data'],
    screen,
    print: say,
    printErr: say,
    // The console reads from the canvas, not from a dialog box.
    stdin: () => null,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(loaded.compiled, imports).then(
          (instance) => receive(instance, loaded.compiled),
          (e) => showMessage(program.name + ' could not be started: ' + e.message));
      return {};
    },
    preRun: [(m) => {
      m.FS.mkdir('/data');
      for (const [name, bytes] of loaded.files) m.FS.writeFile('/data/' + name, bytes);
    }],
    onExit: (code) => {
      demos.exitStatus = code;
      touch.end();
      status.show();
      $('again').disabled = false;
    },
    onAbort: (what) => {
      touch.end();
      showMessage(program.name + ' stopped: ' + what);
    },
  };
  touch.start(program, module);
  window['create_' + program.name](module).catch((e) => {
    if (e && e.name === 'ExitStatus') return;
    showMessage(program.name + ' could not be started: ' + (e && e.message ? e.message : e));
  });
  if (!touch.shown()) $('screen').focus();
}

async function start(program) {
  demos.program = program.name;
  demos.startedAt = performance.now();
  document.body.classList.add('playing');
  $('menu').hidden = true;
  $('stage').hidden = false;
  $('status').textContent = program.name + ': loading\u2026';
  layout();
  if (!makeScreen(program, touch).ready()) {
    $('stage').hidden = true;
    showMessage('This browser could not make a canvas to draw on (no 2D canvas context), ' +
                'so the demos cannot be shown.');
    return;
  }
  let loaded;
  try {
    loaded = await load(program);
  } catch (e) {
    $('stage').hidden = true;
    showMessage(e.message + ' ' + program.name + ' cannot start without it.');
    return;
  }
  $('again').onclick = () => run(program, loaded);
  run(program, loaded);
}

function main() {
  // A program's end unwinds its stack by throwing ExitStatus; from inside a
  // resumed wait nobody catches it, and it is no error.
  window.addEventListener('unhandledrejection', (e) => {
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });
  window.addEventListener('error', (e) => {
    if (e.error && e.error.name === 'ExitStatus') e.preventDefault();
  });
  const missing = missingFeature();
  if (missing) {
    showMessage(missing);
    return;
  }
  showMenu();
  touch.setUp();
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('back').addEventListener('click', () => {
    // A running program cannot be taken back; a fresh page is the list.
    location.hash = '';
    location.reload();
  });
  window.addEventListener('hashchange', () => {
    if (demos.program !== null) location.reload();
    else route();
  });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  route();
}

function route() {
  const name = location.hash.replace(/^#/, '');
  const program = PROGRAMS.find((p) => p.name === name);
  if (program) start(program);
}

main();
