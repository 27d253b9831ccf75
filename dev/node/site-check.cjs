// Opens the built site in a real headless chromium, as a reader would: the
// home page, the news, the reference index and the page of every exported
// function. A page fails on a console error, an uncaught exception, a
// request that fails or leaves the site, or a response of 400 or more. The
// home page must show both terminal screenshots decoded at their real
// sizes. Prints one line per check and exits non-zero if any failed.
// Usage: node site-check.cjs SITE-URL PACKAGE-DIR, with playwright-core on
// NODE_PATH; QUILLON_CHROMIUM names the browser (default: chromium on PATH).
const { chromium } = require("playwright-core");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const [siteUrl, packageDir] = process.argv.slice(2);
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
  const page = await browser.newPage();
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

async function checkPage(browser, relative) {
  const { page, problems } = await open(browser, new URL(relative, siteUrl).href);
  report(problems.length === 0, `${relative} loads cleanly${problems.map((p) => `\n  ${p}`).join("")}`);
  return page;
}

async function main() {
  const browser = await chromium.launch({
    executablePath: browserPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  try {
    const home = await checkPage(browser, "index.html");
    const images = await home.$$eval("img", (all) => all.map((img) => ({
      src: img.getAttribute("src"), complete: img.complete,
      width: img.naturalWidth, height: img.naturalHeight,
    })));
    for (const name of screenshots) {
      const expected = pngSize(path.join(packageDir, "man", "figures", name));
      const shown = images.find((img) => img.src && img.src.endsWith(`/${name}`));
      report(shown !== undefined && shown.complete &&
        shown.width === expected.width && shown.height === expected.height,
        `home page shows ${name} at ${expected.width} x ${expected.height}` +
        ` (decoded: ${shown ? `${shown.width} x ${shown.height}` : "no such image"})`);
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
