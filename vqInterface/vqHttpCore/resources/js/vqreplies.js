// Applies the server's poll replies to the page: each data element of a
// reply names a page element by its childid and says by its type what to do
// with its content; binary blocks carry raw pixels for a canvas
// (vqcanvasblocks.js paints them). The reply's text is read by
// vqreplyparser.js. Plain DOM.
//
// The server escapes every text it puts into a reply, so the markup found
// here is the server's own and is imported as it is.
vq.define("replies", ["units", "values", "entries", "replyparser", "canvasblocks"], function (units, values, entries,
    replyparser, canvasblocks) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";
  var SVG = "http://www.w3.org/2000/svg";

  function elementChildren(node) {
    var list = [];
    for (var child = node.firstElementChild; child; child = child.nextElementSibling) list.push(child);
    return list;
  }

  // The nodes a data element carries: the children of the html wrapper, or
  // its one element (an SVG document, a div). The parsed reply is dropped
  // once applied, so its nodes move into the page rather than being copied.
  function importedContent(data) {
    var first = data.firstElementChild;
    if (!first) return [];
    var nodes = first.namespaceURI === XHTML && first.localName === "html" ? elementChildren(first) : [first];
    return nodes.map(function (node) { return document.adoptNode(node); });
  }

  function replaceChildrenWith(target, nodes) {
    while (target.firstChild) target.removeChild(target.firstChild);
    nodes.forEach(function (node) { target.appendChild(node); });
  }

  // A module's progress in percent: the bar, and beside it the number as
  // a user reads it ("40 %").
  function showProgress(target, text) {
    var percent = Number(text);
    if (text.trim() === "" || !isFinite(percent)) return;
    target.value = percent;
    var shown = target.nextElementSibling;
    if (shown && shown.classList.contains("vq-progress-text")) shown.textContent = String(percent) + " %";
  }

  // A value for a field: shown, and told to the entry that may wait for it.
  function showField(target, type, text) {
    values.showField(target, type, text);
    entries.shown(target, text);
  }

  function toggleClass(element, name, on) {
    if (on) element.classList.add(name); else element.classList.remove(name);
  }

  function splitList(text) {
    return String(text).split(",").filter(function (key) { return key !== ""; });
  }

  var appliers = {
    // The element itself gives way to the new markup. An SVG group is
    // replaced by the group of the same id in the new document; anything
    // else by the whole document.
    replace: function (target, data) {
      var nodes = importedContent(data);
      if (target.namespaceURI === SVG && nodes.length === 1 && nodes[0].localName === "svg") {
        var group = nodes[0].querySelector("[id=\"" + CSS.escape(target.id) + "\"]");
        if (group) nodes = [group];
      }
      target.replaceWith.apply(target, nodes);
    },
    // {"name": "value"}: an empty value removes the attribute.
    attribute: function (target, data) {
      var members = JSON.parse(data.textContent);
      Object.keys(members).forEach(function (name) {
        var value = String(members[name]);
        if (value === "") target.removeAttribute(name); else target.setAttribute(name, value);
      });
    },
    // A read-only value is read, not edited: it leaves the tab order. A
    // select list knows no read-only state: it is disabled instead.
    readonly: function (target, data) {
      var readOnly = Number(data.textContent) !== 0;
      if (readOnly) {
        target.setAttribute("readonly", "readonly");
        target.setAttribute("tabindex", "-1");
      } else {
        target.removeAttribute("readonly");
        target.removeAttribute("tabindex");
      }
      if (target.localName === "select") target.disabled = readOnly;
    },
    text_content: function (target, data) { target.textContent = data.textContent; },
    image: function (target, data) { replaceChildrenWith(target, importedContent(data)); },
    svg: function (target, data) { replaceChildrenWith(target, importedContent(data)); },
    // The selected page of a tab set: the n-th child is marked. An edit
    // field of integer values gets the same type word: it shows the value.
    int: function (target, data) {
      if (target.localName === "progress") {
        showProgress(target, data.textContent);
        return;
      }
      if (values.isFormField(target) || values.namesCodes(target) || values.isTextCell(target)) {
        showField(target, "int", data.textContent);
        return;
      }
      var index = Number(data.textContent);
      target.setAttribute("data-selected", String(index));
      elementChildren(target).forEach(function (child, i) { toggleClass(child, "selected", i === index); });
    },
    // {"options": [{"<value>": {"label": "<label>", "selected": 1, "disabled": true}}]};
    // "selected" and "disabled" may be missing.
    selectoptions: function (target, data) {
      var options = JSON.parse(data.textContent).options || [];
      while (target.firstChild) target.removeChild(target.firstChild);
      options.forEach(function (entry) {
        Object.keys(entry || {}).forEach(function (value) {
          var fields = entry[value];
          if (!fields || typeof fields !== "object") fields = { label: fields };
          var option = document.createElementNS(XHTML, "option");
          option.value = value;
          option.textContent = String(fields.label === undefined ? value : fields.label);
          option.disabled = fields.disabled === true;
          option.selected = Number(fields.selected) === 1 || fields.selected === true;
          target.appendChild(option);
        });
      });
    },
    // The chosen values, separated by commas for a list of several.
    selectselection: function (target, data) {
      var text = data.textContent;
      if (!target.multiple) {
        values.chooseValue(target, text);
        return;
      }
      var chosen = {};
      splitList(text).forEach(function (value) { chosen[value] = true; });
      Array.prototype.forEach.call(target.options, function (option) {
        option.selected = chosen[option.value] === true;
      });
    },
    // The session refused what the user typed into the field: why.
    refusal: function (target, data) {
      entries.refuse(target, data.textContent, true);
    },
    // The value the field's set left (none when another change overtook
    // it): the answer to the entry.
    answer: function (target, data) {
      entries.answered(target, data.textContent);
    },
    // A body of the target's own id (a table body) brings rows for it.
    append: function (target, data) {
      var nodes = importedContent(data);
      if (nodes.length === 1 && nodes[0].id && nodes[0].id === target.id) nodes = elementChildren(nodes[0]);
      nodes.forEach(function (node) { target.appendChild(node); });
    },
    // The ids of the rows to drop, separated by blanks; without any, the
    // element itself goes (a row of a table).
    remove: function (target, data) {
      if (!data.textContent.trim()) {
        target.remove();
        return;
      }
      data.textContent.split(/\s+/).forEach(function (id) {
        if (!id) return;
        var row = document.getElementById(id);
        if (row && target.contains(row) && row !== target) row.remove();
      });
    }
  };

  // The data elements a fragment carries inside it (a part of the page that
  // writes its own changes while an enclosing element is rewritten): taken
  // out, outermost first, to be applied once the fragment is in place.
  function takeNestedData(data) {
    // Most data elements carry text alone (an attribute's JSON, a value):
    // no search of their subtree.
    if (!data.firstElementChild) return [];
    var nested = Array.prototype.filter.call(data.getElementsByTagNameNS("*", "data"), function (element) {
      if (!element.hasAttribute("childid")) return false;
      for (var up = element.parentNode; up && up !== data; up = up.parentNode) {
        if (up.localName === "data" && up.hasAttribute && up.hasAttribute("childid")) return false;
      }
      return true;
    });
    nested.forEach(function (element) { element.parentNode.removeChild(element); });
    return nested;
  }

  // The reply types another script applies (the node trees, the history
  // lists).
  function extend(more) {
    Object.keys(more).forEach(function (type) {
      if (Object.prototype.hasOwnProperty.call(appliers, type)) {
        throw new Error("vqreplies: the reply type '" + type + "' has an applier already");
      }
      appliers[type] = more[type];
    });
  }

  // The data elements that give their element its value: a value format
  // (no applier of its own), an integer, a list's choice. The others (its
  // attributes, read-only state, options, an entry's refusal or answer)
  // leave the value as it was.
  function givesValue(type, apply) {
    return !apply || type === "int" || type === "selectselection";
  }

  // Every other type is a value format or a property text: the element shows it.
  function applyData(data, observe) {
    var nested = takeNestedData(data);
    var id = data.getAttribute("childid");
    var target = document.getElementById(id);
    if (!target) {
      console.warn("vqreplies: no element '" + id + "' on the page");
    } else {
      var type = data.getAttribute("type");
      var apply = Object.prototype.hasOwnProperty.call(appliers, type) ? appliers[type] : null;
      if (apply) apply(target, data);
      else showField(target, type, data.textContent);
      if (givesValue(type, apply) && target.getAttribute("data-vqpath") === THEME_PATH) showTheme(data.textContent);
      units.followValue(target, entries.typing);
    }
    nested.forEach(function (element) {
      if (!observe || observe(element) !== false) applyData(element, observe);
    });
  }

  // The value of every element bound to the theme preference is its index;
  // the page root follows it, so that one class restyles the whole page.
  var THEME_PATH = "/local/theme";

  function showTheme(index) {
    toggleClass(document.documentElement, "vq-theme-dark", String(index).trim() === "1");
  }

  // A reply's text: every data element below its root, in order; `observe`,
  // when given, sees each data element before it is applied and keeps it
  // from being applied by returning false. A reply that is no well-formed
  // XML changes nothing and throws.
  function applyReply(text, observe) {
    var doc = replyparser.parseReply(text);
    var broken = doc.getElementsByTagName("parsererror");
    if (broken.length) throw new Error("vqreplies: the reply is no well-formed XML: " + broken[0].textContent);
    elementChildren(doc.documentElement).forEach(function (element) {
      if (element.localName !== "data") return;
      if (observe && observe(element) === false) return;
      applyData(element, observe);
    });
    return doc;
  }

  return {
    applyReply: applyReply,
    parseReply: replyparser.parseReply,
    applyBinary: canvasblocks.applyBinary,
    decodeCanvasPixels: canvasblocks.decodeCanvasPixels,
    appliers: appliers,
    extend: extend,
    importedContent: importedContent
  };
});
