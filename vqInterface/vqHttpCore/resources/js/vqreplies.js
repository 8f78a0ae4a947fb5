// Applies the server's poll replies to the page: each data element of a
// reply names a page element by its childid and says by its type what to do
// with its content; binary blocks carry raw pixels for a canvas. Plain DOM.
//
// The server escapes every text it puts into a reply, so the markup found
// here is the server's own and is imported as it is.
vq.define("replies", ["units", "values", "entries"], function (units, values, entries) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";
  var SVG = "http://www.w3.org/2000/svg";

  function elementChildren(node) {
    var list = [];
    for (var child = node.firstElementChild; child; child = child.nextElementSibling) list.push(child);
    return list;
  }

  // The nodes a data element carries: the children of the html wrapper, or
  // its one element (an SVG document, a div).
  function importedContent(data) {
    var first = data.firstElementChild;
    if (!first) return [];
    var nodes = first.namespaceURI === XHTML && first.localName === "html" ? elementChildren(first) : [first];
    return nodes.map(function (node) { return document.importNode(node, true); });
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
      units.followValue(target);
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

  // The reply's document type names the XHTML DTD: with it the parser takes
  // in that DTD's entity set for every reply, which costs more than the
  // rest of a poll's parsing. The DTD matters only to a named entity
  // beyond XML's own five; a reply without one is parsed without it.
  var PROLOG_DOCTYPE = /^(\s*(?:<\?xml[^>]*\?>)?\s*)<!DOCTYPE[^>[]*>/;
  var FOREIGN_ENTITY = /&(?!(?:lt|gt|amp|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)/;
  // The reply of a poll without changes: the envelope alone (which may name
  // the binary blocks that follow it).
  var EMPTY_REPLY = /^\s*(?:<\?xml[^>]*\?>)?\s*(?:<!DOCTYPE[^>[]*>)?\s*<vq(?: blocks="[0-9]+")?>\s*<\/vq>\s*$/;
  var emptyDocument = null;

  // Most replies of a running view are elements of text alone (a data
  // element's attribute JSON or value, the poll's own entries), 30 times a
  // second: such a reply is read here into elements of its own kind
  // (LightElement), without an XML document made and parsed for it, which
  // costs more than the rest of the reply's work. Anything else in a reply,
  // or anything here that an XML parser would read otherwise or refuse,
  // goes to the parser.
  var LIGHT_ENVELOPE = /^\s*(?:<\?xml[^>]*\?>)?\s*(?:<!DOCTYPE[^>[]*>)?\s*<vq(?: blocks="[0-9]+")?>([^]*)<\/vq>\s*$/;
  // Inside a tag XML knows four white space characters, no more.
  var LIGHT_ELEMENT =
    /\s*<([A-Za-z_][\w.-]*)((?:[ \t\r\n]+[A-Za-z_][\w.-]*="[^"<]*")*)[ \t\r\n]*(?:\/>|>([^<]*)<\/\1[ \t\r\n]*>)/y;
  var LIGHT_ATTRIBUTE = /([A-Za-z_][\w.-]*)="([^"<]*)"/g;
  var LIGHT_REFUSED = /\]\]>|[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;
  var CHARACTER_REFERENCE = /&(lt|gt|amp|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);/g;
  var NAMED = { lt: "<", gt: ">", amp: "&", quot: "\"", apos: "'" };

  function LightElement(name, attributes, text) {
    this.localName = name;
    this.attributes_ = attributes;
    this.textContent = text;
    this.children = [];
    this.firstElementChild = null;
    this.nextElementSibling = null;
  }
  LightElement.prototype.getAttribute = function (name) {
    return Object.prototype.hasOwnProperty.call(this.attributes_, name) ? this.attributes_[name] : null;
  };
  LightElement.prototype.hasAttribute = function (name) {
    return Object.prototype.hasOwnProperty.call(this.attributes_, name);
  };
  LightElement.prototype.getElementsByTagName = function () { return []; };
  LightElement.prototype.getElementsByTagNameNS = function () { return []; };

  // A character reference's text, or null for one that names no character
  // of XML (which the parser refuses).
  function referenceText(reference) {
    if (reference.charAt(0) !== "#") return NAMED[reference];
    var code = reference.charAt(1) === "x" ? parseInt(reference.slice(2), 16) : parseInt(reference.slice(1), 10);
    var allowed = code === 0x9 || code === 0xA || code === 0xD || (code >= 0x20 && code <= 0xD7FF) ||
      (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? String.fromCodePoint(code) : null;
  }

  // Text as the parser gives it: line ends as one line feed (in an
  // attribute every white space character a blank), references as their
  // characters; null where the parser would refuse it.
  function lightText(raw, attribute) {
    if (raw.indexOf("&") < 0 && !/[\r\n\t]/.test(raw)) return raw;
    var refused = false;
    var text = raw.replace(/\r\n?/g, "\n");
    if (attribute) text = text.replace(/[\n\t]/g, " ");
    text = text.replace(CHARACTER_REFERENCE, function (all, reference) {
      var character = referenceText(reference);
      if (character === null) refused = true;
      return character === null ? "" : character;
    });
    return refused ? null : text;
  }

  function lightElement(found) {
    var attributes = {};
    LIGHT_ATTRIBUTE.lastIndex = 0;
    for (var a = LIGHT_ATTRIBUTE.exec(found[2]); a; a = LIGHT_ATTRIBUTE.exec(found[2])) {
      var value = lightText(a[2], true);
      // A name given twice is no well-formed XML.
      if (value === null || Object.prototype.hasOwnProperty.call(attributes, a[1])) return null;
      attributes[a[1]] = value;
    }
    // xmlns and its prefixes are the parser's.
    if (/(^|\s)xmlns/.test(found[2])) return null;
    var text = found[3] === undefined ? "" : lightText(found[3], false);
    return text === null ? null : new LightElement(found[1], attributes, text);
  }

  function lightReply(text) {
    var envelope = LIGHT_ENVELOPE.exec(text);
    if (!envelope || FOREIGN_ENTITY.test(text) || LIGHT_REFUSED.test(text)) return null;
    var body = envelope[1];
    var root = new LightElement("vq", {}, "");
    var previous = null;
    var end = 0;
    LIGHT_ELEMENT.lastIndex = 0;
    for (var found = LIGHT_ELEMENT.exec(body); found; found = LIGHT_ELEMENT.exec(body)) {
      end = LIGHT_ELEMENT.lastIndex;
      var element = lightElement(found);
      if (!element) return null;
      if (previous) previous.nextElementSibling = element; else root.firstElementChild = element;
      root.children.push(element);
      previous = element;
    }
    if (/\S/.test(body.slice(end))) return null;
    root.textContent = root.children.map(function (child) { return child.textContent; }).join("");
    return { documentElement: root, getElementsByTagName: function () { return []; } };
  }

  function parseReply(text) {
    if (EMPTY_REPLY.test(text)) {
      if (!emptyDocument) emptyDocument = new DOMParser().parseFromString("<vq/>", "application/xml");
      return emptyDocument;
    }
    var light = lightReply(text);
    if (light) return light;
    var plain = FOREIGN_ENTITY.test(text) ? text : text.replace(PROLOG_DOCTYPE, "$1");
    return new DOMParser().parseFromString(plain, "application/xml");
  }

  // A reply's text: every data element below its root, in order; `observe`,
  // when given, sees each data element before it is applied and keeps it
  // from being applied by returning false. A reply that is no well-formed
  // XML changes nothing and throws.
  function applyReply(text, observe) {
    var doc = parseReply(text);
    var broken = doc.getElementsByTagName("parsererror");
    if (broken.length) throw new Error("vqreplies: the reply is no well-formed XML: " + broken[0].textContent);
    elementChildren(doc.documentElement).forEach(function (element) {
      if (element.localName !== "data") return;
      if (observe && observe(element) === false) return;
      applyData(element, observe);
    });
    return doc;
  }

  // The pixels of a canvas block: width and height (32-bit little-endian),
  // then the pixels column by column, each column's top row first, as
  // run-length packets: n (1..255) and one RGBA word for n equal pixels, or
  // 0, m and m + 1 words given one by one. Null unless the packets give
  // exactly width × height pixels, or when the size is not the expected
  // one (checked before anything is allocated).
  // Whether a Uint32Array word holds its bytes lowest first: the RGBA bytes
  // of a pixel are then stored as one word in that order.
  var LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

  function wordAt(bytes, at) {
    return LITTLE_ENDIAN
      ? (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0
      : ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  }

  // The stretches of one column's equal pixels, by the row each one starts
  // in: `first[y]` is where the latest stretch starting in row y is kept in
  // `links`, as three numbers side by side, read together by the walk down
  // the rows: where the one before it in that row is kept (-1: none), its
  // column, and its colour as a signed word. Kept from block to block,
  // grown when a block needs more.
  var stretches = { first: new Int32Array(0), links: new Int32Array(0) };

  function stretchesFor(height, capacity) {
    var s = stretches;
    if (s.first.length < height) s.first = new Int32Array(height);
    if (s.links.length < 3 * capacity) s.links = new Int32Array(3 * capacity);
    s.first.fill(-1, 0, height);
    return s;
  }

  // `into`, when given, is the array of count × 4 bytes the pixels are
  // written to (a canvas's own, kept from block to block); it is left as it
  // was where null is returned.
  function decodeCanvasPixels(bytes, expectedWidth, expectedHeight, into) {
    if (bytes.length < 8) return null;
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var width = view.getUint32(0, true), height = view.getUint32(4, true);
    if (width !== expectedWidth || height !== expectedHeight) return null;
    var count = width * height;
    if (count === 0) return null;
    // A scope picture is hundreds of thousands of pixels, 30 times a second,
    // and the packets run down the columns while the image is stored row by
    // row: a pixel stored at a time down a column would touch a new line of
    // memory each. So the packets are read into stretches first, filed by
    // the row they start in; then the image is filled row after row from
    // the row above, which it differs from only where a stretch starts. A
    // stretch ends its packet (a run is 5 bytes, a literal pixel 4) or its
    // column: no more of them than pixels, nor than the columns and a
    // quarter of the block's bytes.
    var s = stretchesFor(height, Math.min(count, width + Math.ceil(bytes.length / 4)));
    var first = s.first, links = s.links;
    var p = 0, at = 8, y = 0, x = 0, k = 0, end = bytes.length, value, run;
    while (at < end) {
      var n = bytes[at];
      if (n > 0) {
        if (at + 5 > end || p + n > count) return null;
        value = wordAt(bytes, at + 1) | 0;
        p += n;
        while (n > 0) {
          links[k] = first[y];
          links[k + 1] = x;
          links[k + 2] = value;
          first[y] = k;
          k += 3;
          run = height - y < n ? height - y : n;
          n -= run;
          y += run;
          if (y === height) {
            y = 0;
            ++x;
          }
        }
        at += 5;
      } else {
        if (at + 2 > end) return null;
        var m = bytes[at + 1] + 1;
        if (at + 2 + 4 * m > end || p + m > count) return null;
        p += m;
        for (var w = at + 2, last = at + 2 + 4 * m; w < last; w += 4) {
          links[k] = first[y];
          links[k + 1] = x;
          links[k + 2] = wordAt(bytes, w) | 0;
          first[y] = k;
          k += 3;
          if (++y === height) {
            y = 0;
            ++x;
          }
        }
        at = last;
      }
    }
    if (p !== count) return null;
    var rgba = into && into.length === count * 4 ? into : new Uint8ClampedArray(count * 4);
    var words = new Uint32Array(rgba.buffer, rgba.byteOffset, count);
    // Every column's first stretch starts in row 0: that row is whole from
    // its stretches alone.
    for (var r = 0, to = 0; r < height; ++r, to += width) {
      if (r > 0) words.copyWithin(to, to - width, to);
      for (var j = first[r]; j >= 0; j = links[j]) words[to + links[j + 1]] = links[j + 2];
    }
    return rgba;
  }

  // The image a canvas is painted from, kept with the canvas while its size
  // stays: a scope's 30 pictures a second allocate nothing.
  function canvasImage(canvas) {
    var kept = canvas.vqImage;
    if (kept && kept.width === canvas.width && kept.height === canvas.height) return kept;
    kept = new ImageData(new Uint8ClampedArray(canvas.width * canvas.height * 4), canvas.width, canvas.height);
    canvas.vqImage = kept;
    return kept;
  }

  // A canvas's drawing context, asked for once.
  function contextOf(canvas) {
    if (!canvas.vqContext) canvas.vqContext = canvas.getContext("2d");
    return canvas.vqContext;
  }

  // The texts of binary blocks (ids, error messages), read by one decoder
  // made when the first block comes.
  var blockTexts = null;
  function blockText(bytes) {
    if (!blockTexts) blockTexts = new TextDecoder();
    return blockTexts.decode(bytes);
  }

  // A binary block: kind 1 carries the id of a canvas, a zero byte and the
  // canvas's pixels (decodeCanvasPixels); they are painted only into a canvas
  // element of that id and of exactly its size. Kind 2 is the server's error
  // block, which goes to `onError` (kind, status, text).
  function applyBinary(buffer, onError) {
    var bytes = new Uint8Array(buffer);
    if (bytes[0] === 2) {
      var status = bytes[1] | (bytes[2] << 8);
      var end = bytes.indexOf(0, 3);
      var message = blockText(bytes.subarray(3, end < 0 ? bytes.length : end));
      if (onError) onError(2, status, message);
      return;
    }
    if (bytes[0] !== 1) {
      console.warn("vqreplies: binary block of unknown kind " + bytes[0]);
      return;
    }
    var zero = bytes.indexOf(0, 1);
    if (zero < 0) {
      console.warn("vqreplies: binary block without its id");
      return;
    }
    var id = blockText(bytes.subarray(1, zero));
    var canvas = document.getElementById(id);
    if (!canvas || canvas.localName !== "canvas" || !canvas.getContext) {
      console.warn("vqreplies: binary block for '" + id + "' finds no canvas");
      return;
    }
    var pixels = bytes.subarray(zero + 1);
    var image = canvas.width > 0 && canvas.height > 0 ? canvasImage(canvas) : null;
    var rgba = image ? decodeCanvasPixels(pixels, canvas.width, canvas.height, image.data) : null;
    if (rgba) {
      contextOf(canvas).putImageData(image, 0, 0);
      return;
    }
    // Another image fills its canvas stretched, as the image of a PNG reply
    // does: a numerical tile's histogram strip is one column as high as the
    // tile, drawn into the 12-pixel strip below its value. An image of more
    // pixels than its canvas is refused before anything is allocated.
    var size = pixels.length >= 8 ? new DataView(pixels.buffer, pixels.byteOffset, 8) : null;
    var width = size ? size.getUint32(0, true) : 0, height = size ? size.getUint32(4, true) : 0;
    var fits = width <= canvas.width && width * height <= canvas.width * canvas.height;
    rgba = fits ? decodeCanvasPixels(pixels, width, height) : null;
    if (!rgba) {
      console.warn("vqreplies: binary block for '" + id + "' does not fit its canvas");
      return;
    }
    contextOf(canvas).putImageData(
      new ImageData(stretchPixels(rgba, width, height, canvas.width, canvas.height),
        canvas.width, canvas.height), 0, 0);
  }

  // Nearest-pixel stretch of RGBA rows, so that a small block fills its
  // canvas without a scratch element and keeps its sharp edges.
  function stretchPixels(rgba, width, height, toWidth, toHeight) {
    var out = new Uint8ClampedArray(toWidth * toHeight * 4);
    for (var y = 0; y < toHeight; ++y) {
      var from = Math.floor(y * height / toHeight) * width;
      for (var x = 0; x < toWidth; ++x) {
        var at = (from + Math.floor(x * width / toWidth)) * 4, to = (y * toWidth + x) * 4;
        out[to] = rgba[at]; out[to + 1] = rgba[at + 1];
        out[to + 2] = rgba[at + 2]; out[to + 3] = rgba[at + 3];
      }
    }
    return out;
  }

  return {
    applyReply: applyReply,
    parseReply: parseReply,
    applyBinary: applyBinary,
    decodeCanvasPixels: decodeCanvasPixels,
    appliers: appliers,
    extend: extend,
    importedContent: importedContent
  };
});
