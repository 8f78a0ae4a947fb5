// The reply script's canvas decoder on blocks a running scope sent
// (scope_blocks.bin.gz), in Node: the median time to decode one block into
// the canvas's kept array, beside copying one decoded picture of that size
// (the least any painting of its bytes costs), measured in the same process.
//
//   node bench_canvas_block.js RESOURCES [RESOURCES ...]
//
// With several resource folders (a change and the tip before it), each is
// measured in a process of its own, the folders in turn for VQ_BENCH_ROUNDS
// (6) rounds: one process's compiled code does not favour the one measured
// first. Prints the medians by folder.
"use strict";
const fs = require("fs");
const vm = require("vm");
const zlib = require("zlib");
const { execFileSync } = require("child_process");

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

function pixelsOf(all) {
  const blocks = [];
  for (let at = 0; at < all.length; at += 4 + all.readUInt32LE(at)) {
    const block = all.subarray(at + 4, at + 4 + all.readUInt32LE(at));
    const zero = block.indexOf(0, 1);
    blocks.push(Uint8Array.from(block.subarray(zero + 1)));
  }
  return blocks;
}

function measure(resources) {
  const page = { console, document: { addEventListener: () => {} }, TextDecoder, DataView, Uint8Array, Uint8ClampedArray, Uint32Array, Int32Array };
  page.window = page;
  vm.createContext(page);
  for (const script of ["vqmodules", "vqunits", "vqvalues", "vqentries", "vqreplyparser", "vqcanvasblocks", "vqreplies"]) {
    vm.runInContext(fs.readFileSync(resources + "/js/" + script + ".js", "utf8"), page);
  }
  const decode = page.vq.replies.decodeCanvasPixels;
  const blocks = pixelsOf(zlib.gunzipSync(fs.readFileSync(__dirname + "/scope_blocks.bin.gz")));
  const size = new DataView(blocks[0].buffer);
  const width = size.getUint32(0, true), height = size.getUint32(4, true);
  const into = new Uint8ClampedArray(width * height * 4);
  const copy = new Uint8ClampedArray(into.length);
  const decodeUs = [], copyUs = [];
  for (let round = 0; round < 80; ++round) {
    let t = process.hrtime.bigint();
    for (const b of blocks) if (!decode(b, width, height, into)) throw new Error("a scope block is refused");
    decodeUs.push(Number(process.hrtime.bigint() - t) / 1e3 / blocks.length);
    t = process.hrtime.bigint();
    for (let k = 0; k < blocks.length; ++k) copy.set(into);
    copyUs.push(Number(process.hrtime.bigint() - t) / 1e3 / blocks.length);
  }
  // The first rounds compile the code.
  return { width, height, blocks: blocks.length, decodeUs: median(decodeUs.slice(20)), copyUs: median(copyUs.slice(20)) };
}

const folders = process.argv.slice(2);
if (process.env.VQ_BENCH_CANVAS_ONE) {
  console.log(JSON.stringify(measure(folders[0])));
} else {
  const rounds = Number(process.env.VQ_BENCH_ROUNDS || "6");
  const runs = new Map(folders.map((f) => [f, []]));
  for (let round = 0; round < rounds; ++round) {
    for (const f of folders) {
      const out = execFileSync(process.execPath, [__filename, f], { env: { ...process.env, VQ_BENCH_CANVAS_ONE: "1" } });
      runs.get(f).push(JSON.parse(out));
    }
  }
  for (const [f, r] of runs) {
    const decodeUs = median(r.map((x) => x.decodeUs)), copyUs = median(r.map((x) => x.copyUs));
    console.log("%s: %d x %d scope blocks, decoded %s us a block, copied %s us, ratio %s (median of %d runs)", f,
                r[0].width, r[0].height, decodeUs.toFixed(1), copyUs.toFixed(1), (decodeUs / copyUs).toFixed(2),
                r.length);
  }
}
