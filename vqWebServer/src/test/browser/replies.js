// The page of the reply applier check: takes a session, polls it over the
// WebSocket without pause and applies every reply with vq.replies. A value
// typed into the frequency field goes to the session as a command URI.
(function () {
  "use strict";

  var token = null;
  var socket = null;
  var applied = 0;
  var nextCommand = "";
  var waiting = [];
  var failures = [];

  function show(id, value) {
    document.getElementById(id).textContent = String(value);
  }

  function poll() {
    var command = nextCommand;
    nextCommand = "";
    socket.send("vqSessionId:" + token + "\ndata:" + command);
  }

  function applyBlock(block) {
    window.vq.replies.applyBinary(block, function (kind, status, message) {
      failures.push("error block " + status + ": " + message);
    });
  }

  function onText(text, blocks) {
    if (text !== "<vq></vq>") {
      try {
        window.vq.replies.applyReply(text);
      } catch (e) {
        failures.push(String(e));
        console.error(String(e));
      }
      blocks.forEach(applyBlock);
      show("applied", ++applied);
      show("state", "polling");
      // The reply's binary blocks are applied with it, before a waiter goes
      // on (in a microtask after this handler).
      waiting = waiting.filter(function (w) {
        if (applied < w.after) return true;
        w.resolve();
        return false;
      });
    }
    setTimeout(poll, 20);
  }

  function open() {
    socket = new WebSocket("ws://" + location.host + "/ws", "vq-ui-protocol");
    socket.binaryType = "arraybuffer";
    // An answer's text, then the blocks its envelope names: applied after it.
    var reader = window.vq.transport.answerReader(onText, applyBlock);
    socket.onmessage = function (event) { reader.take(event.data); };
    socket.onerror = function () { show("state", "socket error"); };
  }

  function sendTyped(event) {
    if (event.key !== "Enter") return;
    var field = event.target;
    fetch("/?action=set&path=" + field.getAttribute("data-path") + "&format=double&data=" +
          encodeURIComponent(field.value), { headers: { vqSessionId: token } })
      .then(function (reply) { if (reply.status !== 200) failures.push("set answered " + reply.status); });
  }

  function start() {
    document.getElementById("freqinput").addEventListener("keydown", sendTyped);
    fetch("/").then(function (reply) { return reply.text(); }).then(function (page) {
      var doc = new DOMParser().parseFromString(page, "application/xhtml+xml");
      token = doc.getElementById("session").getAttribute("data-token");
      open();
    }).catch(function (e) { show("state", "failed: " + e); });
  }

  window.vqCheck = {
    // Asks for one fragment of every type made from the hex-coded bytes;
    // resolves once that reply and its binary blocks are applied (the poll in
    // flight may still come first).
    replies: function (hex) {
      nextCommand = "replies-" + hex;
      return new Promise(function (resolve) { waiting.push({ after: applied + 3, resolve: resolve }); });
    },
    failures: function () { return failures.slice(); }
  };

  document.addEventListener("DOMContentLoaded", start);
})();
