// The reply script's canvas blocks, run in Node with a stand-in page: a
// block is painted only into a canvas element of its id no smaller than the
// block, its run-length packets come out as rows of RGBA pixels, a smaller
// block fills its canvas stretched pixel by pixel, and a canvas whose
// context the browser gives back gets its last picture again. Then the
// decoder against a plain one (each pixel put at its place down its column) over a
// table of pictures and packet mixes, one after another into one canvas's
// array: what it returns and what it leaves in the array when it refuses.
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const painted = [];
function canvas(id, width, height, localName = "canvas") {
  const listeners = {};
  return {
    id, width, height, localName,
    getContext: () => ({ putImageData: (image) => painted.push({ id, data: Array.from(image.data) }) }),
    addEventListener: (type, listener) => (listeners[type] = listeners[type] || []).push(listener),
    dispatch: (type) => (listeners[type] || []).forEach((listener) => listener({ type })),
  };
}
const elements = { c0: canvas("c0", 2, 2), div0: canvas("div0", 2, 2, "div"), wide: canvas("wide", 3, 2),
  narrow: canvas("narrow", 1, 2) };
const warnings = [];
const page = {
  console: { warn: (text) => warnings.push(text) },
  document: { getElementById: (id) => elements[id] || null, addEventListener: () => {} },
  ImageData: function (data, width, height) { this.data = data; this.width = width; this.height = height; },
  TextDecoder, DataView, Uint8Array, Uint8ClampedArray, Uint32Array, Int32Array,
};
page.window = page;
vm.createContext(page);
for (const script of ["vqmodules", "vqunits", "vqvalues", "vqentries", "vqreplyparser", "vqcanvasblocks", "vqreplies"]) {
  vm.runInContext(fs.readFileSync(process.argv[2] + "/js/" + script + ".js", "utf8"), page);
}

function block(id, body) {
  return Uint8Array.from([1, ...Buffer.from(id), 0, ...body]).buffer;
}
const red = [255, 0, 0, 255], green = [0, 255, 0, 255], blue = [0, 0, 255, 255];
// 2 × 2: the left column a run of red, the right column green over blue.
const pixels = [2, 0, 0, 0, 2, 0, 0, 0, 2, ...red, 0, 1, ...green, ...blue];

const cases = [
  { name: "fits its canvas", id: "c0", body: pixels, paints: [...red, ...green, ...red, ...blue] },
  { name: "no element of that id", id: "gone", body: pixels },
  { name: "an element that is no canvas", id: "div0", body: pixels },
  { name: "a wider canvas", id: "wide", body: pixels,
    paints: [...red, ...red, ...green, ...red, ...red, ...blue] },
  { name: "a canvas smaller than the block", id: "narrow", body: pixels },
  { name: "a wider canvas, packets short of the size", id: "wide", body: pixels.slice(0, 13) },
  { name: "packets short of the size", id: "c0", body: pixels.slice(0, 13) },
  { name: "packets past the size", id: "c0", body: [...pixels, 1, ...red] },
  { name: "a cut packet", id: "c0", body: pixels.slice(0, pixels.length - 2) },
  { name: "no size", id: "c0", body: [2, 0, 0] },
];
for (const c of cases) {
  painted.length = 0;
  warnings.length = 0;
  page.vq.replies.applyBinary(block(c.id, c.body));
  if (c.paints) {
    assert.deepStrictEqual(painted, [{ id: c.id, data: c.paints }], c.name);
  } else {
    assert.deepStrictEqual(painted, [], c.name);
    assert.strictEqual(warnings.length, 1, c.name + ": one warning");
  }
}
console.log("canvas blocks: " + cases.length + " cases");

// A context given back after a loss is blank, and a stopped scope sends no
// other block: the canvas gets its last picture again, whichever way it was
// painted, and nothing when it has changed size since.
const restored = [
  { name: "the last picture", id: "c0", bodies: [pixels], paints: [...red, ...green, ...red, ...blue] },
  { name: "the last picture, not one refused after it", id: "c0", bodies: [pixels, pixels.slice(0, 13)],
    paints: [...red, ...green, ...red, ...blue] },
  { name: "the last stretched picture", id: "wide", bodies: [pixels],
    paints: [...red, ...red, ...green, ...red, ...red, ...blue] },
  { name: "a canvas resized after its picture", id: "c2", bodies: [pixels], resize: [3, 2] },
];
for (const r of restored) {
  elements[r.id] = canvas(r.id, elements[r.id] ? elements[r.id].width : 2, 2);
  for (const body of r.bodies) page.vq.replies.applyBinary(block(r.id, body));
  if (r.resize) [elements[r.id].width, elements[r.id].height] = r.resize;
  painted.length = 0;
  elements[r.id].dispatch("contextlost");
  elements[r.id].dispatch("contextrestored");
  assert.deepStrictEqual(painted, r.paints ? [{ id: r.id, data: r.paints }] : [], "context restored: " + r.name);
}
console.log("canvas blocks: " + restored.length + " contexts restored");

// ---- The decoder against a plain one -------------------------------------------

// Width, height and packets as the server writes them.
function packed(width, height, packets) {
  const size = Buffer.alloc(8);
  size.writeUInt32LE(width, 0);
  size.writeUInt32LE(height, 4);
  return Uint8Array.from([...size, ...packets]);
}
function word(colour) {
  return [colour & 0xff, (colour >>> 8) & 0xff, (colour >>> 16) & 0xff, colour >>> 24];
}
// Packets for a list of colours in column order: equal neighbours as runs
// of at most 255, the rest as literals of at most 256, cut where `cut` says.
function packetsOf(colours, cut = () => false) {
  const out = [];
  for (let i = 0; i < colours.length;) {
    let n = 1;
    while (i + n < colours.length && colours[i + n] === colours[i] && n < 255 && !cut(i + n)) ++n;
    if (n > 1) {
      out.push(n, ...word(colours[i]));
      i += n;
      continue;
    }
    let m = 1;
    while (i + m < colours.length && m < 256 && colours[i + m] !== colours[i + m - 1] && !cut(i + m)) ++m;
    out.push(0, m - 1);
    for (let k = 0; k < m; ++k) out.push(...word(colours[i + k]));
    i += m;
  }
  return out;
}
// The plain decoder: the bytes of the pixels row after row, or null.
function plain(bytes) {
  const width = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
  const height = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24);
  const columns = [];
  for (let at = 8; at < bytes.length;) {
    if (bytes[at] > 0) {
      if (at + 5 > bytes.length) return null;
      for (let k = 0; k < bytes[at]; ++k) columns.push(bytes.subarray(at + 1, at + 5));
      at += 5;
    } else {
      const m = bytes[at + 1] + 1;
      if (at + 2 > bytes.length || at + 2 + 4 * m > bytes.length) return null;
      for (let k = 0; k < m; ++k) columns.push(bytes.subarray(at + 2 + 4 * k, at + 6 + 4 * k));
      at += 2 + 4 * m;
    }
  }
  if (width * height === 0 || columns.length !== width * height) return null;
  const rows = new Uint8ClampedArray(width * height * 4);
  columns.forEach((pixel, p) => rows.set(pixel, 4 * ((p % height) * width + Math.floor(p / height))));
  return rows;
}
// A fixed sequence of numbers, so that every run sees the same pictures.
let seed = 1;
function random(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}
const lineColours = [0x00000000, 0xc00000ff, 0xd01010ff, 0xff2020ff, 0xe0ff0000];
function picture(width, height, colourOf) {
  const colours = [];
  for (let x = 0; x < width; ++x) for (let y = 0; y < height; ++y) colours.push(colourOf(x, y));
  return colours;
}
// A scope's picture: per column a band about a moving centre, noisy edges.
function scope(width, height) {
  return picture(width, height, (x, y) => {
    const centre = height / 2 + (height / 3) * Math.sin(x / 7), half = 2 + random(height / 3);
    return Math.abs(y - centre) > half ? 0 : lineColours[1 + random(4)];
  });
}
const noisy = (width, height) => picture(width, height, () => lineColours[random(5)] + random(3));
const pictures = [
  { name: "transparent", width: 300, height: 200, colours: picture(300, 200, () => 0) },
  { name: "one colour", width: 17, height: 300, colours: picture(17, 300, () => 0x80402010) },
  { name: "a scope's picture", width: 811, height: 383, colours: scope(811, 383) },
  { name: "noise", width: 61, height: 47, colours: noisy(61, 47) },
  { name: "one row", width: 700, height: 1, colours: noisy(700, 1) },
  { name: "one column", width: 1, height: 700, colours: noisy(1, 700) },
  { name: "one pixel", width: 1, height: 1, colours: [0x11223344] },
  // Runs that reach over several columns of three.
  { name: "runs over columns", width: 200, height: 3, colours: picture(200, 3, (x) => lineColours[Math.floor(x / 90) % 5]) },
];
const into = new Uint8ClampedArray(811 * 383 * 4);
let decoded = 0;
for (const p of pictures) {
  const ways = [["packets as the server cuts them", () => false], ["a packet a pixel", () => true],
                ["cut at every column", (i) => i % p.height === 0]];
  for (const [how, cut] of ways) {
    const bytes = packed(p.width, p.height, packetsOf(p.colours, cut));
    const expected = plain(bytes);
    assert.ok(expected, p.name + ", " + how + ": the plain decoder reads it");
    const array = p.width * p.height === 811 * 383 ? into : undefined;
    const got = page.vq.replies.decodeCanvasPixels(bytes, p.width, p.height, array);
    assert.ok(got, p.name + ", " + how);
    if (array) assert.strictEqual(got, into, p.name + ": into the canvas's own array");
    assert.ok(Buffer.from(got.buffer, got.byteOffset, got.length).equals(Buffer.from(expected.buffer)),
              p.name + ", " + how + ": the same pixels as the plain decoder's");
    ++decoded;
  }
}
// Refused blocks: null, and the canvas's array as the last block left it.
const last = Buffer.from(into);
const good = packetsOf(pictures[2].colours);
const refused = [
  { name: "no size", bytes: Uint8Array.from([1, 2, 3]) },
  { name: "no packets", bytes: packed(811, 383, []) },
  { name: "another width", bytes: packed(810, 383, good) },
  { name: "another height", bytes: packed(811, 384, good) },
  { name: "a pixel short", bytes: packed(811, 383, packetsOf(pictures[2].colours.slice(1))) },
  { name: "a pixel over", bytes: packed(811, 383, [...good, 1, ...word(5)]) },
  { name: "a run past the end", bytes: packed(811, 383, [...packetsOf(pictures[2].colours.slice(3)), 4, ...word(5)]) },
  { name: "a cut run", bytes: packed(811, 383, good.slice(0, good.length - 2)) },
  { name: "a cut literal", bytes: packed(811, 383, [...packetsOf(pictures[2].colours.slice(2)), 0, 1, ...word(5)]) },
  { name: "a literal's count alone", bytes: packed(811, 383, [...good, 0]) },
];
for (const r of refused) {
  assert.strictEqual(page.vq.replies.decodeCanvasPixels(r.bytes, 811, 383, into), null, r.name);
  assert.ok(Buffer.from(into).equals(last), r.name + ": the canvas's array untouched");
}
console.log("canvas pixels: " + decoded + " pictures decoded, " + refused.length + " refused");

// ---- Blocks of a running scope ---------------------------------------------------

// Eight blocks one after another as a running scope's canvas received them
// (each kind, id, zero and pixels, after its length as 32-bit little-endian),
// painted through one canvas, which keeps its image from block to block.
function scopeBlocks() {
  const all = require("zlib").gunzipSync(fs.readFileSync(__dirname + "/scope_blocks.bin.gz"));
  const out = [];
  for (let at = 0; at < all.length; at += 4 + all.readUInt32LE(at)) {
    out.push(Uint8Array.from(all.subarray(at + 4, at + 4 + all.readUInt32LE(at))));
  }
  return out;
}
const received = scopeBlocks();
const scopeId = Buffer.from(received[0].subarray(1, received[0].indexOf(0, 1))).toString();
elements[scopeId] = canvas(scopeId, 811, 383);
for (const [i, b] of received.entries()) {
  painted.length = 0;
  page.vq.replies.applyBinary(b.buffer);
  const expected = plain(b.subarray(b.indexOf(0, 1) + 1));
  assert.ok(expected, "scope block " + i + ": the plain decoder reads it");
  assert.strictEqual(painted.length, 1, "scope block " + i + " painted");
  assert.ok(Buffer.from(Uint8Array.from(painted[0].data)).equals(Buffer.from(expected.buffer)),
            "scope block " + i + ": the plain decoder's pixels");
}
console.log("canvas blocks: " + received.length + " blocks of a running scope");

// ---- Random blocks, every packet boundary ---------------------------------------

// Small pictures of few colours cut into packets at random places, so that
// runs and literals end inside a column, at its end, and reach over one or
// several columns, each beside the plain decoder's pixels; every kind of
// boundary is counted, so that the table cannot lose one unseen.
const kinds = new Map();
function boundaryKinds(width, height, bytes) {
  for (let at = 8, p = 0; at < bytes.length;) {
    const n = bytes[at] > 0 ? bytes[at] : bytes[at + 1] + 1;
    const kind = bytes[at] > 0 ? "run" : "literal";
    const from = p % height, to = from + n;
    const where = to < height ? "inside a column" : to === height ? "to its column's end"
      : to <= 2 * height ? "over one column" : "over several columns";
    kinds.set(kind + " " + where, (kinds.get(kind + " " + where) || 0) + 1);
    if (n === (kind === "run" ? 255 : 256)) kinds.set(kind + " of the most pixels", 1);
    p += n;
    at += kind === "run" ? 5 : 2 + 4 * n;
  }
}
const palette = [0, 0xc79e6838, 0xcb946245, 0xff2020ff, 0x00000001];
for (let round = 0; round < 400; ++round) {
  const width = 1 + random(round % 4 === 0 ? 300 : 24), height = 1 + random(round % 5 === 0 ? 300 : 24);
  // Stretches of one colour, long or short, of noise and of two colours
  // by turns (no two neighbours equal).
  const colours = [];
  while (colours.length < width * height) {
    const kind = random(4), n = 1 + random(kind === 0 ? 3 * height : kind === 1 ? 600 : 4);
    const c = palette[random(palette.length)], other = c ^ 0x10;
    for (let k = 0; k < n; ++k) {
      colours.push(kind === 0 ? c : kind === 1 ? (k % 2 ? other : c) : palette[random(palette.length)]);
    }
  }
  colours.length = width * height;
  // Packets as long as the format allows, or cut here and there.
  const odds = random(3) === 0 ? 0 : 1 + random(40);
  const bytes = packed(width, height, packetsOf(colours, () => odds > 0 && random(odds) === 0));
  boundaryKinds(width, height, bytes);
  const expected = plain(bytes);
  const got = page.vq.replies.decodeCanvasPixels(bytes, width, height);
  assert.ok(got && Buffer.from(got.buffer, got.byteOffset, got.length).equals(Buffer.from(expected.buffer)),
            "random picture " + round + " (" + width + " x " + height + "): the plain decoder's pixels");
}
for (const kind of ["run", "literal"]) {
  for (const where of ["inside a column", "to its column's end", "over one column", "over several columns",
                       "of the most pixels"]) {
    assert.ok(kinds.get(kind + " " + where) > 0, "random pictures hold a " + kind + " " + where);
  }
}
// A block cut anywhere, or with a byte more, is refused, whatever packet
// the cut falls in.
const small = packed(7, 5, packetsOf(noisy(7, 5).map((c, i) => (i % 9 < 4 ? 0 : c))));
for (let length = 0; length < small.length; ++length) {
  assert.strictEqual(page.vq.replies.decodeCanvasPixels(small.subarray(0, length), 7, 5), null, "cut to " + length);
}
for (const extra of [0, 1, 255]) {
  assert.strictEqual(page.vq.replies.decodeCanvasPixels(Uint8Array.from([...small, extra]), 7, 5), null,
                     "a byte " + extra + " more");
}
assert.ok(page.vq.replies.decodeCanvasPixels(small, 7, 5), "the whole block");
console.log("canvas pixels: 400 random pictures, " + kinds.size + " kinds of packet boundary, " + small.length +
            " cuts refused");
