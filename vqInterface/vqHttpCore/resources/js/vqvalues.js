// How a field shows a value the session wrote: a checkbox by its tick, a
// choice by its option (one of its own for a code the list lacks), a code
// by its name, a double with its field's unit or as readable digits. The
// field keeps the value it was last written, so that a refused entry can
// bring it back. Plain DOM.
vq.define("values", ["units"], function (units) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";

  function isFormField(target) {
    return target.namespaceURI === XHTML && /^(input|select|textarea)$/.test(target.localName);
  }

  // A code as its name: `data-vqnames` lists "code=name" pairs, `data-vqbits`
  // the names of a bit set's bits from the lowest ("None" without any); a
  // code without a name shows as itself.
  function codeName(target, text) {
    var word = text.trim();
    var code = word === "true" ? 1 : word === "false" ? 0 : Number(word);
    if (word === "" || !isFinite(code)) return text;
    var names = target.getAttribute("data-vqnames");
    if (names !== null) {
      var named = null;
      names.split("|").forEach(function (pair) {
        var at = pair.indexOf("=");
        if (at > 0 && Number(pair.slice(0, at)) === code) named = pair.slice(at + 1);
      });
      return named === null ? word : named;
    }
    var bits = target.getAttribute("data-vqbits");
    if (bits === null || code < 0 || Math.floor(code) !== code) return word;
    var each = bits.split("|");
    if (code >= Math.pow(2, each.length)) return word;
    var set = each.filter(function (name, bit) { return Math.floor(code / Math.pow(2, bit)) % 2 === 1; });
    return set.length ? set.join(", ") : "None";
  }

  function namesCodes(target) {
    return target.hasAttribute("data-vqnames") || target.hasAttribute("data-vqbits");
  }

  // A text cell of a table (class "innertext"): it shows any value as text,
  // an integer too.
  function isTextCell(target) {
    return target.namespaceURI === XHTML && target.classList.contains("innertext");
  }

  // A single choice shows the value the device reports even when its list
  // has no such option: an option of its own, named where the list names
  // codes, else the value itself; it goes once the value is one the list has.
  function chooseValue(select, text) {
    Array.prototype.slice.call(select.querySelectorAll("option[data-vqextra]")).forEach(function (option) {
      if (option.value !== text) option.remove();
    });
    var options = Array.prototype.slice.call(select.options);
    // A number names the option of the same number ("0.1" is "0.10000000000000001").
    var number = text.trim() === "" ? NaN : Number(text);
    var offered = options.filter(function (option) { return option.value === text; })[0] ||
      options.filter(function (option) { return isFinite(number) && Number(option.value) === number; })[0];
    if (!offered && text !== "") {
      offered = document.createElementNS(XHTML, "option");
      offered.value = text;
      offered.textContent = namesCodes(select) ? codeName(select, text) : text;
      offered.setAttribute("data-vqextra", "");
      select.appendChild(offered);
    }
    if (offered) offered.selected = true; else select.value = text;
  }

  // A live read-out (in a box of class "vq-live": a value that changes at
  // every update) rewrites its one text node in place rather than putting a
  // new one in, so that no rule or layout outside its box takes it for new
  // content. Any other text is put in anew, as what follows the page's
  // texts (the shell's watch) looks for. An empty text leaves it empty.
  //
  // Out of sight (farther from what is shown than the window is high, or
  // than its scrolling panel is; in a hidden tab) it keeps the text it is
  // sent and writes it as it comes near: its layout, paint and layers at
  // every update would cost a share of a core for nothing seen. The margin
  // keeps the write ahead of a wheel or key scroll; any scroll (a jump too)
  // and a box shown again (its size from nothing) write before the frame
  // that shows it.
  function showText(target, text) {
    var only = target.firstChild;
    var box = target.parentNode;
    var live = box && box.classList && box.classList.contains("vq-live");
    if (live && text !== "" && only && only === target.lastChild && only.nodeType === 3) {
      watchSight(box);
      box.vqHeld = box.vqAway ? text : null;
      if (!box.vqAway && only.data !== text) only.data = text;
      return;
    }
    if (live) box.vqHeld = null;
    target.textContent = text;
  }

  var sight = null;

  function writeHeld(box) {
    var text = box.vqHeld;
    box.vqHeld = null;
    if (typeof text === "string" && box.firstElementChild) box.firstElementChild.firstChild.data = text;
  }

  // Taken for near until the observer says otherwise again: its first
  // notice after observing comes whatever the box's state.
  function nearAgain(box) {
    box.vqAway = false;
    writeHeld(box);
    sight.far.unobserve(box);
    sight.far.observe(box);
  }

  // A box taken out of the page (its tab closed) is watched no more.
  function forget(box) {
    sight.watched.delete(box);
    sight.far.unobserve(box);
    sight.shown.unobserve(box);
    box.vqSight = false;
  }

  function watchSight(box) {
    if (box.vqSight) return;
    if (!sight) {
      if (typeof IntersectionObserver !== "function" || typeof ResizeObserver !== "function") return;
      var watched = new Set();
      sight = {
        watched: watched,
        far: new IntersectionObserver(function (entries) {
          entries.forEach(function (entry) {
            if (!entry.target.isConnected) forget(entry.target);
            entry.target.vqAway = !entry.isIntersecting;
            if (entry.isIntersecting) writeHeld(entry.target);
          });
        }, { rootMargin: "100% 0px", scrollMargin: "100% 0px" }),
        shown: new ResizeObserver(function (entries) {
          entries.forEach(function (entry) {
            if (entry.contentRect.width > 0 || entry.contentRect.height > 0) nearAgain(entry.target);
          });
        })
      };
      document.addEventListener("scroll", function () {
        watched.forEach(function (each) {
          if (!each.isConnected) forget(each);
          else if (each.vqAway) nearAgain(each);
        });
      }, { capture: true, passive: true });
    }
    box.vqSight = true;
    sight.watched.add(box);
    sight.far.observe(box);
    sight.shown.observe(box);
  }

  function isOn(text) {
    var word = String(text).trim().toLowerCase();
    return word !== "" && word !== "0" && word !== "false";
  }

  function showValue(target, text) {
    // A checkbox shows its bool by its tick; its value attribute is not seen.
    if (target.namespaceURI === XHTML && target.localName === "input" && target.type === "checkbox") {
      target.checked = isOn(text);
      return;
    }
    if (target.namespaceURI === XHTML && target.localName === "select" && !target.multiple) {
      chooseValue(target, text);
      return;
    }
    if (namesCodes(target) && !isFormField(target)) {
      showText(target, codeName(target, text));
      return;
    }
    if (isTextCell(target)) {
      showText(target, text);
      return;
    }
    if ("value" in target && target.namespaceURI === XHTML && target.localName !== "li") {
      target.value = text;
    } else {
      showText(target, text);
    }
  }

  // A value the session wrote for a field, kept with it: a refused entry
  // brings it back (showAgain).
  function showField(target, type, text) {
    showValue(target, type === "double" ? doubleText(target, text) : text);
    target.vqShown = { type: type, text: text };
  }

  // The bool the session wrote last for a box, whatever a click has ticked
  // since: false before it wrote any.
  function sessionHolds(target) { return Boolean(target.vqShown) && isOn(target.vqShown.text); }

  // The field shows the value the session wrote last again; one that never
  // had one is emptied, a box unticks what the user ticked.
  function showAgain(target) {
    var last = target.vqShown;
    if (last) {
      showValue(target, last.type === "double" ? doubleText(target, last.text) : last.text);
    } else if (target.localName === "input" && target.type === "checkbox") {
      target.checked = !target.checked;
    } else if ("value" in target && target.localName !== "select") {
      target.value = "";
    }
  }

  // A double with the unit its field names, else as readable digits: in an
  // edit field and in a read-only value shown as text alike.
  function doubleText(target, text) {
    // No value yet (a time form before its frequency is known): an edit
    // field is empty, its placeholder says why, never a raw "nan".
    if (isFormField(target) && /^[-+]?nan$/i.test(String(text).trim())) return "";
    var withUnit = target.namespaceURI === XHTML ? units.fieldText(target, text) : null;
    if (withUnit !== null) return withUnit;
    var readOnlyText = target.namespaceURI === XHTML && target.localName === 'span';
    return isFormField(target) || readOnlyText ? units.readableDouble(text) : text;
  }

  return { showField: showField, showAgain: showAgain, sessionHolds: sessionHolds, chooseValue: chooseValue,
           isFormField: isFormField, namesCodes: namesCodes, isTextCell: isTextCell };
});
