// The reply script's canvas blocks, run in Node with a stand-in page: a
// block is painted only into a canvas element of its id no smaller than the
// block, its run-length packets come out as rows of RGBA pixels, and a
// smaller block fills its canvas stretched pixel by pixel.
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const painted = [];
function canvas(id, width, height, localName = "canvas") {
  return {
    id, width, height, localName,
    getContext: () => ({ putImageData: (image) => painted.push({ id, data: Array.from(image.data) }) }),
  };
}
const elements = { c0: canvas("c0", 2, 2), div0: canvas("div0", 2, 2, "div"), wide: canvas("wide", 3, 2),
  narrow: canvas("narrow", 1, 2) };
const warnings = [];
const page = {
  console: { warn: (text) => warnings.push(text) },
  document: { getElementById: (id) => elements[id] || null },
  ImageData: function (data, width, height) { this.data = data; this.width = width; this.height = height; },
  TextDecoder, DataView, Uint8Array, Uint8ClampedArray,
};
page.window = page;
vm.createContext(page);
for (const script of ["vqmodules", "vqunits", "vqvalues", "vqentries", "vqreplies"]) {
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
