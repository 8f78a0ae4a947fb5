// The floor fed by the socket: what a renderer pays merely to receive a
// page's replies over its WebSocket, without applying them. `record(page,
// ms)` takes down, for `ms`, every message the page's WebSocket received
// and every poll it sent, with the handshake's agreement (its extensions
// and protocol); its installer goes into the page before its scripts run.
// `serve(recorded)` answers, on a free loopback port, each poll with the
// next recorded reply, cycling: path "/two" in the messages the page got
// (its text, then its canvas blocks), path "/one" the same bytes joined
// into one binary message; compressed as the page's server compresses
// when the handshake agreed to it (each message on its own, level 1, a
// window of 2^13, a message under 256 bytes as it is). Node's own modules
// speak the protocol: no package, nothing past 127.0.0.1. Used by
// bench_start_views.js beside the floor of the same picture.
"use strict";
const crypto = require("crypto");
const http = require("http");
const zlib = require("zlib");

// The page's server leaves a message this short as it is.
const LEAST_DEFLATED = 256;
const DEFLATE = { level: 1, windowBits: 13, memLevel: 6, finishFlush: zlib.constants.Z_SYNC_FLUSH };

// Runs in the page before its scripts: its WebSocket's messages and polls
// are taken down while window.vqFeedRecord is an array.
function installRecorder() {
  const Native = window.WebSocket;
  const note = (entry) => {
    if (Array.isArray(window.vqFeedRecord)) window.vqFeedRecord.push(entry);
  };
  class Recorded extends Native {
    constructor(...args) {
      super(...args);
      window.vqFeedSocket = this;
      this.addEventListener("message", (event) => {
        if (!Array.isArray(window.vqFeedRecord)) return;
        if (typeof event.data === "string") {
          note({ text: event.data });
          return;
        }
        const bytes = new Uint8Array(event.data);
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        note({ binary: btoa(binary) });
      });
    }

    send(data) {
      note({ poll: String(data).length });
      return super.send(data);
    }
  }
  window.WebSocket = Recorded;
}

// The page's replies for `ms`: one update for each poll, the messages that
// came after it (a poll's reply ends with its text), with the length of
// the poll; the handshake's extensions and protocol.
async function record(page, ms) {
  const taken = await page.evaluate(async (span) => {
    window.vqFeedRecord = [];
    await new Promise((resolve) => setTimeout(resolve, span));
    const entries = window.vqFeedRecord;
    window.vqFeedRecord = null;
    const socket = window.vqFeedSocket;
    return { entries, extensions: socket ? socket.extensions : "", protocol: socket ? socket.protocol : "" };
  }, ms);
  const updates = [];
  let current = null;
  for (const e of taken.entries) {
    if (e.poll !== undefined) {
      current = { poll: e.poll, messages: [] };
      updates.push(current);
    } else if (current) {
      current.messages.push(e.text !== undefined ? { binary: false, bytes: Buffer.from(e.text, "utf8") }
        : { binary: true, bytes: Buffer.from(e.binary, "base64") });
    }
  }
  // The last poll may still be on its way: only answered ones are replayed.
  return { extensions: taken.extensions, protocol: taken.protocol,
           updates: updates.filter((u) => u.messages.length > 0) };
}

// A frame from the server: FIN, RSV1 when compressed, no mask.
function frame(binary, payload, compressed) {
  const length = payload.length;
  const head = length < 126 ? Buffer.alloc(2) : length < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  head[0] = 0x80 | (compressed ? 0x40 : 0) | (binary ? 2 : 1);
  if (length < 126) {
    head[1] = length;
  } else if (length < 65536) {
    head[1] = 126;
    head.writeUInt16BE(length, 2);
  } else {
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  return Buffer.concat([head, payload]);
}

function message(binary, bytes, deflate) {
  if (!deflate || bytes.length < LEAST_DEFLATED) return frame(binary, bytes, false);
  const packed = zlib.deflateRawSync(bytes, DEFLATE);
  // The flushed stream without its last empty block's four bytes.
  return frame(binary, packed.subarray(0, packed.length - 4), true);
}

// Each update's frames in both forms, made once: what the socket carries
// then costs the server nothing but the write.
function framesOf(recorded, deflate) {
  return recorded.updates.map((u) => ({
    two: Buffer.concat(u.messages.map((m) => message(m.binary, m.bytes, deflate))),
    one: u.messages.length === 1 ? message(u.messages[0].binary, u.messages[0].bytes, deflate)
      : message(true, Buffer.concat(u.messages.map((m) => m.bytes)), deflate),
  }));
}

// The messages and bytes of an update on the wire, per form.
function describe(recorded, deflate) {
  const frames = framesOf(recorded, deflate);
  const n = Math.max(1, frames.length);
  return {
    updates: recorded.updates.length,
    messagesPerUpdate: recorded.updates.reduce((s, u) => s + u.messages.length, 0) / n,
    bytesPerUpdate: recorded.updates.reduce((s, u) => s + u.messages.reduce((t, m) => t + m.bytes.length, 0), 0) / n,
    wireBytesPerUpdate: { two: frames.reduce((s, f) => s + f.two.length, 0) / n,
                          one: frames.reduce((s, f) => s + f.one.length, 0) / n },
    pollBytes: recorded.updates.reduce((s, u) => s + u.poll, 0) / n,
    extensions: recorded.extensions,
  };
}

// The loopback server answering the floor's polls: resolves to { port,
// close, polls }. A connection whose handshake offers no compression gets
// none, as the page's server does.
function serve(recorded) {
  const server = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  const counts = { polls: 0 };
  const sockets = new Set();
  server.on("upgrade", (req, socket) => {
    const form = req.url === "/one" ? "one" : req.url === "/two" ? "two" : null;
    const key = req.headers["sec-websocket-key"];
    if (!form || !key || recorded.updates.length === 0) {
      socket.end("HTTP/1.1 400 Bad Request\r\n\r\n");
      return;
    }
    const offered = String(req.headers["sec-websocket-extensions"] || "");
    const deflate = /permessage-deflate/.test(recorded.extensions) && /permessage-deflate/.test(offered);
    const frames = framesOf(recorded, deflate);
    const accept = crypto.createHash("sha1").update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
    let answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      "Sec-WebSocket-Accept: " + accept + "\r\n";
    if (deflate) answer += "Sec-WebSocket-Extensions: " + recorded.extensions + "\r\n";
    const protocols = String(req.headers["sec-websocket-protocol"] || "").split(",").map((p) => p.trim());
    if (recorded.protocol && protocols.indexOf(recorded.protocol) >= 0) {
      answer += "Sec-WebSocket-Protocol: " + recorded.protocol + "\r\n";
    }
    socket.write(answer + "\r\n");
    socket.setNoDelay(true);
    // Left open by a run that failed, it keeps no driver from ending.
    socket.unref();
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => socket.destroy());
    let next = 0;
    let pending = Buffer.alloc(0);
    socket.on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      // The client's frames, masked: each message's last frame is answered
      // with the next update, a close with a close.
      for (;;) {
        if (pending.length < 2) return;
        const fin = (pending[0] & 0x80) !== 0;
        const opcode = pending[0] & 0x0f;
        let length = pending[1] & 0x7f;
        let at = 2;
        if (length === 126) {
          if (pending.length < 4) return;
          length = pending.readUInt16BE(2);
          at = 4;
        } else if (length === 127) {
          if (pending.length < 10) return;
          length = Number(pending.readBigUInt64BE(2));
          at = 10;
        }
        if (pending[1] & 0x80) at += 4;
        if (pending.length < at + length) return;
        pending = pending.subarray(at + length);
        if (opcode === 8) {
          socket.end(Buffer.from([0x88, 0]));
          return;
        }
        if (fin && opcode !== 9 && opcode !== 10) {
          counts.polls++;
          socket.write(frames[next++ % frames.length][form]);
        }
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.unref();
    server.listen(0, "127.0.0.1", () => resolve({
      port: server.address().port,
      counts,
      close: () => new Promise((done) => {
        for (const s of sockets) s.destroy();
        server.close(() => done());
      }),
    }));
  });
}

module.exports = { installRecorder, record, serve, describe };
