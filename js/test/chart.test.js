// The web chart (examples/web, assembled in build/wasm/web by scripts/build-npm.sh --chart) in
// headless Chromium: a person's steps (a column name typed, a file chosen), then the values the
// chart plots read back from it and compared, bit for bit, with compute() of the package in
// Node over the same prices read independently here. A screenshot of each goes to
// build/wasm/chromium. Skipped without Chromium, playwright-core or the assembled chart;
// scripts/ci/35-web.sh requires them.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { launch, serve, unavailable } from "./browser.js";
import { floatBits, loadQuorvil } from "./support.js";

const repository = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const webDir = process.env.QUORVIL_WEB ?? join(repository, "build", "wasm", "web");
const shots = process.env.QUORVIL_SCREENSHOTS ?? join(repository, "build", "wasm", "chromium");
const skip = (await unavailable()) || (existsSync(join(webDir, "index.html")) ? false : `no web chart in ${webDir}`);
const quorvil = await loadQuorvil();
let browser;
let site;

before(async () => {
  if (skip) return;
  site = await serve({ "/web/": webDir });
  browser = await launch();
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

// The chart page with `file` chosen and `column` typed; resolves to the page once it has drawn.
async function open(file, column, shot) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(`${site.base}/web/`);
  await page.fill("#column", column);
  await page.setInputFiles("#file", file);
  await page.waitForFunction(() => ["ready", "error"].includes(window.quorvilChart.state), null, { timeout: 60000 });
  await page.waitForTimeout(200); // the chart paints on the next frame
  await page.screenshot({ path: join(shots, shot) });
  assert.deepEqual(errors, []);
  return page;
}

// What the chart plots: for its price line and its indicator line, the bar (row of the file,
// oldest first) and the value of every point; a gap has no point.
async function plotted(page) {
  return page.evaluate(() => {
    const { priceSeries, indicatorSeries, rows } = window.quorvilChart;
    const rowOf = (time) => (rows.seconds === null ? time : rows.seconds.indexOf(time));
    const points = (series) => series.data().map((point) => [rowOf(point.time), point.value]);
    return { price: points(priceSeries), indicator: points(indicatorSeries) };
  });
}

// The plotted points are exactly the bars where expected is a number, with its bits.
function sameAsCompute(points, expected) {
  const bars = [...expected.keys()].filter((i) => !Number.isNaN(expected[i]));
  assert.deepEqual(points.map(([row]) => row), bars);
  for (const [row, value] of points) {
    assert.equal(floatBits(value), floatBits(expected[row]), `bar ${row}: ${value} plotted, ${expected[row]} computed`);
  }
}

test("the chart of the bundled DAX closes plots compute()'s values and shades the settling bars", { skip }, async () => {
  const file = join(repository, "data", "eustockmarkets.csv");
  const page = await open(file, "dax", "chart-dax.png"); // found ignoring case
  const view = await page.evaluate(() => ({ state: window.quorvilChart.state, message: window.quorvilChart.message, settleEnd: window.quorvilChart.rows.settleEnd }));
  assert.equal(view.state, "ready", view.message);
  const lines = readFileSync(file, "utf8").trim().split("\n").slice(1);
  const prices = Float32Array.from(lines, (line) => Number(line.split(",")[1]));
  const { price, indicator } = await plotted(page);
  sameAsCompute(price, prices);
  sameAsCompute(indicator, quorvil.compute(prices, 10, 40));
  assert.equal(view.settleEnd, quorvil.settlingBars(10, 40));
  assert.match(view.message, /^1,860 rows, 'DAX' by 'year'; the first 524 bars settle/);
  await page.close();
});

test("a provider's newest-first file with semicolons, decimal commas and missing prices", { skip }, async () => {
  const file = join(repository, "js", "test", "fixtures", "newest_first_semicolons.csv");
  const page = await open(file, "Schluss", "chart-newest-first.png");
  const view = await page.evaluate(() => ({ state: window.quorvilChart.state, message: window.quorvilChart.message }));
  assert.equal(view.state, "ready", view.message);
  // Read here oldest first: an empty or null cell is a missing bar.
  const rows = readFileSync(file, "utf8").trim().split("\r\n").slice(1).reverse();
  const prices = Float32Array.from(rows, (row) => {
    const cell = row.split(";")[2];
    return cell === "" || cell === "null" ? NaN : Number(cell.replace(",", "."));
  });
  assert.equal(prices.filter(Number.isNaN).length, 3);
  const { price, indicator } = await plotted(page);
  sameAsCompute(price, prices);
  sameAsCompute(indicator, quorvil.compute(prices, 10, 40, { missing: "skip" }));
  assert.match(view.message, /newest first/);
  assert.match(view.message, /3 rows without a price \(lines 151, 260, 261\) skipped/);
  await page.close();
});

test("a column the file does not have: one line naming the columns it has", { skip }, async () => {
  const page = await open(join(repository, "data", "eustockmarkets.csv"), "Close", "chart-error.png");
  const view = await page.evaluate(() => ({ state: window.quorvilChart.state, message: window.quorvilChart.message }));
  assert.equal(view.state, "error");
  assert.equal(view.message, "eustockmarkets.csv:1: no price column 'Close'; its price columns are 'DAX', 'SMI', 'CAC', 'FTSE' (the time column is 'year')");
  assert.equal(await page.textContent("#status"), view.message);
  await page.close();
});
