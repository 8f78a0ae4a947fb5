// The page of the browser check: takes a session, opens the WebSocket with
// the server's protocol, shows the polled oscillator frequency, sets a new
// one by a command URI and shows the error block of a poll with an unknown
// session. Plain DOM.
(function () {
  "use strict";

  var token = null;
  var socket = null;

  function show(id, value) {
    document.getElementById(id).textContent = String(value);
  }

  function poll(sessionId) {
    socket.send("vqSessionId:" + sessionId + "\ndata:");
  }

  function onText(text) {
    if (text === "<vq></vq>") {
      show("opening", text);
      poll(token);
      return;
    }
    var doc = new DOMParser().parseFromString(text, "application/xml");
    var freq = doc.getElementsByTagName("freq")[0];
    if (freq) {
      show("freqpath", freq.getAttribute("path"));
      show("freq", freq.textContent);
      show("state", "polled");
    }
  }

  function onBinary(buffer) {
    var view = new DataView(buffer);
    show("errorkind", view.getUint8(0));
    show("errorstatus", view.getUint16(1, true));
    show("state", "error");
  }

  function open() {
    socket = new WebSocket("ws://" + location.host + "/ws", "vq-ui-protocol");
    socket.binaryType = "arraybuffer";
    socket.onmessage = function (event) {
      if (typeof event.data === "string") onText(event.data); else onBinary(event.data);
    };
    socket.onerror = function () { show("state", "socket error"); };
  }

  function start() {
    fetch("/").then(function (reply) { return reply.text(); }).then(function (page) {
      var doc = new DOMParser().parseFromString(page, "application/xhtml+xml");
      token = doc.getElementById("session").getAttribute("data-token");
      show("state", "session");
      open();
    }).catch(function (e) { show("state", "failed: " + e); });
  }

  window.vqCheck = {
    setFrequency: function (value) {
      var path = document.getElementById("freqpath").textContent;
      // A command from a browser names its session in the header.
      return fetch("/?action=set&path=" + path + "&format=double&data=" + value, { headers: { vqSessionId: token } })
        .then(function (reply) { show("state", reply.status === 200 ? "set" : "set failed " + reply.status); });
    },
    pollAgain: function () { show("state", "polling"); poll(token); },
    pollUnknownSession: function () { poll("0123456789abcdef0123456789abcdef"); }
  };

  document.addEventListener("DOMContentLoaded", start);
})();
