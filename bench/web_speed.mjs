// The npm package in Node against the native library, measured in one run on the same data: one
// series of 200,000 values (Quorvil() and compute()) and a grid of 64 pairs over 20,000 values
// (grid(), beside the native QuorvilBatch), as ratios of Node's time to the native time.
//
//   node --expose-gc bench/web_speed.mjs [--repetitions N] [--calls N] [--timer PATH] [--package DIR]
//
// Each repetition runs the native timer (bench/web_timer.c, a process of its own) and then the
// same calls in this process, each side keeping its fastest call; the report gives the fastest
// of all repetitions of each side and the median of the repetitions' ratios. Both sides' outputs
// are compared bit for bit first. Defaults: the release build's timer and the wasm build's
// staged package. With --expose-gc, the garbage of compute()'s new arrays is collected before
// each timed block, so that no collection runs beside the next one.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repository = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const options = { repetitions: 15, calls: 20, timer: join(repository, "build", "release", "bench", "quorvil_web_timer"), package: join(repository, "build", "wasm", "js", "package") };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, "");
  if (!(key in options) || process.argv[i + 1] === undefined) {
    console.error("usage: node bench/web_speed.mjs [--repetitions N] [--calls N] [--timer PATH] [--package DIR]");
    process.exit(2);
  }
  options[key] = typeof options[key] === "number" ? Number(process.argv[i + 1]) : process.argv[i + 1];
}

const quorvil = await import(pathToFileURL(join(options.package, "quorvil.js")).href);
await quorvil.init();

// A random walk (a 32-bit generator, so that it needs no seeding library).
const count = 200000;
const gridCount = 20000;
const series = new Float32Array(count);
let state = 12345;
let price = 1000;
for (let i = 0; i < count; i++) {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  price = Math.fround(price + ((state >>> 8) / 16777216 - 0.5));
  series[i] = price;
}
const smooths = [4, 6, 8, 10, 12, 16, 20, 24];
const highs = [20, 30, 40, 50, 60, 80, 100, 120];
const gridSeries = series.subarray(0, gridCount);

const scratch = mkdtempSync(join(tmpdir(), "quorvil-web-speed-"));
const seriesFile = join(scratch, "series.f32");
const outputsFile = join(scratch, "outputs.f32");
writeFileSync(seriesFile, series);

function native(calls) {
  const text = execFileSync(options.timer, [seriesFile, String(calls), outputsFile], { encoding: "utf8" });
  const times = Object.fromEntries(text.trim().split("\n").map((line) => line.split(" ")).map(([k, v]) => [k, Number(v)]));
  return times;
}

const collect = globalThis.gc ?? (() => {});

function fastest(calls, run) {
  collect();
  let best = Infinity;
  for (let c = 0; c < calls; c++) {
    const start = process.hrtime.bigint();
    run();
    best = Math.min(best, Number(process.hrtime.bigint() - start));
  }
  return best;
}

// The same bits on both sides first.
native(1);
const outputs = new Uint32Array(Uint8Array.from(readFileSync(outputsFile)).buffer);
const result = new Float32Array(count);
quorvil.Quorvil(series, 10, 40, count, result);
const rows = quorvil.grid(gridSeries, smooths, highs, { missing: "propagate" });
const mine = new Uint32Array(count + rows.length * gridCount);
mine.set(new Uint32Array(result.buffer).subarray(3), 3);
mine.set(outputs.subarray(0, 3), 0); // elements 0..2: each side's own warm-up contents
rows.forEach((row, p) => {
  const bits = new Uint32Array(row.buffer);
  mine.set(bits.subarray(3), count + p * gridCount + 3);
  mine.set(outputs.subarray(count + p * gridCount, count + p * gridCount + 3), count + p * gridCount);
});
const differs = mine.findIndex((bits, i) => bits !== outputs[i]);
if (differs >= 0) {
  console.error(`web_speed: the package's output ${differs} differs from the native library's`);
  process.exit(1);
}

const runs = { series: [], compute: [], computeOut: [], grid: [] };
const nativeRuns = { series: [], grid: [] };
for (let r = 0; r < options.repetitions; r++) {
  const n = native(options.calls);
  nativeRuns.series.push(n.series);
  nativeRuns.grid.push(n.grid);
  runs.series.push(fastest(options.calls, () => quorvil.Quorvil(series, 10, 40, count, result)));
  runs.compute.push(fastest(options.calls, () => quorvil.compute(series, 10, 40)));
  runs.computeOut.push(fastest(options.calls, () => quorvil.compute(series, 10, 40, { out: result })));
  runs.grid.push(fastest(options.calls, () => quorvil.grid(gridSeries, smooths, highs, { missing: "propagate" })));
}
rmSync(scratch, { recursive: true, force: true });

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const report = (name, node, base, elements) => {
  const ratio = Math.min(...node) / Math.min(...base);
  const medianRatio = median(node.map((t, r) => t / base[r]));
  console.log(`${name.padEnd(34)} Node ${(Math.min(...node) / elements).toFixed(3)} ns/element, native ${(Math.min(...base) / elements).toFixed(3)}: ${ratio.toFixed(3)} (median ${medianRatio.toFixed(3)})`);
};
console.log(`kernel ${quorvil.kernel().name}; ${options.repetitions} repetitions of ${options.calls} calls; Node ${process.version}${globalThis.gc ? "" : " (without --expose-gc: collections may run beside the calls)"}`);
report("Quorvil(), 200,000", runs.series, nativeRuns.series, count);
report("compute(), 200,000", runs.compute, nativeRuns.series, count);
report("compute({ out }), 200,000", runs.computeOut, nativeRuns.series, count);
report("grid(), 64 pairs x 20,000", runs.grid, nativeRuns.grid, 64 * gridCount);
