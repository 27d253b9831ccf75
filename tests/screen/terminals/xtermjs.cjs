// xterm.js with its image addon in a headless chromium, as the terminal of
// VS Code, Positron and RStudio: one browser for the whole suite, and for
// each window a page of its own with a terminal on a real pty. The pty is
// util-linux's script, which relays bytes both ways, so that what a
// program asks the terminal (tmux's queries, TGP's and sixel's) gets the
// terminal's own answers.
//
// Talks JSON, a line per message, on stdin and stdout:
//   {"open": N, "argv": [...], "env": {...}, "columns": C, "rows": R}
//     -> {"open": N, "pid": PID}: the pid reads the pty for the terminal
//   {"shot": N, "path": P}  -> {"shot": N}: the terminal's screen, as PNG
//   {"close": N}            -> {"close": N}
// and answers a message it could not carry out with {"error": TEXT}.
// The first line out names the packages' versions and chromium's. Started
// with --webgl, every terminal draws with the WebGL renderer, and a window
// that cannot is an error. It ends when stdin closes.
// Usage: NODE_PATH=node_modules node xtermjs.cjs [--webgl] CHROMIUM
"use strict";
const { chromium } = require("playwright-core");
const { spawn } = require("node:child_process");
const readline = require("node:readline");

const webgl = process.argv.includes("--webgl");
const executable = process.argv[process.argv.length - 1];
const packages = ["@xterm/xterm", "@xterm/addon-image"].concat(webgl ? ["@xterm/addon-webgl"] : []);
const scripts = {
  "@xterm/xterm": "lib/xterm.js",
  "@xterm/addon-image": "lib/addon-image.js",
  "@xterm/addon-webgl": "lib/addon-webgl.js",
};
const windows = new Map();

function say(message) {
  process.stdout.write(JSON.stringify(message) + "\n");
}

// A terminal the size of the window asked for, in a page with nothing
// else on it, in the font the suites' needs install (fonts-dejavu-core).
async function terminalPage(context, columns, rows, reply) {
  const page = await context.newPage();
  await page.exposeFunction("reply", reply);
  await page.setContent("<!doctype html><html><body style='margin:0;background:#000'>" +
                        "<div id='terminal'></div></body></html>");
  await page.addStyleTag({ path: require.resolve("@xterm/xterm/css/xterm.css") });
  for (const name of packages) {
    await page.addScriptTag({ path: require.resolve(name + "/" + scripts[name]) });
  }
  const renderer = await page.evaluate(({ columns, rows, webgl }) => {
    const term = new window.Terminal({
      cols: columns, rows: rows, fontFamily: "DejaVu Sans Mono", fontSize: 13,
      cursorBlink: false, scrollback: 0, allowProposedApi: true,
    });
    term.open(document.getElementById("terminal"));
    let drawnBy = "dom";
    if (webgl) {
      try {
        term.loadAddon(new window.WebglAddon.WebglAddon());
        drawnBy = "webgl";
      } catch (e) {
        drawnBy = "dom: " + e.message;
      }
    }
    term.loadAddon(new window.ImageAddon.ImageAddon());
    window.term = term;
    // What the terminal answers goes back to the program, byte for byte.
    term.onData((data) => window.reply(data, false));
    term.onBinary((data) => window.reply(data, true));
    return drawnBy;
  }, { columns, rows, webgl });
  return { page, renderer };
}

async function open(context, message) {
  const screen = { writing: Promise.resolve() };
  const { page, renderer } = await terminalPage(context, message.columns, message.rows,
    (data, binary) => {
      const input = screen.child && screen.child.stdin;
      if (input && input.writable) input.write(Buffer.from(data, binary ? "latin1" : "utf8"));
    });
  screen.page = page;
  if (webgl && renderer !== "webgl") throw new Error("no WebGL renderer: " + renderer);
  // The pty's size is set from inside, where script's own stdin, a pipe,
  // has none to give it.
  const quoted = message.argv.map((word) => "'" + word.replace(/'/g, "'\\''") + "'").join(" ");
  const child = spawn("script", ["-q", "-f", "-e", "-c",
    "stty rows " + message.rows + " cols " + message.columns + " && exec " + quoted, "/dev/null"],
    { env: Object.assign({}, message.env, { SHELL: "/bin/sh" }), stdio: ["pipe", "pipe", "ignore"] });
  screen.child = child;
  windows.set(message.open, screen);
  child.stdin.on("error", () => {});
  // The program's output goes to the terminal in the order it came, each
  // piece once the one before it is parsed.
  child.stdout.on("data", (chunk) => {
    const data = chunk.toString("base64");
    screen.writing = screen.writing.then(() => page.evaluate((data) => new Promise((done) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      window.term.write(bytes, done);
    }), data)).catch(() => {});
  });
  return { open: message.open, pid: child.pid };
}

async function shot(message) {
  const screen = windows.get(message.shot);
  await screen.page.locator(".xterm-screen").screenshot({ path: message.path, animations: "disabled" });
  return { shot: message.shot };
}

async function close(message) {
  const screen = windows.get(message.close);
  windows.delete(message.close);
  if (screen) {
    if (screen.child.exitCode === null) screen.child.kill("SIGKILL");
    await screen.page.close();
  }
  return { close: message.close };
}

async function main() {
  const browser = await chromium.launch({
    executablePath: executable,
    // SwiftShader is what gives a headless chromium with no GPU its WebGL.
    args: webgl ? ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"] : [],
  });
  const context = await browser.newContext({ viewport: { width: 1600, height: 1100 },
                                             deviceScaleFactor: 1 });
  const versions = packages.map((name) => name + " " + require(name + "/package.json").version);
  say({ versions: versions, chromium: browser.version() });
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const message = JSON.parse(line);
    try {
      if ("open" in message) say(await open(context, message));
      else if ("shot" in message) say(await shot(message));
      else if ("close" in message) say(await close(message));
    } catch (e) {
      say({ error: String(e && e.message || e) });
    }
  }
  for (const id of Array.from(windows.keys())) await close({ close: id });
  await browser.close();
}

main().catch((e) => {
  say({ error: String(e && e.message || e) });
  process.exitCode = 1;
});
