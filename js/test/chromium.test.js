// The Chromium suites: headless Chromium (Debian's) runs the golden vectors in a page through the
// package, served from the loopback address like any static site. Skipped where there is no
// Chromium or no playwright-core; scripts/ci/35-web.sh requires them.
import { test, after, before } from "node:test";
import assert from "node:assert/strict";

import { launch, serve, testDir, unavailable } from "./browser.js";
import { packageDir, vectorsDir } from "./support.js";

const skip = await unavailable();
let browser;
let site;

before(async () => {
  if (skip) return;
  site = await serve({ "/package/": packageDir, "/vectors/": vectorsDir, "/test/": testDir });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

for (const simd of [true, false]) {
  test(`every golden case through the package in Chromium, bit for bit (${simd ? "SIMD" : "scalar"} module)`, { skip }, async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.base}/test/browser/vectors.html?simd=${simd}`);
  await page.waitForFunction(() => window.outcome !== undefined, null, { timeout: 120000 });
  const outcome = await page.evaluate(() => window.outcome);
  assert.equal(outcome.error, undefined, outcome.error);
  assert.deepEqual(errors, []);
  assert.ok(outcome.cases >= 149, `only ${outcome.cases} cases`);
  assert.deepEqual(outcome.failures, []);
  assert.equal(outcome.module.endsWith(simd ? "/quorvil-simd128.wasm" : "/quorvil.wasm"), true, outcome.module);
  assert.equal(outcome.kernel, simd ? "simd128" : "portable");
  console.log(`# ${outcome.userAgent}`);
  await page.close();
  });
}
