// compute(), grid() and Stream against Quorvil(): the reference is the package's Quorvil (the C
// function, checked against the golden vectors in golden.test.js), called here over the series
// as the policy defines it (the missing bars removed, for "skip"), never through the code under
// test. Then every policy, the settle option, and the errors.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { digestWalk, floatBits, loadCoefficients, loadQuorvil, packageDir, sameBits, testhooksInstance } from "./support.js";

const quorvil = await loadQuorvil();
const { Quorvil, compute, grid, settlingBars, Stream } = quorvil;

const MISSING = (x) => !Number.isFinite(x);

// Quorvil's output over `values` (floats; NaN, +-Infinity for missing bars) under a policy, made
// by hand: NaN at the warm-up, and for "skip" Quorvil over the present bars alone, put back at
// their bars with NaN at the missing ones.
function reference(values, smooth, highPass, missing = "skip", blank = 0) {
  const x = Float32Array.from(values);
  const out = new Float32Array(x.length).fill(NaN);
  if (missing !== "skip") {
    const r = new Float32Array(x.length).fill(NaN);
    Quorvil(x, smooth, highPass, x.length, r);
    r.fill(NaN, 0, Math.min(blank, x.length));
    return r;
  }
  const present = [...x.keys()].filter((i) => !MISSING(x[i]));
  const compact = Float32Array.from(present, (i) => x[i]);
  const r = new Float32Array(compact.length).fill(NaN);
  Quorvil(compact, smooth, highPass, compact.length, r);
  present.forEach((i, m) => {
    out[i] = m < blank ? NaN : r[m];
  });
  return out;
}

// Series with gaps of every kind that matters: a late listing (a leading run), single holes, a
// run of holes, infinities, a delisting (a trailing run), and a series with no present bar.
const walk = Array.from(digestWalk(400));
const withGaps = (positions, value = NaN) => walk.map((x, i) => (positions.includes(i) ? value : x));
const range = (a, b) => Array.from({ length: b - a }, (_, k) => a + k);
const gapped = [
  ["clean", walk],
  ["late listing", withGaps(range(0, 120))],
  ["holidays", withGaps([5, 17, 18, 200, 399])],
  ["a run of holes", withGaps(range(60, 90))],
  ["+Infinity", withGaps([3, 250], Infinity)],
  ["-Infinity", withGaps([4], -Infinity)],
  ["delisting", withGaps(range(300, 400))],
  ["only missing bars", walk.map(() => NaN)],
  ["three present bars", withGaps(range(3, 400))],
];
const pairs = [[10, 40], [1, 1], [3, 250], [60, 7]];

test("compute() is Quorvil over the series for every input type, length and pair (missing: skip, clean series)", () => {
  for (const n of [0, 1, 2, 3, 4, 5, 31, 33, 400]) {
    const x = walk.slice(0, n);
    for (const [s, h] of pairs) {
      const expected = reference(x, s, h);
      for (const input of [Float32Array.from(x), Float64Array.from(x), x, Int32Array.from(x, Math.round)]) {
        const want = input instanceof Int32Array ? reference(Array.from(input), s, h) : expected;
        sameBits(want, compute(input, s, h), `n=${n} ${s},${h} ${input.constructor.name}`);
      }
    }
  }
});

test("every policy over series with gaps gives the reference's bits", () => {
  for (const [name, x] of gapped) {
    for (const [s, h] of pairs) {
      sameBits(reference(x, s, h, "skip"), compute(x, s, h), `${name} ${s},${h} skip (default)`);
      sameBits(reference(x, s, h, "skip"), compute(Float32Array.from(x), s, h, { missing: "skip" }), `${name} ${s},${h} skip`);
      sameBits(reference(x, s, h, "propagate"), compute(x, s, h, { missing: "propagate" }), `${name} ${s},${h} propagate`);
      if (x.some(MISSING)) {
        const first = x.findIndex(MISSING);
        assert.throws(() => compute(x, s, h, { missing: "raise" }),
          { name: "RangeError", message: `series: missing value (${Math.fround(x[first])}) at index ${first} (missing: "raise")` });
      } else {
        sameBits(reference(x, s, h, "propagate"), compute(x, s, h, { missing: "raise" }), `${name} ${s},${h} raise`);
      }
    }
  }
});

test("compute() with out fills and returns that array, every element", () => {
  const [, x] = gapped[2];
  const out = new Float32Array(x.length).fill(-1);
  assert.equal(compute(x, 10, 40, { out }), out);
  sameBits(reference(x, 10, 40), out, "out");
  const settled = new Float32Array(x.length).fill(-1);
  compute(x, 10, 40, { out: settled, settle: 30, missing: "propagate" });
  sameBits(reference(x, 10, 40, "propagate", 30), settled, "out with settle");
  assert.throws(() => compute(x, 10, 40, { out: new Float32Array(3) }), { name: "RangeError", message: `out has 3 elements, the series ${x.length}` });
  assert.throws(() => compute(x, 10, 40, { out: new Float64Array(x.length) }), { name: "TypeError", message: "out must be a Float32Array, got a Float64Array" });
});

test("null and undefined in an Array are missing bars", () => {
  const x = walk.slice(0, 50).map((v, i) => (i === 7 ? null : i === 20 ? undefined : v));
  const asNaN = x.map((v) => v ?? NaN);
  sameBits(reference(asNaN, 10, 40), compute(x, 10, 40), "skip");
  assert.throws(() => compute(x, 10, 40, { missing: "raise" }), { name: "RangeError", message: 'series: missing value (null) at index 7 (missing: "raise")' });
});

test("settle blanks the first bars counted from the first present one", () => {
  const bars = settlingBars(10, 40);
  assert.equal(bars, 524);
  assert.equal(settlingBars(10, 40, { exact: true }), 1097);
  const long = Array.from(digestWalk(1500));
  const late = long.map((v, i) => (i < 200 || i === 900 ? NaN : v));
  for (const [x, name] of [[long, "clean"], [late, "late listing"]]) {
    sameBits(reference(x, 10, 40, "skip", bars), compute(x, 10, 40, { settle: true }), `${name} settle: true`);
    for (const n of [0, 2, 3, 4, 700, 5000]) {
      sameBits(reference(x, 10, 40, "skip", n), compute(x, 10, 40, { settle: n }), `${name} settle: ${n}`);
      sameBits(reference(x, 10, 40, "propagate", n), compute(x, 10, 40, { settle: n, missing: "propagate" }), `${name} settle: ${n} propagate`);
    }
  }
});

test("grid() gives every pair of the product, high-pass periods fastest, each as compute()", () => {
  const smooths = [4, 10, 23];
  const highs = [20, 40, 41, 100, 7];
  for (const [name, x] of gapped.slice(0, 5)) {
    const rows = grid(x, smooths, highs);
    assert.equal(rows.length, smooths.length * highs.length);
    smooths.forEach((s, i) => highs.forEach((h, j) => {
      sameBits(reference(x, s, h), rows[i * highs.length + j], `${name} (${s}, ${h})`);
    }));
    const propagated = grid(x, smooths, highs, { missing: "propagate" });
    sameBits(reference(x, 23, 7, "propagate"), propagated[14], `${name} propagate`);
  }
  assert.equal(grid(walk, 10, 40).length, 1);
  sameBits(reference(walk, 10, 40), grid(walk, 10, 40)[0], "single periods");
  assert.deepEqual(grid([], [1, 2], [3]).map((r) => r.length), [0, 0]);
});

test("a stream gives compute()'s outputs however the series is cut into updates", () => {
  for (const [name, x] of gapped) {
    for (const missing of ["skip", "propagate"]) {
      const expected = reference(x, 10, 40, missing);
      const cuts = [[x.length], [1, 2, 0, 3, 1, 100, 50], Array(x.length).fill(1)];
      for (const cut of cuts) {
        const stream = new Stream(10, 40, { missing });
        const out = [];
        let at = 0;
        for (const size of cut) {
          const part = x.slice(at, at + size);
          if (size === 1 && cut.length > 10) {
            const peeked = stream.peek(part[0]);
            const copy = stream.copy();
            const value = stream.update(part[0]);
            assert.equal(floatBits(peeked), floatBits(value), `${name} peek at ${at}`);
            assert.equal(floatBits(copy.update(part[0])), floatBits(value), `${name} copy at ${at}`);
            out.push(value);
          } else {
            out.push(...stream.update(Float32Array.from(part)));
          }
          at += size;
        }
        out.push(...stream.update(Float32Array.from(x.slice(at))));
        sameBits(expected, Float32Array.from(out), `${name} ${missing} cut ${cut.length}`);
        const present = missing === "skip" ? x.filter((v) => !MISSING(v)).length : x.length;
        assert.equal(stream.count, present, `${name} count`);
        const last = [...expected].reverse().find((v) => !Number.isNaN(v));
        if (missing === "propagate" || last === undefined) {
          assert.equal(floatBits(stream.value), floatBits(expected.at(-1) ?? NaN));
        } else {
          assert.equal(floatBits(stream.value), floatBits(last), `${name} value`);
        }
      }
    }
  }
});

test("a stream under raise refuses a missing value and stays as it was", () => {
  const stream = new Stream(10, 40, { missing: "raise" });
  stream.update(Float32Array.from(walk.slice(0, 10)));
  const before = stream.toBytes();
  assert.throws(() => stream.update(NaN), { name: "RangeError", message: 'value: missing value (NaN) refused (missing: "raise")' });
  assert.throws(() => stream.update([1, 2, Infinity]), { name: "RangeError", message: 'values: missing value (Infinity) at index 2 (missing: "raise")' });
  assert.throws(() => stream.peek(null), RangeError);
  assert.deepEqual(stream.toBytes(), before);
  assert.equal(stream.count, 10);
});

test("toBytes() and fromBytes() continue a stream bit for bit; other bytes are refused", () => {
  const a = new Stream(7, 300);
  a.update(Float32Array.from(walk.slice(0, 200)));
  const saved = a.toBytes();
  assert.equal(saved.length, 160);
  const b = Stream.fromBytes(saved);
  assert.equal(b.count, 200);
  assert.equal(b.smoothPeriod, 7);
  assert.equal(b.highPassPeriod, 300);
  sameBits(a.update(Float32Array.from(walk.slice(200))), b.update(Float32Array.from(walk.slice(200))), "continued");
  assert.deepEqual(a.toBytes(), b.toBytes());
  for (const [what, bytes] of [["one byte changed", saved.map((v, i) => (i === 100 ? v ^ 1 : v))],
    ["cut short", saved.slice(0, 159)], ["zeros", new Uint8Array(160)], ["empty", new Uint8Array(0)]]) {
    assert.throws(() => Stream.fromBytes(bytes), { name: "TypeError", message: /^bytes are not a saved Quorvil stream/ }, what);
  }
  assert.throws(() => Stream.fromBytes([1, 2]), { name: "TypeError", message: "bytes must be a Uint8Array, got an Array" });
});

test("the coefficients of every period of coefficients.txt, as a stream carries them", () => {
  // The stream's saved bytes hold both coefficient sets at offsets 48 (high-pass) and 72
  // (smoothing), little-endian doubles: the package's for periods from 1, the raw module's
  // QuorvilStreamInit for every period of the file (0 and negative ones too).
  const raw = testhooksInstance("plain");
  const at = raw.malloc(160);
  const fromBytes = (bytes) => {
    const view = new DataView(bytes.buffer, bytes.byteOffset, 160);
    return [0, 1, 2, 3, 4, 5].map((k) => view.getBigUint64(48 + 8 * k, true));
  };
  const matches = (expected, actual) => expected.every((e, k) => e === actual[k]
    || (e === 0x7ff8000000000000n && (actual[k] & 0x7ff0000000000000n) === 0x7ff0000000000000n && (actual[k] & 0xfffffffffffffn) !== 0n));
  const records = loadCoefficients();
  assert.ok(records.length >= 80, `only ${records.length} records`);
  assert.ok([0, 1, 2147483647, -2147483648].every((p) => records.some((r) => r.period === p)));
  for (const { period, values } of records) {
    assert.equal(raw.QuorvilStreamInit(at, period, period), 0);
    assert.ok(matches(values, fromBytes(new Uint8Array(raw.memory.buffer, at, 160))), `period ${period} (raw)`);
    if (period >= 1) {
      assert.ok(matches(values, fromBytes(new Stream(period, period).toBytes())), `period ${period}`);
    }
  }
});

test("Quorvil keeps the C contract: result[0..2] untouched, nothing checked, in place", () => {
  const x = Float32Array.from(walk.slice(0, 64));
  const r = new Float32Array(64).fill(-1);
  Quorvil(x, 0, -5, 64, r); // a period of 0 gives NaN, no error
  assert.deepEqual([...r.subarray(0, 3)], [-1, -1, -1]);
  assert.ok(r.subarray(3).every(Number.isNaN));
  Quorvil(null, 10, 40, 3, null); // count <= 3 uses neither array
  Quorvil(undefined, 10, 40, -7, undefined);
  // In place gives the C function's in-place bits: those of the raw module run in place.
  const raw = testhooksInstance("plain");
  const address = raw.malloc(256) >>> 2;
  const heap = new Float32Array(raw.memory.buffer);
  heap.set(x, address);
  raw.Quorvil(address * 4, 10, 40, 64, address * 4);
  const inPlace = x.slice();
  Quorvil(inPlace, 10, 40, 64, inPlace);
  sameBits(heap.slice(address, address + 64), inPlace, "in place");
});

test("kernel() names the SIMD128 kernel and its two lanes, from the module beside quorvil.js", () => {
  const { name, lanes, module } = quorvil.kernel();
  assert.deepEqual({ name, lanes }, { name: "simd128", lanes: 2 });
  assert.equal(module, pathToFileURL(join(packageDir, "quorvil-simd128.wasm")).href);
});

test("init() resolves once and again; before it every function says to call it", async () => {
  assert.equal(await quorvil.init(), undefined);
  const first = quorvil.init();
  assert.equal(quorvil.init(), first);
  const url = pathToFileURL(join(packageDir, "quorvil.js")).href;
  const out = execFileSync(process.execPath, ["--input-type=module", "-e",
    `const q = await import(${JSON.stringify(url)}); try { q.compute([1], 1, 1); } catch (e) { console.log(e.message); }`], { encoding: "utf8" });
  assert.equal(out.trim(), "quorvil: call `await init()` first (the WebAssembly module is not loaded)");
  assert.match(quorvil.version, /^\d+\.\d+\.\d+$/);
});

test("errors are TypeError or RangeError with one line naming the argument", () => {
  const cases = [
    [() => compute(walk, 0, 40), RangeError, "smoothPeriod must be at least 1, got 0"],
    [() => compute(walk, 10, -3), RangeError, "highPassPeriod must be at least 1, got -3"],
    [() => compute(walk, 2 ** 31, 40), RangeError, "smoothPeriod must be at most 2147483647, got 2147483648"],
    [() => compute(walk, 1.5, 40), TypeError, "smoothPeriod must be an integer, got number 1.5"],
    [() => compute(walk, "10", 40), TypeError, 'smoothPeriod must be an integer, got the string "10"'],
    [() => compute(walk, 10, NaN), TypeError, "highPassPeriod must be an integer, got number NaN"],
    [() => compute(walk, 10, 40, { missing: "drop" }), RangeError, 'missing must be "skip", "propagate" or "raise", got the string "drop"'],
    [() => compute(walk, 10, 40, { settle: -1 }), RangeError, "settle must not be negative, got -1"],
    [() => compute(walk, 10, 40, { settle: "yes" }), TypeError, 'settle must be true, false or a number of bars, got the string "yes"'],
    [() => compute(walk, 10, 40, { setle: true }), TypeError, 'compute: unknown option "setle" (known: missing, settle, out)'],
    [() => compute(walk, 10, 40, 5), TypeError, "compute: options must be an object, got number 5"],
    [() => compute("1,2,3", 10, 40), TypeError, /^series must be a Float32Array, a Float64Array, another typed array of numbers or an Array of numbers, got the string/],
    [() => compute([1, 2, "3"], 10, 40), TypeError, 'series[2] must be a number, null or undefined, got the string "3"'],
    [() => compute([1, true], 10, 40), TypeError, "series[1] must be a number, null or undefined, got boolean true"],
    [() => compute([1, 1e39], 10, 40), RangeError, "series[1] = 1e+39 is beyond the 32-bit float range (largest 3.4028235e+38)"],
    [() => compute(new Float64Array([1, -3.5e38]), 10, 40), RangeError, "series[1] = -3.5e+38 is beyond the 32-bit float range (largest 3.4028235e+38)"],
    [() => compute(new BigInt64Array(4), 10, 40), TypeError, /^series must be/],
    [() => grid(walk, [], [40]), RangeError, "smoothPeriods is empty"],
    [() => grid(walk, [10, 0], [40]), RangeError, "smoothPeriods[1] must be at least 1, got 0"],
    [() => grid(walk, 10, "40"), TypeError, 'highPassPeriods must be an array of integers, got the string "40"'],
    [() => new Stream(0, 40), RangeError, "smoothPeriod must be at least 1, got 0"],
    [() => new Stream(10, 40, { missing: "none" }), RangeError, /^missing must be/],
    [() => new Stream(10, 40).update("1"), TypeError, /^value must be a number/],
    [() => new Stream(10, 40).update(4e38), RangeError, "value 4e+38 is beyond the 32-bit float range (largest 3.4028235e+38)"],
    [() => settlingBars(0, 40), RangeError, "smoothPeriod must be at least 1, got 0"],
    [() => Quorvil([1, 2, 3, 4], 10, 40, 4, new Float32Array(4)), TypeError, "series must be a Float32Array, got an Array"],
    [() => Quorvil(new Float32Array(4), 10, 40, 5, new Float32Array(8)), RangeError, "series has 4 elements, fewer than count (5)"],
  ];
  for (const [call, type, message] of cases) {
    assert.throws(call, (error) => {
      assert.equal(error.constructor, type, `${error.constructor.name}: ${error.message}`);
      assert.ok(!error.message.includes("\n"));
      if (message instanceof RegExp) assert.match(error.message, message);
      else assert.equal(error.message, message);
      return true;
    });
  }
});
