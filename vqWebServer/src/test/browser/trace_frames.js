// Where a page's frames go: a trace of every process of the browser over a
// window (main thread, compositor, raster workers, the GPU process's
// compositor), each thread's self time by event in ms per second of the
// window, the counts per second of the events that make a frame, the area
// of each Paint event, and the page's composited layers with their sizes
// and why each is one (CDP LayerTree). Used by the browser benchmarks.
"use strict";

const CATEGORIES = ["cc", "viz", "blink", "gpu", "benchmark", "devtools.timeline", "disabled-by-default-devtools.timeline",
                    "disabled-by-default-devtools.timeline.frame", "toplevel"].join(",");

// The events whose count per second tells the steps of a frame.
const FRAME_EVENTS = ["ProxyMain::BeginMainFrame", "Paint", "PrePaint", "Layerize", "PaintArtifactCompositor::Update",
                      "Commit", "ProxyImpl::ScheduledActionCommit", "ActivateLayerTree", "RasterTask",
                      "TileManager::FlushAndIssueSignals", "DrawFrame", "Display::DrawAndSwap",
                      "SkiaOutputSurfaceImpl::SwapBuffers", "UpdateLayoutTree", "Layout"];

// Where a renderer's time goes, by kind of work: the main thread's events
// by name, the raster workers' and the compositor's by thread.
function rendererKind(thread, name) {
  if (/ThreadPool|Raster/.test(thread)) return "raster";
  if (/Compositor/.test(thread)) return "composite";
  if (!/CrRendererMain/.test(thread)) return "other";
  if (/Parse(HTML|AuthorStyleSheet)|XMLDocumentParser|DOMParser/.test(name)) return "parse";
  if (/^(FunctionCall|EvaluateScript|TimerFire|FireAnimationFrame|EventDispatch|RunMicrotasks|v8\.|V8\.)/.test(name) ||
      /MicrotaskCheckpoint/.test(name)) return "script";
  if (/UpdateLayoutTree|recalcStyle|RecalcStyle|StyleEngine|StyleInvalidat|ScheduleStyleRecalculation/.test(name)) {
    return "style";
  }
  if (/^Layout$|performLayout|UpdateLayout$|LayoutShift/.test(name)) return "layout";
  if (/Paint|Layerize|PaintArtifactCompositor|UpdateLayer/.test(name)) return "paint";
  if (/Commit|LayerTreeHost|ProxyMain|BeginMainFrame/.test(name)) return "composite";
  return "other";
}

// Traces `cdp`'s browser for `ms` (optionally running `during()` meanwhile)
// and returns the breakdown. `options.layers` false leaves the layer tree
// out (layers: []): while it is reported, the browser records debug data of
// every display item a paint walks, which makes a large page's paint look
// dearer than it is.
async function traceFrames(cdp, ms, during, options = {}) {
  const withLayers = options.layers !== false;
  const events = [];
  const collect = (data) => events.push(...data.value);
  cdp.on("Tracing.dataCollected", collect);
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  const layers = { trees: 0, last: [] };
  const onTree = (e) => {
    layers.trees++;
    if (e.layers) layers.last = e.layers;
  };
  if (withLayers) {
    cdp.on("LayerTree.layerTreeDidChange", onTree);
    await cdp.send("LayerTree.enable");
  }
  await cdp.send("Tracing.start", { categories: CATEGORIES, transferMode: "ReportEvents" });
  const at = Date.now();
  await (during ? during() : new Promise((resolve) => setTimeout(resolve, ms)));
  const span = Date.now() - at;
  await cdp.send("Tracing.end");
  await complete;
  const reasons = new Map();
  for (const l of layers.last) {
    const r = await cdp.send("LayerTree.compositingReasons", { layerId: l.layerId }).catch(() => null);
    if (r) reasons.set(l.layerId, (r.compositingReasonIds || r.compositingReasons || []).join(" "));
  }
  if (withLayers) {
    await cdp.send("LayerTree.disable");
    cdp.off("LayerTree.layerTreeDidChange", onTree);
  }
  cdp.off("Tracing.dataCollected", collect);
  return Object.assign(breakdown(events, span), {
    layerTreesPerSecond: layers.trees / span * 1000,
    layers: layers.last.map((l) => ({ id: l.layerId, parent: l.parentLayerId || "", size: l.width + "x" + l.height,
                                      at: l.offsetX + "," + l.offsetY, drawsContent: l.drawsContent,
                                      reasons: reasons.get(l.layerId) || "" })),
  });
}

// Each thread's self time by event and the frame events' counts, from the
// trace's complete ("X") and begin/end ("B"/"E") events; CPU time where the
// trace gives it (tdur), else wall time.
function breakdown(events, ms) {
  const processNames = new Map();
  const threadNames = new Map();
  for (const e of events) {
    if (e.ph !== "M") continue;
    if (e.name === "process_name") processNames.set(e.pid, e.args.name);
    if (e.name === "thread_name") threadNames.set(e.pid + ":" + e.tid, e.args.name);
  }
  const threadOf = (e) => (processNames.get(e.pid) || "process") + " / " +
    (threadNames.get(e.pid + ":" + e.tid) || "thread").replace(/\d+$/, "");
  // Pairs of B and E made complete.
  const spans = [];
  const begun = new Map();
  for (const e of events) {
    if (e.ph === "X" && e.dur !== undefined) spans.push(e);
    else if (e.ph === "B") {
      const key = e.pid + ":" + e.tid;
      if (!begun.has(key)) begun.set(key, []);
      begun.get(key).push(e);
    } else if (e.ph === "E") {
      const open = begun.get(e.pid + ":" + e.tid);
      const b = open && open.pop();
      if (b) spans.push(Object.assign({}, b, { ph: "X", dur: e.ts - b.ts,
                                               tdur: b.tts !== undefined && e.tts !== undefined ? e.tts - b.tts : undefined }));
    }
  }
  spans.sort((a, b) => a.pid - b.pid || a.tid - b.tid || a.ts - b.ts || b.dur - a.dur);
  const threads = new Map();
  const counts = {};
  const paintAreas = [];
  // The paints by the layer they drew into: count and the largest area.
  const paintLayers = new Map();
  // The tiles rastered by the layer they belong to.
  const rasterLayers = new Map();
  const stacks = new Map();
  const kinds = {};
  const others = new Map();
  // How many of each other event: what scales with messages or pieces.
  const otherCounts = new Map();
  for (const e of spans) {
    if (FRAME_EVENTS.indexOf(e.name) >= 0) counts[e.name] = (counts[e.name] || 0) + 1;
    if (e.name === "Paint" && e.args && e.args.data && e.args.data.clip) {
      const c = e.args.data.clip;
      const xs = [c[0], c[2], c[4], c[6]];
      const ys = [c[1], c[3], c[5], c[7]];
      const area = Math.round((Math.max(...xs) - Math.min(...xs)) * (Math.max(...ys) - Math.min(...ys)));
      paintAreas.push(area);
      const d = e.args.data;
      const layer = d.nodeName ? d.nodeName + " " + (d.nodeId || "") : String(d.layerId !== undefined ? d.layerId : "-");
      const entry = paintLayers.get(layer) || { layer, count: 0, largest: 0, box: "", ms: 0 };
      entry.count++;
      entry.ms += (e.tdur !== undefined ? e.tdur : e.dur) / 1000;
      if (area >= entry.largest) {
        entry.largest = area;
        entry.box = Math.round(Math.min(...xs)) + "," + Math.round(Math.min(...ys)) + " " +
          Math.round(Math.max(...xs) - Math.min(...xs)) + "x" + Math.round(Math.max(...ys) - Math.min(...ys));
      }
      paintLayers.set(layer, entry);
    }
    if (e.name === "RasterTask" && e.args && e.args.tileData) {
      const layer = String(e.args.tileData.layerId);
      rasterLayers.set(layer, (rasterLayers.get(layer) || 0) + 1);
    }
    const key = e.pid + ":" + e.tid;
    const open = stacks.get(key) || [];
    stacks.set(key, open);
    while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop();
    const name = threadOf(e);
    const entry = threads.get(name) || { busy: 0, self: new Map() };
    threads.set(name, entry);
    const cost = (x) => (x.tdur !== undefined ? x.tdur : x.dur);
    const renderer = /^Renderer/.test(name);
    // The renderer's other work by thread and event, so that it can be
    // told apart.
    const count = (thread, event, us) => {
      const kind = rendererKind(thread, event);
      kinds[kind] = (kinds[kind] || 0) + us;
      if (kind === "other") others.set(thread + " " + event, (others.get(thread + " " + event) || 0) + us);
    };
    if (renderer && rendererKind(name, e.name) === "other") {
      otherCounts.set(name + " " + e.name, (otherCounts.get(name + " " + e.name) || 0) + 1);
    }
    if (renderer) count(name, e.name, cost(e));
    if (open.length) {
      const parent = open[open.length - 1];
      entry.self.set(parent.name, (entry.self.get(parent.name) || 0) - cost(e));
      if (renderer) count(name, parent.name, -cost(e));
    } else {
      entry.busy += cost(e);
    }
    entry.self.set(e.name, (entry.self.get(e.name) || 0) + cost(e));
    open.push(e);
  }
  const perSecond = (us) => Number((us / ms).toFixed(2));
  const rate = (n) => Number((n / ms * 1000).toFixed(1));
  const frameCounts = {};
  for (const name of FRAME_EVENTS) if (counts[name]) frameCounts[name] = rate(counts[name]);
  paintAreas.sort((a, b) => a - b);
  return {
    windowMs: ms,
    threads: Array.from(threads.entries()).map(([name, entry]) => ({
      name, msPerSecond: perSecond(entry.busy),
      self: Array.from(entry.self.entries()).sort((a, b) => b[1] - a[1]).slice(0, 12)
        .map(([kind, us]) => kind + " " + perSecond(us)),
    })).filter((t) => t.msPerSecond > 0.2).sort((a, b) => b.msPerSecond - a.msPerSecond),
    eventsPerSecond: frameCounts,
    // The renderer processes' self time by kind of work, ms per second.
    rendererKinds: Object.fromEntries(Object.entries(kinds).map(([kind, us]) => [kind, perSecond(us)])),
    rendererOther: Array.from(others.entries()).sort((a, b) => b[1] - a[1]).slice(0, 12)
      .map(([what, us]) => what.replace("Renderer / ", "") + " " + perSecond(us) +
        " (" + rate(otherCounts.get(what) || 0) + "/s)"),
    paintArea: paintAreas.length ? { count: paintAreas.length, median: paintAreas[paintAreas.length >> 1],
                                     max: paintAreas[paintAreas.length - 1] } : null,
    rasterByLayer: Array.from(rasterLayers.entries()).map(([layer, n]) => ({ layer, perSecond: rate(n) }))
      .sort((a, b) => b.perSecond - a.perSecond),
    paintsByLayer: Array.from(paintLayers.values()).map((p) => Object.assign(p, { perSecond: rate(p.count), msPerSecond: Number((p.ms / ms * 1000).toFixed(2)) }))
      .sort((a, b) => b.count - a.count),
  };
}

module.exports = { traceFrames };
