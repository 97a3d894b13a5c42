// The package against the native library of the same checkout, built by the release preset:
// digests of Quorvil()'s outputs over every period from 1 to 100,000 and over a million-value
// random walk (tests/web/web_digests.c), through the package's Quorvil and through each shipped
// module. QUORVIL_NATIVE_BIN is the native build's tests/web folder; without it (the wasm build's
// own CTest run) these tests are skipped, and scripts/ci/35-web.sh runs them with it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";

import { loadQuorvil, packageDir, rawQuorvil, webDigests } from "./support.js";

const nativeBin = process.env.QUORVIL_NATIVE_BIN;
const skip = nativeBin === undefined ? "QUORVIL_NATIVE_BIN is not set" : false;
const quorvil = await loadQuorvil();

// The raw exports of a shipped module, its Quorvil over views of one buffer.
function shipped(file) {
  const instance = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(join(packageDir, file))), {});
  instance.exports._initialize();
  const run = rawQuorvil(instance.exports);
  return (series, s, h, count, result) => {
    // rawQuorvil copies one buffer: give it the series and the result in one.
    const both = new Float32Array(count * 2);
    both.set(series.subarray(0, count));
    run(both.subarray(0, count), s, h, count, both.subarray(count));
    result.set(both.subarray(count + 3), 3);
  };
}

test("digests of the package's Quorvil equal the native library's", { skip }, () => {
  const native = execFileSync(join(nativeBin, "quorvil_web_digests"), { encoding: "utf8" }).trim().split("\n");
  assert.equal(native.length, 12);
  assert.deepEqual(webDigests(quorvil.Quorvil), native);
});

for (const file of ["quorvil.wasm", "quorvil-simd128.wasm"]) {
  test(`digests of the shipped ${file} equal the native library's`, { skip }, () => {
    const native = execFileSync(join(nativeBin, "quorvil_web_digests"), { encoding: "utf8" }).trim().split("\n");
    assert.deepEqual(webDigests(shipped(file)), native);
  });
}
