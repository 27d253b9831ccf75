// Opens the built site in a real headless chromium, as a reader would: the
// home page, the news, the reference index, the page of every exported
// function, the articles' index and every article it links. A page fails on
// a console error, an uncaught exception, a request that fails or leaves the
// site, or a response of 400 or more; and on what a reader would see wrong,
// at a desktop's width and at a phone's: a page wider than the window, an
// element that runs past the window's edge outside a box that scrolls it, a
// table row taller than two screens, an icon or image drawn with no size,
// or links of its table of contents that share a line. A copy button must
// put its code on the clipboard. The home page and the guide must show both
// terminal screenshots decoded at their real sizes, the home page each at
// least 280 px wide at a phone's width, and the guide each recipe header
// of tests/screen whole, as that folder holds it. Every link from page to page of
// the site, followed from the home page, must answer. A screenshot of each
// page goes into SHOTS-DIR. Prints one line per
// check and exits non-zero if any failed.
// Usage: node site-check.cjs SITE-URL PACKAGE-DIR SHOTS-DIR, with
// playwright-core on NODE_PATH; QUILLON_CHROMIUM names the browser
// (default: chromium on PATH).
const { chromium, request: requests } = require("playwright-core");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const [siteUrl, packageDir, shotsDir] = process.argv.slice(2);
const widths = [1280, 400];
const windowHeight = 800;
const screenshots = ["tgp-passthrough.png", "sixel-passthrough.png"];
let failures = 0;

function report(ok, what) {
  console.log(`${ok ? "ok" : "FAILED"} ${what}`);
  if (!ok) failures++;
}

// Width and height from a PNG's IHDR chunk, which follows the signature.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function exportedFunctions() {
  const namespace = fs.readFileSync(path.join(packageDir, "NAMESPACE"), "utf8");
  return [...namespace.matchAll(/^export\(([^)]+)\)$/gm)].map((m) => m[1]);
}

function browserPath() {
  if (process.env.QUILLON_CHROMIUM) return process.env.QUILLON_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
}

// Loads one page and returns it with the problems seen while it loaded.
async function open(browser, url) {
  const context = await browser.newContext();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(siteUrl).origin });
  const page = await context.newPage();
  const problems = [];
  const origin = new URL(siteUrl).origin;
  await page.route("**/*", (route) => {
    const target = route.request().url();
    if (new URL(target).origin === origin) return route.continue();
    problems.push(`request off the site: ${target}`);
    return route.abort();
  });
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
  page.on("pageerror", (e) => problems.push(`exception: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`failed: ${r.url()}`));
  page.on("response", (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
  const response = await page.goto(url, { waitUntil: "load" });
  if (!response || !response.ok()) problems.push(`page answered ${response && response.status()}`);
  await page.waitForLoadState("networkidle");
  return { page, problems };
}

// The visible links of the table of contents that start on a line another
// one already takes; none where there is no table of contents.
async function tocLinksSharingALine(page) {
  return page.$$eval("#toc a", (links) => {
    const boxes = links.map((a) => ({ text: a.textContent.trim(), box: a.getBoundingClientRect() }))
      .filter((l) => l.box.width > 0 && l.box.height > 0)
      .sort((a, b) => a.box.top - b.box.top);
    return boxes.filter((l, i) => i > 0 && l.box.top < boxes[i - 1].box.bottom - 1)
      .map((l) => l.text);
  });
}

// What a reader of the page at this width cannot see whole: elements that
// run past the window's edge, other than in a box that scrolls them (only
// the outermost of each is named), table rows taller than two windows, and
// icons and images that are laid out with no width or no height.
async function unseen(page) {
  return page.evaluate((tallest) => {
    const width = document.documentElement.clientWidth;
    const name = (el) => {
      const text = (el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
      const classes = el.classList.length ? `.${[...el.classList].join(".")}` : "";
      return `<${el.tagName.toLowerCase()}${classes}>${text ? ` "${text}"` : ""}`;
    };
    const scrolled = (el) => {
      for (let box = el.parentElement; box; box = box.parentElement) {
        const overflow = getComputedStyle(box).overflowX;
        if (overflow === "auto" || overflow === "scroll") return true;
      }
      return false;
    };
    const past = [];
    for (const el of document.body.querySelectorAll("*")) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      if (getComputedStyle(el).visibility === "hidden") continue;
      if (box.right <= width + 1 && box.left >= -1) continue;
      if (scrolled(el) || past.some((outer) => outer.contains(el))) continue;
      past.push(el);
    }
    const tall = [...document.querySelectorAll("tr")]
      .filter((row) => row.getBoundingClientRect().height > tallest);
    const sizeless = [...document.querySelectorAll("img, svg, i, [class*='fa-']")]
      .filter((el) => el.getClientRects().length > 0)
      .filter((el) => { const box = el.getBoundingClientRect(); return box.width === 0 || box.height === 0; });
    return {
      past: past.map((el) => `${name(el)} from ${Math.round(el.getBoundingClientRect().left)}` +
        ` to ${Math.round(el.getBoundingClientRect().right)} px`),
      tall: tall.map((row) => `${name(row)} ${Math.round(row.getBoundingClientRect().height)} px tall`),
      sizeless: sizeless.map(name),
    };
  }, 2 * windowHeight);
}

function listed(items) {
  return items.slice(0, 5).map((item) => `\n  ${item}`).join("") +
    (items.length > 5 ? `\n  and ${items.length - 5} more` : "");
}

async function checkLayout(page, relative) {
  const name = relative.replace(/\.html$/, "").replace(/\//g, "-");
  for (const width of widths) {
    await page.setViewportSize({ width, height: windowHeight });
    const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
    report(scrollWidth <= width, `${relative} fits a window ${width} px wide (its width: ${scrollWidth})`);
    const { past, tall, sizeless } = await unseen(page);
    report(past.length === 0, `${relative} keeps everything inside a window ${width} px wide,` +
      ` or in a box that scrolls it${listed(past)}`);
    report(tall.length === 0, `${relative} has no table row taller than two windows at ${width} px` +
      listed(tall));
    report(sizeless.length === 0, `${relative} draws every icon and image with a size at ${width} px` +
      listed(sizeless));
    await page.screenshot({ path: path.join(shotsDir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: widths[0], height: windowHeight });
  if (await page.$("#toc")) {
    const count = await page.$$eval("#toc a", (links) => links.length);
    const sharing = await tocLinksSharingALine(page);
    report(count > 0 && sharing.length === 0, `${relative}'s table of contents has a line per link` +
      ` (${count} links${sharing.length ? `; sharing a line: ${sharing.join(", ")}` : ""})`);
  }
}

// The first copy button of the page, clicked, must put the code beside it on
// the clipboard.
async function checkCopyButton(page, relative) {
  const button = await page.$(".btn-copy-ex");
  if (!button) return;
  const code = await button.evaluate((b) => b.parentElement.querySelector("pre, code").textContent);
  await page.evaluate(() => navigator.clipboard.writeText(""));
  // The button shows only while the pointer is over its code.
  await button.click({ force: true });
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  report(copied.trim() === code.trim() && code.trim() !== "",
    `${relative}'s copy button copies its code (copied: ${JSON.stringify(copied.slice(0, 40))})`);
}

// Every code block can be copied with a button, and in an article none
// hides part of a line in a desktop's window: a reader copies what they see.
async function checkCodeBlocks(page, relative) {
  const blocks = await page.$$eval("main pre", (all) => all.map((pre) => ({
    text: pre.textContent.trim().split("\n")[0].slice(0, 40),
    button: pre.closest(".hasCopyButton") !== null,
    hidden: pre.scrollWidth - pre.clientWidth,
  })));
  const bare = blocks.filter((b) => !b.button).map((b) => JSON.stringify(b.text));
  report(bare.length === 0, `every code block of ${relative} has a copy button${listed(bare)}`);
  if (!relative.startsWith("articles/")) return;
  const cut = blocks.filter((b) => b.hidden > 1)
    .map((b) => `${JSON.stringify(b.text)}: ${b.hidden} px out of view`);
  report(cut.length === 0, `no code block of ${relative} hides part of a line at ${widths[0]} px` +
    listed(cut));
}

async function checkPage(browser, relative) {
  const { page, problems } = await open(browser, new URL(relative, siteUrl).href);
  report(problems.length === 0, `${relative} loads cleanly${problems.map((p) => `\n  ${p}`).join("")}`);
  await checkLayout(page, relative);
  await checkCopyButton(page, relative);
  await checkCodeBlocks(page, relative);
  return page;
}

async function checkScreenshots(page, relative) {
  const images = await page.$$eval("img", (all) => all.map((img) => ({
    src: img.getAttribute("src"), complete: img.complete,
    width: img.naturalWidth, height: img.naturalHeight,
  })));
  for (const name of screenshots) {
    const expected = pngSize(path.join(packageDir, "man", "figures", name));
    const shown = images.find((img) => img.src && img.src.endsWith(`/${name}`));
    report(shown !== undefined && shown.complete &&
      shown.width === expected.width && shown.height === expected.height,
      `${relative} shows ${name} at ${expected.width} x ${expected.height}` +
      ` (decoded: ${shown ? `${shown.width} x ${shown.height}` : "no such image"})`);
  }
}

// At a phone's width, each screenshot of the home page is still wide enough
// to read: shown one under the other, not squeezed side by side.
async function checkReadableScreenshots(page, relative) {
  const least = 280;
  await page.setViewportSize({ width: widths[1], height: windowHeight });
  const shown = await page.$$eval("img", (all) => all.map((img) => ({
    src: img.getAttribute("src") || "", width: img.getBoundingClientRect().width,
  })));
  for (const name of screenshots) {
    const image = shown.find((img) => img.src.endsWith(`/${name}`));
    report(image !== undefined && image.width >= least,
      `${relative} shows ${name} at least ${least} px wide in a window ${widths[1]} px wide` +
      ` (${image ? `${Math.round(image.width)} px` : "no such image"})`);
  }
  await page.setViewportSize({ width: widths[0], height: windowHeight });
}

// With a query in the search box, its suggestions stay inside the window,
// at a desktop's width and at a phone's, where the box is in the menu that
// the navbar's button opens.
async function checkSearch(browser, relative, query) {
  for (const width of widths) {
    const { page } = await open(browser, new URL(relative, siteUrl).href);
    await page.setViewportSize({ width, height: windowHeight });
    if (!(await page.isVisible("#search-input"))) await page.click(".navbar-toggler");
    await page.waitForSelector("#search-input", { state: "visible", timeout: 10000 });
    // The search index loads when the box first has focus.
    await page.focus("#search-input");
    await page.waitForLoadState("networkidle");
    await page.keyboard.type(query, { delay: 50 });
    const shown = await page.waitForSelector(".aa-suggestion", { timeout: 10000 })
      .then(() => true, () => false);
    const { past } = await unseen(page);
    report(shown && past.length === 0, `${relative}'s search for "${query}" shows its` +
      ` suggestions inside a window ${width} px wide${shown ? "" : " (none shown)"}${listed(past)}`);
    await page.context().close();
  }
}

// Every page, stylesheet, script and image that a page of the site links,
// followed from the home page to every page it reaches, answers, and a link
// to a place in a page finds an element of that id there.
async function checkLinks() {
  const request = await requests.newContext();
  const origin = new URL(siteUrl).origin;
  const queue = [[new URL("index.html", siteUrl).href, "the start"]];
  const seen = new Set();
  const broken = [];
  const pages = new Map();
  const places = [];
  while (queue.length > 0) {
    const [url, from] = queue.shift();
    if (seen.has(url)) continue;
    seen.add(url);
    const response = await request.get(url);
    if (!response.ok()) {
      broken.push(`${url} (HTTP ${response.status()}), linked from ${from}`);
      continue;
    }
    if (!(response.headers()["content-type"] || "").includes("text/html")) continue;
    const html = await response.text();
    pages.set(url, html);
    for (const [, href] of html.matchAll(/\s(?:href|src)="([^"]+)"/g)) {
      const target = new URL(href, url);
      if (target.origin !== origin) continue;
      if (target.hash.length > 1) {
        places.push({ page: target.href.replace(/#.*/, ""), id: decodeURIComponent(target.hash.slice(1)), from: url });
      }
      target.hash = "";
      target.search = "";
      if (!seen.has(target.href)) queue.push([target.href, url]);
    }
  }
  await request.dispose();
  report(broken.length === 0, `every link within the site answers (${seen.size} followed)` +
    listed(broken));
  const missing = places.filter((p) => pages.has(p.page) && !pages.get(p.page).includes(`id="${p.id}"`))
    .map((p) => `${p.page}#${p.id}, linked from ${p.from}`);
  report(missing.length === 0, `every link to a place in a page finds it (${places.length} links)` +
    listed(missing));
}

async function main() {
  const browser = await chromium.launch({
    executablePath: browserPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  try {
    fs.mkdirSync(shotsDir, { recursive: true });
    const home = await checkPage(browser, "index.html");
    await checkScreenshots(home, "index.html");
    await checkReadableScreenshots(home, "index.html");
    await checkSearch(browser, "index.html", "tmux");
    const article = await home.$eval("nav.navbar a[href$='native-code.html']",
      (a) => a.getAttribute("href")).catch(() => null);
    report(article !== null, "the navbar links the native-code article");
    if (article) {
      const page = await checkPage(browser, article);
      await checkScreenshots(page, article);
      const title = await page.$eval("main h1", (h) => h.textContent.trim()).catch(() => "");
      const recipe = await page.$$eval("main pre", (all) => all.map((p) => p.textContent).join("\n"));
      report(title === "Graphics through tmux, for native code",
        `${article} is rendered, with its title (title: "${title}")`);
      // The recipes the screen suites run are the ones the guide shows.
      const recipes = fs.readdirSync(path.join(packageDir, "tests", "screen"))
        .filter((name) => name.endsWith(".h") || name === "program.cpp");
      for (const name of recipes) {
        const code = fs.readFileSync(path.join(packageDir, "tests", "screen", name), "utf8");
        report(recipe.includes(code.trim()), `${article} shows tests/screen/${name} whole`);
      }
    }
    const articles = await checkPage(browser, "articles/index.html");
    const others = await articles.$$eval("main a[href$='.html']", (all) => all.map((a) => a.getAttribute("href")));
    for (const other of new Set(others)) {
      const relative = new URL(other, new URL("articles/index.html", siteUrl)).pathname.slice(1);
      if (article && relative === new URL(article, siteUrl).pathname.slice(1)) continue;
      await checkPage(browser, relative);
    }
    await checkPage(browser, "news/index.html");
    const index = await checkPage(browser, "reference/index.html");
    const links = await index.$$eval("a", (all) => all.map((a) => ({
      text: a.textContent.trim(), href: a.getAttribute("href"),
    })));
    for (const fun of exportedFunctions()) {
      const link = links.find((l) => l.text === `${fun}()`);
      report(link !== undefined, `the reference index links ${fun}()`);
      if (!link) continue;
      const page = await checkPage(browser, `reference/${link.href}`);
      const usage = await page.$eval("#ref-usage", (el) => el.parentElement.textContent)
        .catch(() => "");
      report(usage.includes(`${fun}()`), `reference/${link.href} shows the usage of ${fun}()`);
    }
    await checkLinks();
  } finally {
    await browser.close();
  }
}

main().then(
  () => {
    console.log(failures === 0 ? "site: every check passed" : `site: ${failures} checks failed`);
    process.exit(failures === 0 ? 0 : 1);
  },
  (error) => {
    console.log(`could not check the site: ${error.stack}`);
    process.exit(1);
  },
);
