// What became of a value the user typed into a field: the field shows the
// value the device (or the session) holds, and beside it a message says
// what was typed and what was taken when the two differ ("-5 s is below the
// smallest time constant: 100 ns set"), or why the entry was refused. A
// refused or unreadable entry returns the field to the value it showed
// before. Plain DOM; vqtransport asks before it sends a field's value, and
// vqreplies tells of every value the session writes and of the answer to a
// device set.
//
// Any field's value can change from elsewhere: a device node by another
// client, a local value through the device node it stands for, a module's
// parameter when the module moves it for a set of another. A field compares
// with what was typed only the value the session names as the answer to
// this entry's set (the device's reply, the session's value once its device
// sets have their replies, the module's value after the set); an answer
// overtaken by another change names none, and nothing is said. A message
// goes once the field shows another value, and a refusal said while the
// page had no word from the device once it is connected again. A set that
// moves another field of the same module says so where the user typed.
vq.define("entries", ["units", "values"], function (units, values) {
  /* global BigInt */
  "use strict";

  var global = window;

  var XHTML = "http://www.w3.org/1999/xhtml";
  // Values this close are one value: a device that keeps single precision
  // writes 10 ms back as 9.999999776 ms.
  var SAME = 1e-6;
  // Taken values this close to the typed one were rounded, not limited.
  var ROUNDED = 1e-3;

  // How long a field waits for the answer to its set; a session that never
  // sends one leaves the entry without a message.
  var ANSWER_MS = 30000;

  // The entries waiting for their answer, by field id.
  var pending = {};
  // The fields typed into since their last entry was sent, by field id.
  var editing = {};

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
    message.vqBase = text;
    message.vqMoved = false;
  }

  function shownText(field) { return field.vqShown ? String(field.vqShown.text) : undefined; }

  function pathOf(field) { return (field.getAttribute("data-vqpath") || "").split(",")[0]; }

  // The module a field's path belongs to ("/module/tab0/sweep/"), or "".
  function moduleOf(field) {
    var match = /^\/module\/[^/]+\/[^/]+\//.exec(pathOf(field));
    return match ? match[0] : "";
  }

  // The other text fields of the same module, with the values they show.
  function siblingsOf(field, module) {
    var list = [];
    if (!module) return list;
    var fields = document.querySelectorAll("input[data-vqpath]");
    for (var i = 0; i < fields.length; ++i) {
      var other = fields[i];
      if (other === field || !other.id || !isTextField(other) || moduleOf(other) !== module) continue;
      list.push({ field: other, text: shownText(other) });
    }
    return list;
  }

  // An integer literal as an exact integer, or null.
  function exactInteger(text) {
    var trimmed = String(text).trim().replace(/^\+/, "");
    if (!/^-?\d+$/.test(trimmed) || typeof BigInt !== "function") return null;
    return BigInt(trimmed);
  }

  // Two value texts of the session are one value.
  function sameValue(a, b) {
    var x = exactInteger(a), y = exactInteger(b);
    if (x !== null && y !== null) return x === y;
    var p = Number(a), q = Number(b);
    if (!isFinite(p) || !isFinite(q)) return String(a).trim() === String(b).trim();
    return Math.abs(p - q) <= SAME * Math.max(Math.abs(p), Math.abs(q));
  }

  // The field's label as the page shows it ("Time constant"); a field
  // beside another of its row is named by the texts it is labelled by.
  function labelText(field) {
    var label = field.id ? document.querySelector("label[for=\"" + CSS.escape(field.id) + "\"]") : null;
    var by = (field.getAttribute("aria-labelledby") || "").split(" ").map(function (id) {
      return document.getElementById(id);
    }).filter(Boolean);
    if (!label && by.length) return by.map(function (e) { return e.textContent; }).join(" ").trim();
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

  // The user typed into the field: a new entry, sent when the field is left.
  function input(field) {
    if (field && field.id) editing[field.id] = true;
  }

  // Typed into since its last entry was sent.
  function edited(field) {
    return Boolean(field && field.id && editing[field.id]);
  }

  // The user is typing a new entry into the field now: nothing the session
  // writes for it, nor the answer to the entry before, replaces the text
  // before it is sent.
  function typing(field) {
    return edited(field) && document.activeElement === field;
  }

  // The field shows the session's value again, but for a new entry being
  // typed into it: the answer to an earlier one that comes meanwhile would
  // put back the value the user is typing over, and leaving the field would
  // send that value instead of the one typed.
  function showSessionValue(field) {
    if (!typing(field)) values.showAgain(field);
  }

  // Before a field's value is sent: false when the entry is refused here
  // (unreadable as a number in a field of numbers, or typed into a
  // view-only page), the field then shows its value again.
  function typed(field, text, format) {
    if (!field || !field.id) return true;
    delete editing[field.id];
    var refusal = document.body ? document.body.getAttribute("data-vqrefusal") || "" : "";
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
      // A number with another unit is named by the unit the field takes.
      var unitWrong = units.wrongUnit(text, unit);
      refuse(field, unitWrong !== null ? unitWrong + "." :
        "\u201c" + String(text).trim() + "\u201d is not a number; type a number");
      return false;
    }
    var module = moduleOf(field);
    var sent = String(units.typedValue(field, text, format));
    // An integer typed is compared as the integer it is, digits beyond a
    // double's too.
    var exact = null;
    if (format === "int") {
      exact = exactInteger(String(text).trim());
      if (exact === null && Number.isInteger(value) && typeof BigInt === "function") exact = BigInt(value);
    }
    // A set of a module's parameter is the module's news from now on: an
    // earlier entry of another of its fields has had its answer.
    if (module) {
      Object.keys(pending).forEach(function (id) { if (pending[id].module === module) delete pending[id]; });
      // What the module moved for an earlier entry was said of that entry.
      siblingsOf(field, module).forEach(function (sibling) {
        var message = messageOf(sibling.field, false);
        if (message && message.vqMoved) say(sibling.field, "", false);
      });
    }
    pending[field.id] = { text: typedText(text, unit), typed: String(text).trim(), sent: sent, value: value,
                          exact: exact, unit: unit, integer: format === "int", at: now(), module: module,
                          siblings: siblingsOf(field, module), moved: {}, answered: false };
    return true;
  }

  // The entry is refused (here, or by the session): the field shows the
  // value it showed before, the message names the field as its label does
  // and says why and what to do. `why` is the rest of a sentence ("the
  // device is away; set the value again once it is back"), or a sentence of
  // its own.
  function refuse(field, why, bySession) {
    var entry = hasPending(field) ? pending[field.id] : null;
    delete pending[field.id];
    showSessionValue(field);
    var name = labelText(field) || "The value";
    var reason = String(why).trim();
    // The session names the number it was sent ("not -9223372036854775808"
    // for "-1e30"): the message quotes what was typed.
    if (entry && entry.sent && entry.sent !== entry.typed && reason.indexOf(entry.sent) >= 0) {
      reason = reason.split(entry.sent).join(entry.typed);
    }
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

  // An integer's text as the integer it is ("9223372036854775807").
  function integerText(text, taken) {
    var exact = exactInteger(text);
    return exact !== null ? exact.toString() : String(Math.round(taken));
  }

  // What the entry left: `text` is the value the field shows as its answer.
  function compare(field, entry, text) {
    var taken = Number(text);
    if (String(text).trim() === "" || !isFinite(taken)) return;
    var name = quantity(field);
    var about = String(text);
    if (entry.integer) {
      var held = exactInteger(text);
      var set = integerText(text, taken) + " set";
      if (held !== null && entry.exact !== null) {
        // Exact at every end of a 64-bit integer: one off is a limit too.
        if (held === entry.exact) say(field, "", false);
        else if (held > entry.exact) say(field, entry.text + " is below the smallest " + name + ": " + set, false, about);
        else say(field, entry.text + " is above the largest " + name + ": " + set, false, about);
        return;
      }
      var off = Math.abs(taken - entry.value);
      if (off === 0) say(field, "", false);
      else if (off < 1) say(field, entry.text + " is rounded: " + set, false, about);
      else if (taken > entry.value) say(field, entry.text + " is below the smallest " + name + ": " + set, false, about);
      else say(field, entry.text + " is above the largest " + name + ": " + set, false, about);
      return;
    }
    var scale = Math.max(Math.abs(taken), Math.abs(entry.value));
    var difference = Math.abs(taken - entry.value);
    if (difference <= SAME * scale) {
      say(field, "", false);
      return;
    }
    var shown = valueText(taken, entry.unit) + " set";
    // A positive value below the device's step comes back as 0: rounded,
    // not the largest it takes; so is one taken at a step of the field's
    // own next to the typed one.
    if (difference <= ROUNDED * scale || (taken === 0 && entry.value > 0) || onStepBeside(field, entry.value, taken)) {
      say(field, entry.text + " is rounded: " + shown, false, about);
    } else if (taken > entry.value) {
      say(field, entry.text + " is below the smallest " + name + ": " + shown, false, about);
    } else {
      say(field, entry.text + " is above the largest " + name + ": " + shown, false, about);
    }
  }

  // The value a field takes whole parts of: its data-vqpartof, or the
  // period of the frequency the read-out data-vqperiodof names shows (a
  // width in seconds takes whole parts of the wave's period); 0 for none.
  function wholeOf(field) {
    if (field.hasAttribute("data-vqpartof")) return Number(field.getAttribute("data-vqpartof"));
    var source = document.getElementById(field.getAttribute("data-vqperiodof") || "");
    var frequency = source && source.vqShown ? Number(source.vqShown.text) : NaN;
    return frequency > 0 ? 1 / frequency : 0;
  }

  // A field that takes whole parts of a value only (data-vqpartof: that
  // value, W; a width of a period takes 360 / n degrees) steps to one of
  // the two parts beside the typed value: a step, not a limit. A value
  // beyond the parts it takes at all is limited, and said so.
  function onStepBeside(field, typed, taken) {
    var whole = wholeOf(field);
    if (!(whole > 0) || !(typed > 0) || !(typed <= whole)) return false;
    var n = Math.floor(whole / typed);
    return [n, n + 1].some(function (k) {
      return k >= 1 && Math.abs(whole / k - taken) <= SAME * Math.max(Math.abs(taken), whole / k);
    });
  }

  // The module moved other fields of its own for this entry's set (a sweep's
  // start below its new stop): said where the user typed, after what the
  // entry itself left.
  function tellMoved(field, entry) {
    var value = Number(shownText(field));
    entry.siblings.forEach(function (sibling) {
      var now = shownText(sibling.field);
      if (now === undefined || sibling.text === undefined || sameValue(now, sibling.text)) return;
      var taken = Number(now);
      var side = !isFinite(taken) || !isFinite(value) || taken === value ? "" : taken < value ? " below" : " above";
      entry.moved[sibling.field.id] = labelText(sibling.field) + " moved" + (side ? side + " the new " + quantity(field) : "") +
        ": " + valueText(taken, unitOf(sibling.field)) + " set";
    });
    var moves = Object.keys(entry.moved).map(function (id) { return entry.moved[id]; });
    if (!moves.length) return;
    var message = messageOf(field, false);
    var base = message && !message.hidden && message.vqBase !== undefined ? message.vqBase : "";
    say(field, (base ? base + "; " : "") + moves.join("; "), false, shownText(field));
    messageOf(field, false).vqBase = base;
    messageOf(field, false).vqMoved = true;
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
    if (hasPending(field)) {
      var entry = pending[field.id];
      if (now() - entry.at > ANSWER_MS) {
        delete pending[field.id];
      } else if (!entry.answered) {
        // Before its answer, a value may be anyone's.
        return;
      }
    }
    dropStale(field, text);
    // Another field of a module that took an entry: the module moved it for
    // that entry's set.
    var module = moduleOf(field);
    if (!module) return;
    Object.keys(pending).forEach(function (id) {
      var other = pending[id];
      var typedInto = document.getElementById(id);
      if (id === field.id || !typedInto || other.module !== module || !other.answered) return;
      if (now() - other.at <= ANSWER_MS) tellMoved(typedInto, other);
    });
  }

  // The session names `text` as the value its set left: compared with what
  // was typed while the field shows it; none, or another value shown, is a
  // change made elsewhere meanwhile, and nothing is said.
  function answered(field, text) {
    if (!hasPending(field)) return;
    var entry = pending[field.id];
    // A module may go on moving what it was set: its later values answer
    // too, until another entry.
    if (entry.module) entry.answered = true; else delete pending[field.id];
    // The field shows the session's value, not the text typed.
    showSessionValue(field);
    var current = shownText(field);
    var answer = String(text === undefined || text === null ? "" : text).trim();
    if (answer === "" || current === undefined || !sameValue(answer, current)) {
      say(field, "", false);
      return;
    }
    compare(field, entry, current);
    if (entry.module) tellMoved(field, entry);
  }

  // A read-only box that says how it is filled (data-vqwhy) says so to a
  // user who types or pastes into it, which changes nothing.
  function readOnlyInput(evt) {
    var field = evt.target;
    if (!field || !field.readOnly || !field.getAttribute || !field.getAttribute("data-vqwhy")) return;
    if (evt.type === "keydown") {
      var editing = evt.key && (evt.key.length === 1 || evt.key === "Backspace" || evt.key === "Delete");
      if (!editing || evt.ctrlKey || evt.metaKey || evt.altKey) return;
    }
    refuse(field, field.getAttribute("data-vqwhy"));
  }
  document.addEventListener("keydown", readOnlyInput, true);
  document.addEventListener("paste", readOnlyInput, true);

  return { input: input, edited: edited, typing: typing, typed: typed, refuse: refuse, shown: shown,
           answered: answered, typedText: typedText, connectedAgain: connectedAgain };
});
