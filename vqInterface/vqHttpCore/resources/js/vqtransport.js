// The page's line to its browser session: polls the session, over the
// WebSocket when the server offers one (text frames out, a text frame and
// binary frames back) and over AJAX otherwise, carries the commands the page
// queued since the previous poll, and applies every reply through vqreplies.js.
// The next poll starts once the last reply is applied and its interval has
// passed, at most 30 a second while the replies bring changes; it waits
// longer after a few replies without any and while the tab is hidden, and
// not at all while a session start loads its page. Page
// reports go to /message; the access token of the tab's previous session is
// kept in sessionStorage and reported once, so that the server can show what
// ended it. A lost session shows a banner with a reload button and is told
// to the page as the event "vqsessionlost". Plain DOM.
vq.define("transport", ["units", "entries", "replies"], function (units, entries, replies) {
  "use strict";

  var global = window;

  // The least time from one poll's start to the next: while replies bring
  // changes (the display rate the views are drawn at), after QUIET_REPLIES
  // replies in a row without any, and while the tab is hidden (nobody looks;
  // the session still sees the page alive).
  var BUSY_INTERVAL_MS = 1000 / 30;
  // While a session start runs (its dialog says loading), each of its steps
  // (the settings, then one tab a poll) waits for the next poll: the poll
  // leaves as soon as the last reply is applied.
  var START_INTERVAL_MS = 0;
  var QUIET_INTERVAL_MS = 100;
  var HIDDEN_INTERVAL_MS = 1000;
  var QUIET_REPLIES = 3;
  // A poll this close to its time leaves at once rather than at a timer.
  var DUE_SLACK_MS = 1;
  // An AJAX poll that fails on the way (not an error reply) is tried again;
  // after this many failures in a row the session counts as lost.
  var MAX_NETWORK_FAILURES = 50;
  var MAX_REPORTED_FAILURES = 5;
  var PREVIOUS_KEY = "vqPreviousSession";
  var XHTML = "http://www.w3.org/1999/xhtml";

  // The characters the session's command parser decodes, with their codes.
  // Every other character travels as it is.
  var CODES = {
    " ": "%20", "\"": "%22", "#": "%23", "$": "%24", "%": "%25", "&": "%26", "+": "%2B", ",": "%2C",
    "/": "%2F", ":": "%3A", ";": "%3B", "<": "%3C", "=": "%3D", ">": "%3E", "?": "%3F", "@": "%40",
    "[": "%5B", "\\": "%5C", "]": "%5D", "^": "%5E", "`": "%60", "{": "%7B", "|": "%7C", "}": "%7D"
  };

  // A value as the command parser reads it back. Line breaks would end a
  // WebSocket message's line and have no code: they travel as blanks.
  function encodeValue(value) {
    return String(value).replace(/\r\n|[\r\n]/g, " ").replace(/[ "#$%&+,\/:;<=>?@\[\\\]^`{|}]/g, function (c) {
      return CODES[c];
    });
  }

  // One command: "?action=<action>" and the fields in the given order
  // ([[key, value], ...]); "path" must come before "data".
  function command(action, fields) {
    var text = "?action=" + encodeValue(action);
    (fields || []).forEach(function (field) {
      text += "&" + field[0] + "=" + encodeValue(field[1]);
    });
    return text;
  }

  var session = {
    token: "",
    kind: "",
    queue: [],
    polls: 0,
    lost: "",
    formats: {},
    // What waits for the reply to the poll that carries the commands queued
    // with it, by key (a box's id, a dragged line's): the poll's number
    // once it leaves (sent counts them), else 0, and what keeps the page's
    // change over each reply before that one. A reply already on its way
    // was built before those commands: it holds a ticked box's value from
    // before the click, a dragged line's place from before the drag.
    held: {},
    sent: 0,
    applyFailures: 0,
    networkFailures: 0,
    socket: null,
    // The commands of the WebSocket's poll whose answer has not come: sent
    // again over AJAX when the socket closes first.
    unanswered: "",
    timer: null,
    next: null,
    quietReplies: 0,
    lastPollStart: 0,
    // The polls started at each pace, for the page's own checks.
    paces: { start: 0, busy: 0, quiet: 0, hidden: 0 }
  };

  function now() { return global.performance ? global.performance.now() : Date.now(); }

  function send(text) {
    session.queue.push(text);
    // A command does not wait for the quiet pace.
    if (session.next) schedule(session.next);
  }

  function takeCommands() {
    var text = session.queue.join(";");
    session.queue = [];
    // One poll is on its way at a time: a hold still waiting was not sent
    // yet, or its poll failed and its commands go again with this one.
    session.sent++;
    Object.keys(session.held).forEach(function (key) { session.held[key].poll = session.sent; });
    return text;
  }

  // The URL path does not carry "..": the server refuses such paths. Runs of
  // dots in a report become one-dot leaders, which look the same.
  function pathSafe(text) {
    return String(text).replace(/\.{2,}/g, function (dots) { return dots.replace(/\./g, "\u2024"); });
  }

  // A page report: level "error", "warning" or "message", or
  // "previousSessionId" with the previous session's token.
  function report(level, text) {
    if (!session.token || session.lost) return Promise.resolve(0);
    var query = "?action=" + encodeValue(level) + "&data=" + encodeValue(pathSafe(text));
    return global.fetch("/message" + encodeURIComponent(query).replace(/%3F/, "?"), {
      headers: { "vqSessionId": session.token },
      cache: "no-store"
    }).then(function (reply) { return reply.status; }, function () { return 0; });
  }

  // A line for the session's log.
  function log(text) {
    send(command("set", [["path", "/local/logentrytransfer"], ["format", "string"], ["data", text]]));
  }

  function set(path, format, value, id) {
    var fields = [["path", path], ["format", format], ["data", value]];
    if (id) fields.push(["id", id]);
    send(command("set", fields));
  }

  // Why a page whose web server stopped or restarted lost its session:
  // whether its polls find no server or a server that does not know the
  // session any more, over AJAX or the WebSocket, the user reads the same.
  var SERVER_GONE = "the web server stopped or no longer runs this session.";

  // What a user reads of the server's failure text (`status` is the HTTP
  // status; none when no server answered): the server names the session
  // by its number or token, which tells a user nothing; the whole text
  // with the HTTP status stays in state().lost.
  function reasonOf(text, status) {
    if (!status || (status === 400 && /^Illegal session ID /.test(String(text)))) return SERVER_GONE;
    return String(text).replace(/^HTTP Server \(session id [^)]*\):\s*/, "");
  }

  function showLost(reason) {
    var banner = document.getElementById("vqsessionlost");
    if (!banner) {
      banner = document.createElementNS(XHTML, "div");
      banner.id = "vqsessionlost";
      banner.className = "vq-session-lost";
      banner.setAttribute("role", "alert");
      document.body.insertBefore(banner, document.body.firstChild);
    }
    var text = document.createElementNS(XHTML, "span");
    text.textContent = "The connection to the session was lost: " + reason + " Reload the page for a new session.";
    // A new session needs a new page: its access token comes with the page.
    var reload = document.createElementNS(XHTML, "button");
    reload.type = "button";
    reload.className = "vq-session-reload";
    reload.textContent = "Reload the page";
    reload.addEventListener("click", function () { global.location.reload(); });
    banner.replaceChildren(text, reload);
  }

  // Ends the polls; `status` is the HTTP status of an error reply or block.
  function lose(text, status) {
    if (session.lost) return;
    var full = text || "the server ended the session.";
    session.lost = status ? full + " (" + status + ")" : full;
    var reason = reasonOf(full, status);
    cancelPoll();
    session.next = null;
    if (session.socket) {
      session.socket.onclose = null;
      session.socket.close();
    }
    showLost(reason);
    // The page around the views shows what is left to do.
    document.dispatchEvent(new global.CustomEvent("vqsessionlost", { detail: { reason: reason } }));
  }

  // The value formats of the fields, as the session writes their values:
  // the types that are no page action, and "int", which is both. A value
  // for the field the user is typing into waits: the typed text stays until
  // it is sent.
  function noteFormat(data) {
    var type = data.getAttribute("type");
    if (type !== "int" && Object.prototype.hasOwnProperty.call(replies.appliers, type)) return true;
    var id = data.getAttribute("childid");
    session.formats[id] = type;
    // A box waits for the reply to the poll that carried its set, which
    // shows what the session made of it.
    if (Object.prototype.hasOwnProperty.call(session.held, id) && waiting(session.held[id])) return false;
    var focused = document.activeElement;
    return !(focused && focused.id === id && entries.typing(focused));
  }

  // Holds `key` until the reply to the poll that carries the commands
  // queued so far; `keep`, when given, runs after each reply applied before
  // that one. Held again, it waits for the later poll.
  function hold(key, keep) {
    session.held[key] = { poll: 0, keep: keep || null };
  }

  // Whether a hold waits for a reply after the one being applied.
  function waiting(entry) {
    return entry.poll !== session.sent;
  }

  // A reply is applied: what waited for it follows the session again, what
  // waits for a later one keeps the page's change.
  function releaseHolds() {
    Object.keys(session.held).forEach(function (key) {
      var entry = session.held[key];
      if (!waiting(entry)) delete session.held[key];
      else if (entry.keep) entry.keep();
    });
  }

  function noteReply(changed) {
    session.quietReplies = changed ? 0 : session.quietReplies + 1;
  }

  function hasData(doc) {
    for (var child = doc.documentElement.firstElementChild; child; child = child.nextElementSibling) {
      if (child.localName === "data") return true;
    }
    return false;
  }

  function applyText(text) {
    session.polls++;
    session.unanswered = "";
    if (!text) {
      noteReply(false);
      releaseHolds();
      return;
    }
    try {
      noteReply(hasData(replies.applyReply(text, noteFormat)));
    } catch (e) {
      session.applyFailures++;
      console.error(String(e));
      if (session.applyFailures <= MAX_REPORTED_FAILURES) report("error", String(e));
    }
    releaseHolds();
  }

  function onErrorBlock(kind, status, text) {
    lose(text, status);
  }

  function hidden() { return document.visibilityState === "hidden"; }

  var PACE_INTERVALS_MS = { start: START_INTERVAL_MS, busy: BUSY_INTERVAL_MS, quiet: QUIET_INTERVAL_MS,
                            hidden: HIDDEN_INTERVAL_MS };
  // The session's dialog state while a start loads its page.
  var STARTING = "3";

  function starting() {
    var state = document.getElementById("seshdialogshow");
    return !!state && state.getAttribute("data-selected") === STARTING;
  }

  function pollPace() {
    if (hidden()) return "hidden";
    // Only while the start's replies bring its steps: one that stalls
    // (nothing new) is polled at the pace of any page.
    if (starting() && session.quietReplies === 0) return "start";
    if (session.quietReplies >= QUIET_REPLIES && session.queue.length === 0) return "quiet";
    return "busy";
  }

  function cancelPoll() {
    clearTimeout(session.timer);
    session.timer = null;
  }

  // Starts `poll` once its interval since the last poll's start has passed,
  // on a timer. Waiting for display frames instead would have the page
  // drawn at every frame of the display while it waits, twice the frames
  // the replies' changes call for, with nothing new in every other one;
  // the page's changes are drawn at the next frame whenever they come.
  // A reply that came after the next poll was due starts that poll at once,
  // and the one after is due an interval after the time this one was due:
  // counting the interval from the late start would add the lateness to
  // every late poll and turn 30 polls a second into 20, while the grid kept
  // still allows no more than 30. A reply later than a whole interval
  // starts the grid anew, so no polls follow one another to make up for it.
  function schedule(poll) {
    cancelPoll();
    session.next = null;
    if (session.lost) return;
    session.next = poll;
    var pace = pollPace();
    var interval = PACE_INTERVALS_MS[pace];
    var due = session.lastPollStart + interval;
    function go() {
      if (session.next !== poll) return;
      var at = now();
      cancelPoll();
      session.next = null;
      session.lastPollStart = at - due < interval ? due : at;
      session.paces[pace]++;
      poll();
    }
    if (now() >= due - DUE_SLACK_MS) {
      go();
      return;
    }
    session.timer = setTimeout(go, Math.max(0, due - now()));
  }

  // Shown again, the page catches up at once; hidden, it slows down.
  function onVisibilityChange() {
    if (session.next) schedule(session.next);
  }

  function pollAjax() {
    if (session.lost) return;
    var body = takeCommands();
    global.fetch("/pollAJAX", {
      method: "POST",
      headers: { "vqSessionId": session.token, "Content-Type": "text/plain" },
      body: body,
      cache: "no-store"
    }).then(function (reply) {
      return reply.text().then(function (text) {
        if (reply.status !== 200) {
          lose(text, reply.status);
          return;
        }
        session.networkFailures = 0;
        applyText(text);
        schedule(pollAjax);
      });
    }, function (e) {
      // Not sent: the commands go out with the next poll.
      if (body) session.queue.unshift(body);
      if (++session.networkFailures >= MAX_NETWORK_FAILURES) lose(String(e));
      else schedule(pollAjax);
    });
  }

  // The binary blocks a reply's envelope says follow it (<vq blocks="N">,
  // after the prolog); none for any other text.
  var ENVELOPE_BLOCKS = /^[^]{0,400}?<vq blocks="([0-9]+)">/;

  function blocksNamed(text) {
    var named = ENVELOPE_BLOCKS.exec(text);
    return named ? Number(named[1]) : 0;
  }

  // A WebSocket's answers, message by message: an answer is its text, then
  // the binary blocks its envelope names. The text waits for them, and
  // `answered` gets both at once (the text applied first, as it may bring
  // the blocks' canvases, then the blocks, in one task, so that the page is
  // drawn once for the whole answer). A block no text waits for (an error
  // answer's, after its empty text) goes to `stray` as it comes. `take`
  // says whether the message ended an answer; `flush` hands on a cut one,
  // whose text holds changes no later reply repeats.
  function answerReader(answered, stray) {
    var answer = null;
    function flush() {
      if (!answer) return;
      var done = answer;
      answer = null;
      answered(done.text, done.blocks);
    }
    function take(data) {
      if (typeof data === "string") {
        // A text that comes while another still waits ends that answer.
        flush();
        answer = { text: data, expected: blocksNamed(data), blocks: [] };
      } else if (answer) {
        answer.blocks.push(data);
      } else {
        stray(data);
        return false;
      }
      if (answer.blocks.length < answer.expected) return false;
      flush();
      return true;
    }
    return { take: take, flush: flush };
  }

  function pollSocket() {
    if (session.lost) return;
    session.unanswered = takeCommands();
    session.socket.send("vqSessionId:" + session.token + "\ndata:" + session.unanswered);
  }

  // The WebSocket; AJAX when it cannot be opened or closes. The server
  // opens it with an empty reply, which starts the polls: one poll is on the
  // way at a time.
  function openSocket() {
    var opened = false;
    var scheme = global.location.protocol === "https:" ? "wss://" : "ws://";
    var socket;
    try {
      socket = new global.WebSocket(scheme + global.location.host + "/ws", "vq-ui-protocol");
    } catch (e) {
      useAjax("no WebSocket: " + e);
      return;
    }
    session.socket = socket;
    socket.binaryType = "arraybuffer";
    socket.onopen = function () {
      opened = true;
      session.kind = "websocket";
    };
    function applyBlock(block) {
      noteReply(true);
      replies.applyBinary(block, onErrorBlock);
    }
    var reader = answerReader(function (text, blocks) {
      applyText(text);
      blocks.forEach(applyBlock);
    }, applyBlock);
    socket.onmessage = function (event) {
      if (reader.take(event.data)) schedule(pollSocket);
    };
    socket.onclose = function () {
      // What came of a cut answer is applied: its text holds the page's
      // changes, which no later reply repeats.
      reader.flush();
      session.socket = null;
      if (session.unanswered) session.queue.unshift(session.unanswered);
      session.unanswered = "";
      cancelPoll();
      session.next = null;
      useAjax(opened ? "the WebSocket closed" : "the WebSocket did not open");
    };
  }

  function useAjax(why) {
    if (session.lost) return;
    if (why) console.warn("vqtransport: polling over AJAX: " + why);
    session.kind = "ajax";
    pollAjax();
  }

  function sizeCommand(action) {
    return command(action, [["x", global.innerWidth], ["y", global.innerHeight]]);
  }

  function navigationWasReload() {
    var entries = global.performance && global.performance.getEntriesByType
      ? global.performance.getEntriesByType("navigation") : [];
    return entries.length > 0 && entries[0].type === "reload";
  }

  function rememberSession(token) {
    var previous = null;
    try {
      previous = global.sessionStorage.getItem(PREVIOUS_KEY);
      global.sessionStorage.setItem(PREVIOUS_KEY, token);
    } catch (e) {
      console.warn("vqtransport: no session storage: " + e);
    }
    if (previous && previous !== token) report("previousSessionId", previous);
  }

  // The format of a field's set: what the session last wrote for it, else
  // the field's class.
  function formatOf(field) {
    var known = session.formats[field.id];
    if (known) return known;
    if (field.getAttribute("data-vqclass") === "input_string") return "string";
    return "double";
  }

  function isSessionPath(path) { return /^\/(local|module)\//.test(path); }

  // A select list's value: its chosen values, separated by commas when it
  // offers several. A device node takes a unit index as an integer.
  function selectChange(field, path) {
    var values = Array.prototype.filter.call(field.options, function (option) { return option.selected; })
      .map(function (option) { return option.value; });
    var value = field.multiple ? values.join(",") : field.value;
    var format = !isSessionPath(path) && /^-?[0-9]+$/.test(value) ? "int" : "string";
    set(path, format, value, field.id);
  }

  function onFieldChange(event) {
    var field = event.target;
    if (!field || !field.id || !field.hasAttribute || !field.hasAttribute("data-vqpath")) return;
    var path = field.getAttribute("data-vqpath").split(",")[0];
    if (field.type === "checkbox") hold(field.id);
    if (field.localName === "select") {
      if (!entries.typed(field, field.value, "")) return;
      selectChange(field, path);
      return;
    }
    // A box of one line that wraps sends no line break a paste brought: the
    // lines are joined by a space, as the words they were.
    if (field.localName === "textarea" && /[\r\n]/.test(field.value)) {
      field.value = field.value.split(/[\r\n]+/).map(function (line) { return line.trim(); })
        .filter(function (line) { return line !== ""; }).join(" ");
    }
    var format = formatOf(field);
    // An entry refused before it is sent (unreadable, or on a view-only
    // page) goes no further: the field shows its value again.
    if (!entries.typed(field, field.value, format)) return;
    var value = field.type === "checkbox" ? (field.checked ? "1" : "0")
      : units.typedValue(field, field.value, format);
    set(path, format, value, field.id);
  }

  function onFieldInput(event) {
    var field = event.target;
    if (field && field.id && field.hasAttribute && field.hasAttribute("data-vqpath")) entries.input(field);
  }

  // A text typed anew that equals what the field showed fires no change:
  // it is an entry all the same (the message of the one before goes, and
  // the device answers it). The change event, when there is one, came
  // before the key's release and the focus's leaving.
  function onFieldLeft(event) {
    var field = event.target;
    if (event.type === "keyup" && event.key !== "Enter") return;
    if (!field || !field.id || !(field.localName === "textarea" || field.type === "text")) return;
    if (!entries.edited(field)) return;
    onFieldChange({ target: field });
  }

  // A box that wraps a long text (a folder's path) holds one line all the
  // same: Enter ends the entry as in a field of one line, and the box keeps
  // the focus.
  function onFieldKey(event) {
    var field = event.target;
    if (event.key !== "Enter" || !field || field.localName !== "textarea" || !field.hasAttribute("data-vqpath")) return;
    event.preventDefault();
    field.blur();
    field.focus();
  }

  var resizeTimer = null;
  function onResize() {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () { send(sizeCommand("resize")); }, 200);
  }

  // The page's end (a reload, a closed tab, another address) ends its
  // session at once instead of leaving it to the time-out; a keep-alive
  // request outlives the page. A page kept for going back keeps its session.
  function endSession(event) {
    if ((event && event.persisted) || !session.token || session.lost) return;
    session.lost = "the page was closed.";
    clearTimeout(session.timer);
    try {
      global.fetch("/?action=unload", {
        method: "POST",
        keepalive: true,
        cache: "no-store",
        headers: { "vqSessionId": session.token }
      }).catch(function () {});
    } catch (e) {
      console.warn("vqtransport: the unload was not sent: " + e);
    }
  }

  // Starts the line to the session named by `token`; `webSocket` says
  // whether the server offers the WebSocket.
  function start(token, webSocket) {
    session.token = token;
    rememberSession(token);
    send(sizeCommand(navigationWasReload() ? "reload" : "resize"));
    document.addEventListener("change", onFieldChange, true);
    document.addEventListener("input", onFieldInput, true);
    document.addEventListener("keydown", onFieldKey, true);
    document.addEventListener("keyup", onFieldLeft, true);
    document.addEventListener("focusout", onFieldLeft, true);
    global.addEventListener("resize", onResize);
    global.addEventListener("pagehide", endSession);
    document.addEventListener("visibilitychange", onVisibilityChange);
    global.addEventListener("error", function (event) { report("error", String(event.message)); });
    global.addEventListener("unhandledrejection", function (event) { report("error", String(event.reason)); });
    if (webSocket && global.WebSocket) openSocket(); else useAjax("");
  }

  // The initial page names its session on the body; a page served without a
  // session (its macros still in place) does not poll.
  function startFromPage() {
    var body = document.body;
    var token = body ? body.getAttribute("data-vqsession") : null;
    if (!token || token.indexOf("$") >= 0) {
      if (body && body.hasAttribute("data-vqsession")) showLost("this page was not opened through its session.");
      return;
    }
    start(token, body.getAttribute("data-vqwebsocket") === "true");
  }

  // A command to one page object, as the plots' own controls (a legend row,
  // the shortcut panel's close button) name it: `name` is the object's
  // command, `data` its value.
  function sendCommand(id, name, data) {
    send(command("command", [["id", id], ["format", name], ["data", String(data)]]));
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", startFromPage);
  else startFromPage();

  return {
    start: start,
    send: send,
    set: set,
    log: log,
    report: report,
    command: command,
    sendCommand: sendCommand,
    hold: hold,
    encodeValue: encodeValue,
    answerReader: answerReader,
    state: function () {
      return { token: session.token, kind: session.kind, polls: session.polls, lost: session.lost,
               queued: session.queue.length, applyFailures: session.applyFailures,
               paces: { start: session.paces.start, busy: session.paces.busy, quiet: session.paces.quiet,
                        hidden: session.paces.hidden } };
    }
  };
});
