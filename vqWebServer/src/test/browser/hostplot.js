// The page of the plot check, served by the real session as its index page:
// polls its session over the WebSocket without pause, applies every reply
// and hands the plot script's commands to the next poll. The first poll
// gives the page its size. The root writes its children into its frame
// element, which a page description cannot hold (every element with an id
// there becomes an object): the frame takes the figure's place here.
(function () {
  "use strict";

  var frame = document.createElementNS("http://www.w3.org/1999/xhtml", "div");
  frame.id = "mainframe";
  document.getElementById("hf").replaceWith(frame);

  var token = document.getElementById("session").getAttribute("data-token");
  var pending = ["?action=resize&x=1360&y=640"];
  var polls = 0;
  var failures = [];
  var socket = new WebSocket("ws://" + location.host + "/ws", "vq-ui-protocol");
  socket.binaryType = "arraybuffer";

  function poll() {
    var commands = pending.join(";");
    pending = [];
    socket.send("vqSessionId:" + token + "\ndata:" + commands);
  }

  socket.onopen = poll;
  function applyBlock(block) {
    window.vq.replies.applyBinary(block, function (kind, status, message) {
      failures.push("error block " + status + ": " + message);
    });
  }
  // An answer's text, then the blocks its envelope names: applied after it.
  function onAnswer(text, blocks) {
    if (text !== "<vq></vq>") {
      try {
        window.vq.replies.applyReply(text);
      } catch (e) {
        failures.push(String(e));
        console.error(String(e));
      }
    }
    blocks.forEach(applyBlock);
    ++polls;
    setTimeout(poll, 20);
  }
  var reader = window.vq.transport.answerReader(onAnswer, applyBlock);
  socket.onmessage = function (event) { reader.take(event.data); };
  socket.onerror = function () { failures.push("socket error"); };

  // The commands of the plot script, the last ones kept for the evidence.
  var sent = [];
  // The page's transport does not start (the page names no session on its
  // body): this poll carries what the plot script hands it.
  window.vq.transport.send = function (command) {
    pending.push(command);
    sent.push(command);
    if (sent.length > 40) sent.shift();
  };
  window.vq.transport.state = function () { return { token: token }; };
  window.vqCheck = {
    polls: function () { return polls; },
    failures: failures,
    sent: sent,
    token: token,
  };
})();
