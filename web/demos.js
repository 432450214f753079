// The page of the four demos: the list, and the chosen program on the
// canvas. Each program is its own WebAssembly module (NAME.js + NAME.wasm);
// its window back end (platform/window_web.cpp) draws through
// Module.screen, defined here, and takes the keys from the page itself.
'use strict';

// The programs, and the keys each one uses: these become the touch bar,
// and only these (with F11 and F12) are kept from the browser's own
// shortcuts. Every other key still reaches the program, as on the PC.
const PROGRAMS = [
  {
    name: 'terrain',
    about: 'A perspective landscape from a height picture and a colour picture. ' +
           'Pick a scene at the prompt, then scroll or fly over it.',
    keys: [
      ['Escape', 'Esc'], ['ArrowLeft', '\u2190'], ['ArrowUp', '\u2191'], ['ArrowDown', '\u2193'],
      ['ArrowRight', '\u2192'], ['Enter', 'Enter'], ['Tab', 'Tab'], ['ControlLeft', 'Ctrl'],
      ['AltLeft', 'Alt'], ['ShiftLeft', 'L Shift'], ['ShiftRight', 'R Shift'], ['Space', 'Space'],
      ['KeyS', 'S'], ['KeyQ', 'Q'], ['KeyZ', 'Z'], ['KeyE', 'E'], ['KeyC', 'C'],
      ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    // Typed at the "Demo->" prompt.
    typing: ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Backspace',
             'Equal', 'Minus', 'Numpad1', 'Numpad2', 'Numpad3', 'Numpad4', 'Numpad5',
             'Numpad6', 'Numpad7', 'Numpad8', 'Numpad9', 'Home', 'End', 'PageUp', 'PageDown',
             'ControlRight', 'AltRight'],
  },
  {
    name: 'sprites3d',
    about: 'An eight-sided prism of lines and sprites over a star picture. ' +
           'Move the viewer, move and turn the prism.',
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
    keys: [
      ['Space', 'Space'], ['Escape', 'Esc'], ['ShiftLeft', 'L Shift'], ['ShiftRight', 'R Shift'],
      ['NumpadAdd', '+'], ['NumpadSubtract', '-'],
    ],
    typing: ['Equal', 'Minus', 'Enter'],
  },
];

// What the page has done, for the person (the status line) and for tests.
const demos = {
  program: null,         // the name of the running program
  frames: 0,             // pictures shown on the canvas
  startedAt: 0,          // performance.now() when the program was chosen
  firstPictureAt: 0,     // and when its first picture was shown
  preScale: 0,           // the whole-number enlargement of the last picture
  width: 0,              // and its size: 640 x 400 text, 320 x 200 graphics
  height: 0,
  exitStatus: null,      // the program's exit status once it ended
  message: '',           // the message on the page, if any
  screenshots: [],       // the names of the PNG files downloaded
  console: [],           // the program's console output, line by line
};
window.demos = demos;

const $ = (id) => document.getElementById(id);

function showMessage(text) {
  demos.message = text;
  const box = $('message');
  box.textContent = text;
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

// ------------------------------------------------------------ the screen

// Module.screen: what the window back end draws with. The canvas's backing
// store is the picture enlarged by a whole number with nearest-neighbour
// (every pixel stays sharp); the browser then scales the canvas smoothly
// to its box on the page.
function makeScreen(program) {
  const canvas = $('screen');
  const box = $('box');
  const context = canvas.getContext('2d', { alpha: false });
  const frame = document.createElement('canvas');  // the picture at its own size
  const frameContext = frame.getContext('2d');
  let image = null;
  const leaves = new Set();
  const claimed = new Set(['F11', 'F12', ...program.keys.map((k) => k[0]), ...program.typing]);
  let fpsFrames = 0;
  let fpsSince = performance.now();

  function drawScaled(width, height, preScale) {
    if (canvas.width !== width * preScale || canvas.height !== height * preScale) {
      canvas.width = width * preScale;
      canvas.height = height * preScale;
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(frame, 0, 0, width * preScale, height * preScale);
  }

  return {
    ready: () => context !== null && frameContext !== null,
    open(squarePixels) {
      box.classList.toggle('square', squarePixels);
    },
    close() {},
    deviceSize() {
      const r = canvas.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      return [Math.round(r.width * ratio), Math.round(r.height * ratio)];
    },
    show(rgba, width, height, preScale) {
      if (image === null || image.width !== width || image.height !== height) {
        frame.width = width;
        frame.height = height;
        image = frameContext.createImageData(width, height);
      }
      image.data.set(rgba);
      frameContext.putImageData(image, 0, 0);
      drawScaled(width, height, preScale);
      demos.preScale = preScale;
      demos.width = width;
      demos.height = height;
      ++demos.frames;
      ++fpsFrames;
      const now = performance.now();
      if (demos.firstPictureAt === 0) {
        demos.firstPictureAt = now;
        $('status').textContent = program.name;
      }
      if (now - fpsSince >= 1000) {
        $('status').textContent = program.name + ': ' +
            Math.round(fpsFrames * 1000 / (now - fpsSince)) + ' pictures a second';
        fpsFrames = 0;
        fpsSince = now;
      }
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
    leavesKey: (code) => !claimed.has(code) && !leaves.has(code),
  };
}

function toggleFullscreen() {
  const box = $('box');
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (box.requestFullscreen) {
    box.requestFullscreen().catch(() => {});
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

// ------------------------------------------------------------ the touch bar

function makeTouchBar(program, module) {
  const bar = $('touchbar');
  bar.textContent = '';
  for (const [code, label] of program.keys) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.dataset.code = code;
    let pointer = null;  // the finger (or mouse) holding the key
    const press = (e) => {
      e.preventDefault();
      if (pointer !== null) return;
      pointer = e.pointerId;
      button.setPointerCapture(e.pointerId);
      button.classList.add('held');
      module.ccall('web_touch_key', null, ['string', 'number'], [code, 1]);
    };
    const release = (e) => {
      if (pointer === null || e.pointerId !== pointer) return;
      pointer = null;
      button.classList.remove('held');
      module.ccall('web_touch_key', null, ['string', 'number'], [code, 0]);
    };
    button.addEventListener('pointerdown', press);
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    bar.append(button);
  }
}

// ------------------------------------------------------------ running

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error('the file ' + src + ' could not be loaded'));
    document.head.append(script);
  });
}

// The data files every program may read, fetched side by side.
async function fetchData() {
  let names;
  try {
    const r = await fetch('data/files.json');
    if (!r.ok) throw new Error('HTTP ' + r.status);
    names = await r.json();
  } catch (e) {
    throw new Error('The list of data files (data/files.json) could not be loaded (' + e.message + ').');
  }
  return Promise.all(names.map(async (name) => {
    let r;
    try {
      r = await fetch('data/' + name);
    } catch (e) {
      throw new Error('The data file ' + name + ' could not be loaded (' + e.message + ').');
    }
    if (!r.ok) {
      throw new Error('The data file ' + name + ' could not be loaded (HTTP ' + r.status +
                      '); the demos cannot start without it.');
    }
    return [name, new Uint8Array(await r.arrayBuffer())];
  }));
}

async function start(program) {
  demos.program = program.name;
  demos.startedAt = performance.now();
  $('menu').hidden = true;
  $('stage').hidden = false;
  $('status').textContent = 'loading ' + program.name + '\u2026';
  const screen = makeScreen(program);
  if (!screen.ready()) {
    $('stage').hidden = true;
    showMessage('This browser could not make a canvas to draw on (no 2D canvas context), ' +
                'so the demos cannot be shown.');
    return;
  }
  let files;
  try {
    [files] = await Promise.all([fetchData(), loadScript(program.name + '.js')]);
  } catch (e) {
    $('stage').hidden = true;
    showMessage(e.message);
    return;
  }
  const consoleBox = $('console');
  const say = (text) => {
    demos.console.push(text);
    consoleBox.textContent += text + '\n';
    consoleBox.scrollTop = consoleBox.scrollHeight;
  };
  const factory = window['create_' + program.name];
  const module = {
    arguments: ['--data=/data'],
    screen,
    print: say,
    printErr: say,
    // The console reads from the canvas, not from a dialog box.
    stdin: () => null,
    preRun: [(m) => {
      m.FS.mkdir('/data');
      for (const [name, bytes] of files) m.FS.writeFile('/data/' + name, bytes);
    }],
    onExit: (status) => {
      demos.exitStatus = status;
      $('status').textContent = program.name + ' ended' + (status === 0 ? '' : ' with status ' + status);
    },
    onAbort: (what) => {
      showMessage(program.name + ' stopped: ' + what);
    },
  };
  try {
    const instance = await factory(module);
    makeTouchBar(program, instance);
  } catch (e) {
    if (e && e.name === 'ExitStatus') return;
    showMessage(program.name + ' could not be started: ' + (e && e.message ? e.message : e));
  }
  $('screen').focus();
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
  route();
}

function route() {
  const name = location.hash.replace(/^#/, '');
  const program = PROGRAMS.find((p) => p.name === name);
  if (program) start(program);
}

main();
