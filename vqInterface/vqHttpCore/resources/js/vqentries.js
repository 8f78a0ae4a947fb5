// What became of a value the user typed into a field: the field shows the
// value the device (or the session) holds, and beside it a message says
// what was typed and what was taken when the two differ ("-5 s is below the
// smallest time constant: 100 ns set"), or why the entry was refused. A
// refused or unreadable entry returns the field to the value it showed
// before. Plain DOM; vqtransport asks before it sends a field's value, and
// vqreplies tells of every value the session writes and of the answer to a
// device set.
//
// A device node can be changed by another client at any time: a field bound
// to one compares with what was typed only the value the session marks as
// the answer to this entry's set. A field of the session's own (a /local or
// /module path) has no other writer, and its first values after the entry
// are the answer. A message goes once the field shows another value, and a
// refusal said while the page had no word from the device once it is
// connected again.
vq.define("entries", ["units", "values"], function (units, values) {
  "use strict";

  var global = window;

  var XHTML = "http://www.w3.org/1999/xhtml";
  // How long after an entry the values written for its field are the
  // answer to it: a module takes its clamped value over at its next step,
  // after the session echoed the typed one.
  var ANSWER_MS = 5000;
  // Values this close are one value: a device that keeps single precision
  // writes 10 ms back as 9.999999776 ms.
  var SAME = 1e-6;
  // Taken values this close to the typed one were rounded, not limited.
  var ROUNDED = 1e-3;

  // How long a device field waits for the answer to its set; a data server
  // that never sends one leaves the entry without a message.
  var DEVICE_ANSWER_MS = 30000;

  // The entries waiting for their answer, by field id.
  var pending = {};

  function now() { return global.performance ? global.performance.now() : Date.now(); }

  function isTextField(field) {
    return field && field.namespaceURI === XHTML && field.localName === "input" && field.type === "text";
  }

  // The message element beside the field, made the first time; the field
  // names it as its description.
  function messageOf(field, make) {
    var id = field.id + "-entry";
    var message = document.getElementById(id);
    if (message || !make) return message;
    message = document.createElementNS(XHTML, "span");
    message.id = id;
    message.className = "vq-entry-message";
    message.setAttribute("role", "status");
    field.insertAdjacentElement("afterend", message);
    var described = (field.getAttribute("aria-describedby") || "").split(" ").filter(Boolean);
    if (described.indexOf(id) < 0) field.setAttribute("aria-describedby", described.concat([id]).join(" "));
    return message;
  }

  // `about`: the value text the field showed when the message was said; the
  // message goes when the field shows another.
  function say(field, text, refused, about) {
    var message = messageOf(field, text !== "");
    if (!message) return;
    message.textContent = text;
    message.hidden = text === "";
    if (refused) message.setAttribute("data-vqrefused", "true"); else message.removeAttribute("data-vqrefused");
    message.vqAbout = text === "" ? undefined : about;
  }

  function shownText(field) { return field.vqShown ? String(field.vqShown.text) : undefined; }

  // A field bound to a device node: its value may change from elsewhere.
  function boundToDevice(field) {
    var path = (field.getAttribute("data-vqpath") || "").split(",")[0];
    return path !== "" && path.indexOf("/local/") !== 0 && path.indexOf("/module/") !== 0;
  }

  // The field's label as the page shows it ("Time constant").
  function labelText(field) {
    var label = field.id ? document.querySelector("label[for=\"" + CSS.escape(field.id) + "\"]") : null;
    return (label ? label.textContent : field.getAttribute("aria-label") || "").trim();
  }

  // What the field is, in the words of its label ("time constant").
  function quantity(field) {
    var text = labelText(field);
    if (!text) return "value";
    // A name's first word keeps its capitals only when it is an acronym.
    return /^[A-Z][a-z]/.test(text) ? text.charAt(0).toLowerCase() + text.slice(1) : text;
  }

  function unitOf(field) { return units.unitOf(field); }

  // The typed text with the field's unit, as the user meant it: "-5" in a
  // field of seconds reads "-5 s", "90k" in one of hertz "90 kHz".
  function typedText(text, unit) {
    var trimmed = String(text).trim();
    if (!unit) return trimmed;
    var compact = trimmed.replace(/[\s\u2009\u202f]/g, "");
    if (compact.slice(-unit.length) === unit) compact = compact.slice(0, -unit.length);
    var match = /^([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)([GMkKmun\u00b5\u03bcpfa]?)$/.exec(compact);
    if (!match) return trimmed;
    var prefix = match[2] === "u" || match[2] === "\u03bc" ? "\u00b5" : match[2] === "K" ? "k" : match[2];
    return match[1] + " " + prefix + unit;
  }

  // A value as a short text with the field's unit ("100 ns", "1 MHz").
  function valueText(value, unit) {
    if (unit) {
      var shown = units.shortText(value, unit);
      if (shown !== null) return shown;
    }
    return String(Number(value.toPrecision(7)));
  }

  function numberOf(text, unit) {
    return units.parse(text, unit);
  }

  // Before a field's value is sent: false when the entry is refused here
  // (unreadable as a number in a field of numbers, or typed into a
  // view-only page), the field then shows its value again.
  function typed(field, text, format) {
    if (!field || !field.id) return true;
    var refusal = document.body ? document.body.getAttribute("data-vqviewonly") || "" : "";
    if (refusal && refusal.indexOf("$") < 0) {
      refuse(field, refusal);
      return false;
    }
    if (!isTextField(field)) return true;
    delete pending[field.id];
    say(field, "", false);
    if (format !== "double" && format !== "int") return true;
    var unit = unitOf(field);
    var value = numberOf(text, unit);
    if (value === null) {
      refuse(field, "\u201c" + String(text).trim() + "\u201d is not a number; type a number");
      return false;
    }
    pending[field.id] = { text: typedText(text, unit), value: value, unit: unit, integer: format === "int",
                          at: now(), device: boundToDevice(field) };
    return true;
  }

  // The entry is refused (here, or by the session): the field shows the
  // value it showed before, the message names the field as its label does
  // and says why and what to do. `why` is the rest of a sentence ("the
  // device is away; set the value again once it is back"), or a sentence of
  // its own.
  function refuse(field, why, bySession) {
    delete pending[field.id];
    values.showAgain(field);
    var name = labelText(field) || "The value";
    var reason = String(why).trim();
    var text = /[.!?]$/.test(reason) ? name + " not set. " + reason : name + " not set: " + reason + ".";
    say(field, text, true, shownText(field));
    // Refused by the session while the page had no word from the device
    // (it was away, or the data server did not answer): the message is of
    // that time, and goes once the page is connected again.
    var message = messageOf(field, false);
    if (message) message.vqPassing = Boolean(bySession) && !connectedNow();
  }

  function connectedNow() {
    var connection = document.getElementById("vqconnection");
    return !connection || connection.getAttribute("data-vqstate") === "connected";
  }

  // The page is connected again: what was said of the time without the
  // device goes.
  function connectedAgain() {
    var messages = document.querySelectorAll(".vq-entry-message");
    for (var i = 0; i < messages.length; ++i) {
      var message = messages[i];
      if (!message.vqPassing || message.hidden) continue;
      message.vqPassing = false;
      var field = document.getElementById(message.id.slice(0, -"-entry".length));
      if (field) say(field, "", false);
    }
  }

  function hasPending(field) {
    return field && field.id && Object.prototype.hasOwnProperty.call(pending, field.id);
  }

  // What the entry left: `text` is the value the field shows as its answer.
  function compare(field, entry, text) {
    var taken = Number(text);
    if (String(text).trim() === "" || !isFinite(taken)) return;
    var scale = Math.max(Math.abs(taken), Math.abs(entry.value));
    var difference = Math.abs(taken - entry.value);
    if (difference <= SAME * scale) {
      say(field, "", false);
      return;
    }
    var set = (entry.integer ? String(taken) : valueText(taken, entry.unit)) + " set";
    var name = quantity(field);
    if (difference <= ROUNDED * scale || (entry.integer && difference < 1)) {
      say(field, entry.text + " is rounded: " + set, false, String(text));
    } else if (taken > entry.value) {
      say(field, entry.text + " is below the smallest " + name + ": " + set, false, String(text));
    } else {
      say(field, entry.text + " is above the largest " + name + ": " + set, false, String(text));
    }
  }

  // A message about a value the field no longer shows goes.
  function dropStale(field, text) {
    var message = messageOf(field, false);
    if (message && !message.hidden && message.vqAbout !== undefined && message.vqAbout !== String(text)) {
      say(field, "", false);
    }
  }

  // The session wrote `text` as the field's value.
  function shown(field, text) {
    if (!field || !field.id) return;
    if (!hasPending(field)) {
      dropStale(field, text);
      return;
    }
    var entry = pending[field.id];
    if (now() - entry.at > (entry.device ? DEVICE_ANSWER_MS : ANSWER_MS)) {
      delete pending[field.id];
      dropStale(field, text);
      return;
    }
    // A device field's value before the answer may be anyone's.
    if (entry.device) return;
    compare(field, entry, text);
  }

  // The session marks the value the field shows as the answer to its set.
  function answered(field) {
    if (!hasPending(field)) return;
    var entry = pending[field.id];
    delete pending[field.id];
    // The field shows the device's value, not the text typed.
    values.showAgain(field);
    var text = shownText(field);
    if (text !== undefined) compare(field, entry, text);
  }

  return { typed: typed, refuse: refuse, shown: shown, answered: answered, typedText: typedText,
           connectedAgain: connectedAgain };
});
