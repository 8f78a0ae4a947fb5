// The CPU time of the Chromium this driver started, from /proc: the clock
// ticks (1/100 s) of its processes by kind (the "--type=" of the command
// line: renderer, gpu-process, utility, zygote; "browser" for the main
// process) and, for the renderers and the GPU process, of their threads by
// name without its number (the raster workers share one entry). Used by the
// browser benchmarks.
"use strict";
const fs = require("fs");

// The fields of /proc/<path>/stat after the command name (which may hold
// blanks), or null where the process or thread ended meanwhile.
function statFields(path) {
  try {
    const stat = fs.readFileSync("/proc/" + path + "/stat", "utf8");
    return { name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
             fields: stat.slice(stat.lastIndexOf(")") + 2).split(" ") };
  } catch (e) {
    return null;
  }
}
// User and system time: fields 14 and 15 of stat.
const ticksOf = (fields) => Number(fields[11]) + Number(fields[12]);

// { ticks: {kind: n}, count: {kind: n}, threads: {kind: {thread: n}} } of
// the descendants of process `root` (this process by default: every
// browser this driver started).
function browserTicks(root = process.pid) {
  const procs = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = statFields(name);
    if (stat) procs.set(Number(name), { ppid: Number(stat.fields[1]), ticks: ticksOf(stat.fields) });
  }
  const descendant = (pid) => {
    for (let p = procs.get(pid).ppid; p > 1 && procs.has(p); p = procs.get(p).ppid) if (p === root) return true;
    return procs.get(pid).ppid === root;
  };
  const out = { ticks: {}, count: {}, threads: {} };
  for (const [pid, entry] of procs) {
    if (!descendant(pid)) continue;
    let command = "";
    try {
      command = fs.readFileSync("/proc/" + pid + "/cmdline", "utf8");
    } catch (e) {
      continue;
    }
    const type = /--type=([a-z-]+)/.exec(command);
    const kind = type ? type[1] : "browser";
    out.ticks[kind] = (out.ticks[kind] || 0) + entry.ticks;
    out.count[kind] = (out.count[kind] || 0) + 1;
    if (kind !== "renderer" && kind !== "gpu-process") continue;
    const threads = out.threads[kind] || (out.threads[kind] = {});
    let tasks = [];
    try {
      tasks = fs.readdirSync("/proc/" + pid + "/task");
    } catch (e) {
      continue;
    }
    for (const tid of tasks) {
      const stat = statFields(pid + "/task/" + tid);
      if (!stat) continue;
      const name = stat.name.replace(/\d+$/, "");
      threads[name] = (threads[name] || 0) + ticksOf(stat.fields);
    }
  }
  return out;
}

// The processes this driver started itself (a browser's main process
// each), by pid.
function childProcesses() {
  const children = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = statFields(name);
    if (stat && Number(stat.fields[1]) === process.pid) children.push(Number(name));
  }
  return children;
}

// The CPU time of process `pid` in seconds, all its threads.
function processSeconds(pid) {
  const stat = statFields(String(pid));
  if (!stat) throw new Error("process " + pid + " is gone");
  return ticksOf(stat.fields) / 100;
}

module.exports = { browserTicks, childProcesses, processSeconds };
