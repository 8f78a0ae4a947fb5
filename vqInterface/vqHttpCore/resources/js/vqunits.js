// Numbers with their units in the views' fields: a field whose row names a
// unit that takes a prefix shows its value scaled to a prefix, with the
// digits its quantity has ("100.000 000 kHz", "10.000 ms"), and what the user
// types there may carry a prefix and the unit ("1.5k", "10 ms", "2e3").
vq.define("units", [], function () {
  /* global BigInt */
  "use strict";

  // Units shown with a prefix, and the decimals of their scaled number: a
  // frequency to the micro-hertz of an oscillator at 1 kHz, the rest to
  // three decimals.
  var DECIMALS = { "Hz": 6, "s": 3, "V": 3, "A": 3, "Sa/s": 3 };
  // Units shown with fixed decimals and no prefix: a phase to the millidegree.
  var FIXED = { "deg": 3 };
  var THIN = "\u2009";
  // The prefix bands: the band of the magnitude's power of ten leaves one
  // to three digits before the point, as instrument displays do (1 kHz
  // reads 1.000 kHz, 0.5 reads 500 m).
  var BANDS = [
    { from: 9, letter: "G", scale: 1e-9 }, { from: 6, letter: "M", scale: 1e-6 },
    { from: 3, letter: "k", scale: 1e-3 }, { from: 0, letter: "", scale: 1 },
    { from: -3, letter: "m", scale: 1e3 }, { from: -6, letter: "\u00b5", scale: 1e6 },
    { from: -9, letter: "n", scale: 1e9 }, { from: -12, letter: "p", scale: 1e12 },
    { from: -15, letter: "f", scale: 1e15 }, { from: -18, letter: "a", scale: 1e18 },
  ];
  // What each unit measures, and the forms a user types it in: said when an
  // entry names another unit ("2 V is no frequency: type Hz, kHz or MHz").
  var QUANTITIES = { "Hz": ["frequency", "Hz, kHz or MHz"], "s": ["time", "s, ms, \u00b5s or ns"],
                     "V": ["voltage", "V, mV or \u00b5V"], "A": ["current", "A, mA or \u00b5A"],
                     "Sa/s": ["rate", "Sa/s, kSa/s or MSa/s"], "deg": ["phase", "deg"] };
  // A typed prefix as its power of ten ("u" for micro as well).
  var POWERS = { G: 9, M: 6, k: 3, K: 3, m: -3, u: -6, "\u00b5": -6, "\u03bc": -6,
                 n: -9, p: -12, f: -15, a: -18, z: -21 };

  // The band of `magnitude` as it reads with `decimals` decimals: a value
  // that rounds up to a thousand of its band (999.9999999 Hz at six
  // decimals) reads in the next one.
  function bandOf(magnitude, decimals) {
    if (magnitude === 0 || !isFinite(magnitude)) return BANDS[3];
    var v = Math.floor(Math.log10(magnitude));
    for (var i = 0; i < BANDS.length; ++i) {
      if (v < BANDS[i].from) continue;
      var rounded = Math.abs(Number((magnitude * BANDS[i].scale).toFixed(decimals)));
      return rounded >= 1000 && i > 0 ? BANDS[i - 1] : BANDS[i];
    }
    return { letter: "z", scale: 1e21 };
  }

  // Decimals beyond the first three in groups of three, as "000 000".
  function grouped(fixed) {
    var dot = fixed.indexOf(".");
    if (dot < 0) return fixed;
    var decimals = fixed.slice(dot + 1), groups = [];
    for (var i = 0; i < decimals.length; i += 3) groups.push(decimals.slice(i, i + 3));
    return fixed.slice(0, dot + 1) + groups.join(THIN);
  }

  // A double as a field shows it: the ten significant digits a measured
  // quantity holds at most, not the noise of its binary form
  // ("99999.999999056396" reads 100000, "0.10000000000000001" reads 0.1).
  // A whole number within 64 bits is no noise: it reads as the integer held
  // ("999999995904", not 999999995900), an integer's text as it came.
  function readableDouble(text) {
    var value = Number(text);
    if (text.trim() === "" || !isFinite(value)) return text;
    if (Number.isInteger(value) && Math.abs(value) < 18446744073709551616) {
      var digits = /^\s*([-+]?)0*(\d+)\s*$/.exec(text);
      if (digits) return (digits[1] === "-" && value !== 0 ? "-" : "") + digits[2];
      if (typeof BigInt === "function") return BigInt(value).toString();
    }
    return String(Number(value.toPrecision(10)));
  }

  // The text a field of `unit` shows for the value `text`; null when the
  // unit takes no prefix or the text is no finite number.
  function format(text, unit) {
    if (!shownWith(unit)) return null;
    var value = Number(text);
    if (String(text).trim() === "" || !isFinite(value)) return null;
    if (Object.prototype.hasOwnProperty.call(FIXED, unit)) {
      var fixed = value.toFixed(FIXED[unit]);
      if (Number(fixed) !== 0 || value === 0) return fixed + " " + unit;
      return tiny(value) + " " + unit;
    }
    var band = bandOf(Math.abs(value), DECIMALS[unit]);
    var scaled = (value * band.scale).toFixed(DECIMALS[unit]);
    if (Number(scaled) === 0 && value !== 0) return tiny(value) + " " + unit;
    if (Number(scaled) === 0) scaled = scaled.replace("-", "");
    return grouped(scaled) + " " + band.letter + unit;
  }

  // A value too small for the field's decimals and prefixes: in powers of
  // ten, so that a field never reads zero for a value that is not.
  function tiny(value) {
    return value.toExponential(3);
  }

  // A value of `unit` as a short text, to the seven digits a single
  // precision value holds and no more ("100 ns", "2.5 MHz"); null when the
  // unit takes no prefix.
  function shortText(value, unit) {
    if (!shownWith(unit) || !isFinite(value)) return null;
    if (Object.prototype.hasOwnProperty.call(FIXED, unit)) {
      var fixed = Number(value.toFixed(FIXED[unit]));
      return String(fixed !== 0 || value === 0 ? fixed : Number(value.toPrecision(7))) + " " + unit;
    }
    var band = bandOf(Math.abs(value), 6);
    return String(Number((value * band.scale).toPrecision(7))) + " " + band.letter + unit;
  }

  // Whether a field of `unit` shows its value with the unit.
  function shownWith(unit) {
    return Object.prototype.hasOwnProperty.call(DECIMALS, unit) || Object.prototype.hasOwnProperty.call(FIXED, unit);
  }

  // The number a user typed into a field of `unit`: a number, then at most a
  // prefix and the unit ("1.5k", "10 ms", "100 kHz", "1e-3 s"); null for any
  // other text.
  function parse(text, unit) {
    var compact = String(text).replace(/[\s\u2009\u202f]/g, "").replace(",", ".");
    if (unit && compact.slice(-unit.length) === unit) compact = compact.slice(0, -unit.length);
    var match = /^([-+]?(?:\d+\.?\d*|\.\d+))(?:[eE]([-+]?\d+))?(.?)$/.exec(compact);
    if (!match) return null;
    var power = match[3] === "" ? 0 : POWERS[match[3]];
    if (power === undefined) return null;
    // The prefix joins the exponent, so that "2.2n" reads as 2.2e-9 exactly
    // as the number typed that way would.
    var value = Number(match[1] + "e" + (Number(match[2] || 0) + power));
    return isFinite(value) ? value : null;
  }

  // Why `text` is no value of `unit`, when it is a number with a unit the
  // field does not take ("2 V is no frequency: type Hz, kHz or MHz"); null
  // for any other text.
  function wrongUnit(text, unit) {
    var trimmed = String(text).trim();
    var match = /^([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*([A-Za-z\u00b5\u03bc\u00b0%][A-Za-z/\u00b5\u03bc\u00b0%]*)$/
      .exec(trimmed.replace(",", "."));
    if (!match) return null;
    var typed = match[1] + " " + match[2];
    if (!Object.prototype.hasOwnProperty.call(QUANTITIES, unit)) return typed + " has a unit: type a plain number";
    var quantity = QUANTITIES[unit];
    return typed + " is no " + quantity[0] + ": type " + quantity[1];
  }

  // The unit a field is shown with: the fixed text of its row's unit cell,
  // when that unit takes a prefix ("" otherwise). Kept on the field.
  function unitOf(field) {
    var by = field.getAttribute("data-vqunitby");
    if (by) return chosenUnit(field, by);
    var known = field.getAttribute("data-vqunit");
    if (known !== null) return known;
    var row = field.closest ? field.closest(".vq-fields tr") : null;
    var cell = row ? row.querySelector(":scope > td.funit") : null;
    var named = namedUnit(cell);
    if (named) return namingUnit(field, cell, named.textContent.trim());
    var unit = cell && !cell.firstElementChild ? cell.textContent.trim() : "";
    if (!shownWith(unit)) unit = "";
    field.setAttribute("data-vqunit", unit);
    // The field names its unit itself and takes the unit cell's place.
    if (unit && field.parentNode === cell.previousElementSibling) {
      cell.classList.add("vq-unit-in-field");
      field.parentNode.classList.add("vq-with-unit");
    }
    return unit;
  }

  // The text the server sends as a row's unit (the unit of the signal a
  // trigger level is set on): the unit cell's one bound element.
  function namedUnit(cell) {
    var first = cell ? cell.firstElementChild : null;
    return first && first === cell.lastElementChild && first.hasAttribute("data-vqpath") ? first : null;
  }

  // A field whose unit the server names has that unit while it takes a
  // prefix, and names it itself then; it is not kept, as it follows the
  // server's text.
  function namingUnit(field, cell, unit) {
    var shown = shownWith(unit) ? unit : "";
    cell.classList.toggle("vq-unit-in-field", shown !== "");
    if (field.parentNode === cell.previousElementSibling) field.parentNode.classList.toggle("vq-with-unit", shown !== "");
    return shown;
  }

  // A field whose quantity a select chooses (data-vqunitby: its id;
  // data-vqunits: the unit of each choice, by its place) has the chosen
  // unit, and with data-vqchoicelabel the chosen option as its name. At the
  // choices listed in data-vqrepeatsat (places) it would repeat a quantity
  // another row of its view shows: its row is hidden then.
  function chosenUnit(field, by) {
    var select = document.getElementById(by);
    if (!select || select.selectedIndex < 0) return "";
    var row = field.closest("tr");
    var repeats = (field.getAttribute("data-vqrepeatsat") || "").split(" ");
    if (row) row.hidden = repeats.indexOf(String(select.selectedIndex)) >= 0;
    var label = field.id && field.hasAttribute("data-vqchoicelabel")
      ? document.querySelector("label[for=\"" + field.id + "\"]") : null;
    var name = select.options[select.selectedIndex].textContent;
    if (label && label.textContent !== name) label.textContent = name;
    var unit = (field.getAttribute("data-vqunits") || "").split(" ")[select.selectedIndex] || "";
    // The field names a unit it shows with; the cell names any other.
    var shown = shownWith(unit) ? unit : "";
    var cell = field.closest(".vq-fields tr").querySelector(":scope > td.funit");
    var cellText = shown ? "" : unit;
    if (cell && cell.textContent !== cellText) cell.textContent = cellText;
    // A field that names its unit takes the unit cell's width, as above.
    if (field.parentNode.localName === "td") field.parentNode.classList.toggle("vq-with-unit", shown !== "");
    return shown;
  }

  // What a text field of the views shows for a double, or null when it
  // shows the number as it is. The number as the server sent it is kept
  // (data-vqraw) for a change of unit.
  function fieldText(field, text) {
    if (!(field.localName === "input" && field.type === "text") && field.localName !== "span") return null;
    var unit = unitOf(field);
    if (unit || field.hasAttribute("data-vqunitby") || field.getAttribute("data-vqunit") === null) {
      field.setAttribute("data-vqraw", text);
    }
    return unit ? format(text, unit) : null;
  }

  // What a text field sends for what the user typed: the plain number when
  // the field shows a unit or holds numbers (`format` "double" or "int",
  // the latter rounded) and the text reads as one, else the text itself (the
  // server then says why it refuses it).
  function typedValue(field, text, format) {
    if (field.localName !== "input" || field.type !== "text") return text;
    var unit = unitOf(field);
    var numbers = format === "double" || format === "int";
    if (!unit && !numbers) return text;
    var value = parse(text, unit);
    if (value === null) return text;
    return String(format === "int" ? integerText(value) : value);
  }

  // An integer as the session reads it: one beyond 64 bits goes as the end
  // nearest to it (the session and the data server clamp it further to the
  // node's type), never as "1e+21", which is no integer to read.
  function integerText(value) {
    if (value >= 9223372036854775807) return "9223372036854775807";
    if (value <= -9223372036854775808) return "-9223372036854775808";
    return String(Math.round(value));
  }

  // A time base select (data-vqrate: the rate of its first choice, each
  // further one halves it) names each choice by the time span it gives for
  // the points of the field that names it in data-vqspanof, and its rate.
  function showSpans(select, points) {
    var rate = Number(select.getAttribute("data-vqrate"));
    if (!(points > 0) || !(rate > 0)) return;
    Array.prototype.forEach.call(select.options, function (option) {
      if (!option.hasAttribute("data-vqratetext")) {
        option.setAttribute("data-vqratetext", option.textContent.replace(/\s*\(.*\)\s*$/, ""));
      }
      var span = points / (rate / Math.pow(2, Number(option.value)));
      option.textContent = format(span, "s") + " (" + option.getAttribute("data-vqratetext") + ")";
    });
  }

  // After the page shows a value: what follows it. A field the user is
  // typing into (`typing(field)`, the entries' own rule) keeps the text
  // typed when its unit changes; the entry, once sent, is answered in the
  // new unit.
  function followValue(target, typing) {
    var keeps = function (field) { return typeof typing === "function" && typing(field); };
    if (target.localName === "select" && target.id) {
      // A field that acts at one choice only (data-vqshownat: the select's
      // id and that choice's value) is shown with its row at that choice.
      Array.prototype.forEach.call(document.querySelectorAll("[data-vqshownat]"), function (field) {
        var at = field.getAttribute("data-vqshownat").split(" ");
        if (at[0] === target.id) field.hidden = target.value !== at[1];
      });
      Array.prototype.forEach.call(document.querySelectorAll("[data-vqunitby=\"" + target.id + "\"]"), function (field) {
        // The name and the row follow the choice before the field's value
        // has come.
        unitOf(field);
        var raw = field.getAttribute("data-vqraw");
        var shown = raw === null ? null : fieldText(field, raw);
        if (shown !== null && !keeps(field)) field.value = shown;
      });
      return;
    }
    // A unit the server names: the row's field shows its number anew.
    var cell = target.parentNode;
    if (cell && cell.classList && cell.classList.contains("funit") && namedUnit(cell) === target) {
      var named = cell.previousElementSibling ? cell.previousElementSibling.querySelector("input[data-vqraw]") : null;
      if (named && !keeps(named)) {
        var raw = named.getAttribute("data-vqraw");
        var shownText = fieldText(named, raw);
        // Without a unit it takes, the number with its readable digits.
        named.value = shownText !== null ? shownText : readableDouble(raw);
      }
      return;
    }
    var spanOf = target.getAttribute && target.getAttribute("data-vqspanof");
    if (!spanOf) return;
    var select = document.getElementById(spanOf);
    if (select) showSpans(select, Number(target.value));
  }

  return { format: format, parse: parse, wrongUnit: wrongUnit, shortText: shortText, unitOf: unitOf, fieldText: fieldText,
           typedValue: typedValue, followValue: followValue, readableDouble: readableDouble };
});
