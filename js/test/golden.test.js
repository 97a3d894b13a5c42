// The golden vectors (tests/vectors/golden.txt, made by the independent Python reference) through
// the package's Quorvil(), the C function's contract over Float32Arrays: every case, the whole
// buffer bit for bit (the written elements, the untouched ones, the input), in place and
// overlapping views included. Then the same cases through the test variant of the module with
// each kernel forced, and the separate-array cases through compute().
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";

import {
  expectedFloats, kernelNames, loadGolden, loadQuorvil, packageDir, rawQuorvil, runGoldenCase,
  sameBits, testhooksInstance,
} from "./support.js";

const cases = loadGolden();
const quorvil = await loadQuorvil();

test("the golden file holds the cases it should", () => {
  assert.ok(cases.length >= 149, `only ${cases.length} cases`);
  const layouts = new Set(cases.map((c) => (c.seriesOffset === c.resultOffset ? "same"
    : Math.abs(c.seriesOffset - c.resultOffset) < c.count ? "overlap" : "separate")));
  assert.deepEqual([...layouts].sort(), ["overlap", "same", "separate"]);
  assert.ok(cases.some((c) => c.name.startsWith("misrounded_exp_")));
  assert.ok(cases.some((c) => c.name.startsWith("misrounded_cos_")));
});

test("every golden case through the package's Quorvil, bit for bit", () => {
  for (const c of cases) {
    sameBits(expectedFloats(c), runGoldenCase(quorvil.Quorvil, c), c.name);
  }
});

test("every golden case with the arrays as views of their own buffers where they are separate", () => {
  // Separate buffers take the other path of the binding (no shared span).
  for (const c of cases) {
    if (c.count <= 3 || Math.abs(c.seriesOffset - c.resultOffset) < c.count) continue;
    const memory = new Float32Array(new Uint32Array(c.memory).buffer);
    const series = memory.slice(c.seriesOffset, c.seriesOffset + c.count);
    const result = memory.slice(c.resultOffset);
    quorvil.Quorvil(series, c.smooth, c.highpass, c.count, result);
    const expected = expectedFloats(c);
    sameBits(expected.subarray(c.resultOffset), result, `${c.name} (result)`);
    sameBits(expected.subarray(c.seriesOffset, c.seriesOffset + c.count), series, `${c.name} (series)`);
  }
});

test("compute() with missing: propagate gives the separate-array cases' outputs, NaN at 0..2", () => {
  let checked = 0;
  for (const c of cases) {
    if (c.count <= 3 || Math.abs(c.seriesOffset - c.resultOffset) < c.count) continue;
    const memory = new Float32Array(new Uint32Array(c.memory).buffer);
    const series = memory.slice(c.seriesOffset, c.seriesOffset + c.count);
    const out = quorvil.compute(series, Math.max(c.smooth, 1), Math.max(c.highpass, 1), { missing: "propagate" });
    if (c.smooth < 1 || c.highpass < 1) continue; // compute refuses them; Quorvil covers them
    const expected = expectedFloats(c).slice(c.resultOffset, c.resultOffset + c.count);
    expected.fill(NaN, 0, 3);
    sameBits(expected, out, c.name);
    checked += 1;
  }
  assert.ok(checked > 50, `only ${checked} cases checked`);
});

test("the shipped module imports nothing", () => {
  for (const file of ["quorvil.wasm", "quorvil-simd128.wasm"]) {
    const module = new WebAssembly.Module(readFileSync(join(packageDir, file)));
    assert.deepEqual(WebAssembly.Module.imports(module), [], file);
  }
});

for (const kernel of kernelNames) {
  test(`every golden case with the kernel ${kernel} forced`, () => {
    const run = rawQuorvil(testhooksInstance(kernel));
    for (const c of cases) {
      sameBits(expectedFloats(c), runGoldenCase(run, c), `${c.name} (${kernel})`);
    }
  });
}

test("a kernel name the module does not have ends it with status 2", () => {
  const exports = testhooksInstance("no-such-kernel");
  const arrays = exports.malloc(64);
  assert.throws(() => exports.Quorvil(arrays, 10, 40, 8, arrays + 32), /exited with status 2/);
});
