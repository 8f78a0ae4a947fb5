// What became of a value the user typed into a field: the field shows the
// value the device (or the session) holds, and beside it a message says
// what was typed and what was taken when the two differ ("-5 s is below the
// smallest time constant: 100 ns set"), or why the entry was refused. A
// refused or unreadable entry returns the field to the value it showed
// before. Plain DOM; vqtransport asks before it sends a field's value, and
// vqreplies tells of every value the session writes.
(function (global) {
  "use strict";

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

  function say(field, text, refused) {
    var message = messageOf(field, text !== "");
    if (!message) return;
    message.textContent = text;
    message.hidden = text === "";
    if (refused) message.setAttribute("data-vqrefused", "true"); else message.removeAttribute("data-vqrefused");
  }

  // What the field is, in the words of its label ("time constant").
  function quantity(field) {
    var label = field.id ? document.querySelector("label[for=\"" + CSS.escape(field.id) + "\"]") : null;
    var text = (label ? label.textContent : field.getAttribute("aria-label") || "").trim();
    if (!text) return "value";
    // A name's first word keeps its capitals only when it is an acronym.
    return /^[A-Z][a-z]/.test(text) ? text.charAt(0).toLowerCase() + text.slice(1) : text;
  }

  function unitOf(field) { return global.vqUnits ? global.vqUnits.unitOf(field) : ""; }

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
    if (unit && global.vqUnits) {
      var shown = global.vqUnits.shortText(value, unit);
      if (shown !== null) return shown;
    }
    return String(Number(value.toPrecision(7)));
  }

  function numberOf(text, unit) {
    return global.vqUnits ? global.vqUnits.parse(text, unit) : null;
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
      refuse(field, "\u201c" + String(text).trim() + "\u201d is not a number");
      return false;
    }
    pending[field.id] = { text: typedText(text, unit), value: value, unit: unit, integer: format === "int",
                          at: now() };
    return true;
  }

  // The entry is refused (here, or by the session, which names the field):
  // the field shows the value it showed before, the message says why.
  function refuse(field, why) {
    delete pending[field.id];
    if (global.vqReplies) global.vqReplies.showAgain(field);
    say(field, "refused: " + why, true);
  }

  // The session wrote `text` as the field's value.
  function shown(field, text) {
    if (!field || !field.id || !Object.prototype.hasOwnProperty.call(pending, field.id)) return;
    var entry = pending[field.id];
    if (now() - entry.at > ANSWER_MS) {
      delete pending[field.id];
      return;
    }
    var taken = Number(text);
    if (String(text).trim() === "" || !isFinite(taken)) return;
    var scale = Math.max(Math.abs(taken), Math.abs(entry.value));
    var difference = Math.abs(taken - entry.value);
    if (difference <= SAME * scale) {
      say(field, "", false);
      return;
    }
    var set = valueText(taken, entry.unit) + " set";
    var name = quantity(field);
    if (difference <= ROUNDED * scale || (entry.integer && difference < 1)) {
      say(field, entry.text + " is rounded: " + set, false);
    } else if (taken > entry.value) {
      say(field, entry.text + " is below the smallest " + name + ": " + set, false);
    } else {
      say(field, entry.text + " is above the largest " + name + ": " + set, false);
    }
  }

  global.vqEntries = { typed: typed, refuse: refuse, shown: shown, typedText: typedText };
})(window);
