// Reads the text of a poll reply into a document the reply applier walks:
// a reply of text elements alone by a reader of its own, anything else by
// the browser's XML parser. Plain DOM.
vq.define("replyparser", [], function () {
  "use strict";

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

  // The root of a reply read here: its text, its children's joined, is
  // made only when asked for (a reply of a running view is kilobytes of
  // it, 30 times a second, and its appliers read its children's alone).
  function LightRoot() {
    this.localName = "vq";
    this.attributes_ = {};
    this.children = [];
    this.firstElementChild = null;
    this.nextElementSibling = null;
  }
  LightRoot.prototype = Object.create(LightElement.prototype);
  LightRoot.prototype.constructor = LightRoot;
  Object.defineProperty(LightRoot.prototype, "textContent", {
    get: function () {
      var text = "";
      for (var child = this.firstElementChild; child; child = child.nextElementSibling) text += child.textContent;
      return text;
    }
  });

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
    // A search for one character is many times faster than a scan for
    // several: an element's text (kilobytes of a trace's points) keeps its
    // line feeds and tabs, and is taken as it is without a reference or a
    // carriage return.
    if (raw.indexOf("&") < 0 && (attribute ? !/[\r\n\t]/.test(raw) : raw.indexOf("\r") < 0)) return raw;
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
    if (!envelope || foreignEntity(text) || LIGHT_REFUSED.test(text)) return null;
    var body = envelope[1];
    var root = new LightRoot();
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
    return { documentElement: root, getElementsByTagName: function () { return []; } };
  }

  // A reply without an ampersand, most of them, is not scanned for entities.
  function foreignEntity(text) {
    return text.indexOf("&") >= 0 && FOREIGN_ENTITY.test(text);
  }

  function parseReply(text) {
    if (EMPTY_REPLY.test(text)) {
      if (!emptyDocument) emptyDocument = new DOMParser().parseFromString("<vq/>", "application/xml");
      return emptyDocument;
    }
    var light = lightReply(text);
    if (light) return light;
    var plain = foreignEntity(text) ? text : text.replace(PROLOG_DOCTYPE, "$1");
    return new DOMParser().parseFromString(plain, "application/xml");
  }


  return { parseReply: parseReply };
});
