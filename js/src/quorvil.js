// quorvil: the Quorvil indicator in Node and in browsers, computed by the library's own C++
// compiled to WebAssembly. The module is the one every native build is made from (the same
// core, kernels and companion functions), and WebAssembly rounds every float and double
// operation as IEEE 754 says, with one rounding mode, no flush-to-zero and no fused
// multiply-add unless asked for (never, here), so the outputs are the native library's bits.
//
// This file only moves numbers in and out of the module's memory and turns the C functions'
// return codes into exceptions: every formula, check and policy is the C library's.

const WASM_FILE = "quorvil.wasm";
const WASM_SIMD_FILE = "quorvil-simd128.wasm";

// Return codes of include/quorvil_ext.h.
const OK = 0;
const ERROR_OVERLAP = -5;
const ERROR_NOT_A_STREAM = -6;
const ERROR_MISSING_VALUE = -7;

const MISSING_CODES = { propagate: 0, skip: 1, raise: 2 };
const INT32_MAX = 2147483647;
const STREAM_BYTES = 160; // QUORVIL_STREAM_SAVED_BYTES
const WARM_UP = 3; // elements 0..2: no output

// A module that uses one SIMD128 instruction (i8x16.splat): it validates exactly where the
// engine has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
  0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b,
]);

let native = null; // the instance's exports, once init() has resolved
let loading = null; // init()'s promise
// The module memory the streams work in, one block for the whole module: a QuorvilStream at
// scratch, its saved form at scratch + STREAM_BYTES, then one value in and out.
let scratch = 0;
const savedAt = () => scratch + STREAM_BYTES;
const valueAt = () => scratch + 2 * STREAM_BYTES;
let moduleFile = null;

/** The package's version, the library's. */
export const version = "@PROJECT_VERSION@";

/**
 * Loads the WebAssembly module; resolves when every other function may be called. Calling it
 * again returns the same promise. `options.module` overrides where the module comes from (a
 * URL, a path string relative to this file, bytes, or a compiled WebAssembly.Module), e.g. for a
 * bundler that moves the .wasm file; `options.simd: false` loads the module without SIMD.
 */
export function init(options = {}) {
  if (loading === null) {
    loading = load(options).catch((error) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

async function load(options) {
  checkOptions(options, "init", ["module", "simd"]);
  const simd = options.simd ?? WebAssembly.validate(SIMD_PROBE);
  const fileName = simd ? WASM_SIMD_FILE : WASM_FILE;
  let source = options.module ?? new URL(fileName, import.meta.url);
  let compiled;
  if (source instanceof WebAssembly.Module) {
    compiled = source;
  } else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    compiled = await WebAssembly.compile(source);
  } else {
    const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
    compiled = await WebAssembly.compile(await readModule(url));
    moduleFile = url.href;
  }
  const instance = await WebAssembly.instantiate(compiled, {});
  const exports = instance.exports;
  exports._initialize?.();
  scratch = exports.malloc(2 * STREAM_BYTES + 8) >>> 0;
  if (scratch === 0) {
    throw new RangeError("init: the WebAssembly module has no memory to give");
  }
  native = exports;
}

// The module's bytes: read from the file in Node (fetch of a file: URL is not in every Node),
// fetched elsewhere.
async function readModule(url) {
  if (url.protocol === "file:") {
    const fs = "node:fs/promises";
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fs);
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`init: cannot load ${url.href}: HTTP ${response.status}`);
  }
  return response.arrayBuffer();
}

function ready() {
  if (native === null) {
    throw new Error("quorvil: call `await init()` first (the WebAssembly module is not loaded)");
  }
  return native;
}

// The module's memory as floats and bytes; new views after the memory has grown.
let floatView = new Float32Array(0);
let byteView = new Uint8Array(0);
function floats() {
  if (floatView.buffer !== native.memory.buffer) {
    floatView = new Float32Array(native.memory.buffer);
  }
  return floatView;
}
function bytes() {
  if (byteView.buffer !== native.memory.buffer) {
    byteView = new Uint8Array(native.memory.buffer);
  }
  return byteView;
}

// The text of a C string the library returned (a constant of its own).
function cString(address) {
  const heap = bytes();
  const start = address >>> 0;
  const end = heap.indexOf(0, start);
  return new TextDecoder().decode(heap.subarray(start, end));
}

// Memory in the module for the duration of one call.
function allocate(byteCount, what) {
  const address = native.malloc(byteCount) >>> 0;
  if (address === 0 && byteCount > 0) {
    throw new RangeError(`${what}: not enough memory for ${byteCount} bytes in the WebAssembly module`);
  }
  return address;
}

// ---------------------------------------------------------------------------------------------
// The C function's contract.

/**
 * Quorvil(series, smoothPeriod, highPassPeriod, count, result): the C function over
 * Float32Arrays, with its contract: for i from 3 to count-1 it reads series[i-2..i] and then
 * writes result[i]; result[0..2] are left as they were; nothing is checked (periods and count
 * are converted to 32-bit integers as C receives them: 0 gives NaN, negative periods unstable
 * filters; NaN propagates). series and result may be the same array or overlapping views of one
 * buffer, with the C function's in-place results. With count <= 3 neither array is used.
 */
export function Quorvil(series, smoothPeriod, highPassPeriod, count, result) {
  const n = count | 0;
  if (n <= WARM_UP) {
    return;
  }
  const q = ready();
  requireFloat32(series, "series", n);
  requireFloat32(result, "result", n);
  const smooth = smoothPeriod | 0;
  const highPass = highPassPeriod | 0;
  const span = sharedSpan(series, result, n);
  if (span !== null) {
    // One buffer: copy the span both views cover, so that the C function sees them overlap
    // exactly as they do here, and copy back the elements it writes.
    const address = allocate(span.length * 4, "Quorvil");
    try {
      const heap = floats();
      const base = address >>> 2;
      heap.set(span, base);
      const s = base + (series.byteOffset - span.byteOffset) / 4;
      const r = base + (result.byteOffset - span.byteOffset) / 4;
      q.Quorvil(s * 4, smooth, highPass, n, r * 4);
      result.set(floats().subarray(r + WARM_UP, r + n), WARM_UP);
    } finally {
      q.free(address);
    }
    return;
  }
  const address = allocate(n * 8, "Quorvil");
  try {
    const s = address >>> 2;
    const r = s + n;
    floats().set(n === series.length ? series : series.subarray(0, n), s);
    q.Quorvil(s * 4, smooth, highPass, n, r * 4);
    result.set(floats().subarray(r + WARM_UP, r + n), WARM_UP);
  } finally {
    q.free(address);
  }
}

function requireFloat32(array, name, n) {
  if (!(array instanceof Float32Array)) {
    throw new TypeError(`${name} must be a Float32Array, got ${describe(array)}`);
  }
  if (array.length < n) {
    throw new RangeError(`${name} has ${array.length} elements, fewer than count (${n})`);
  }
}

// The part of one buffer that both views' first n elements cover, when they share a byte.
function sharedSpan(a, b, n) {
  if (a.buffer !== b.buffer) {
    return null;
  }
  const aEnd = a.byteOffset + n * 4;
  const bEnd = b.byteOffset + n * 4;
  if (a.byteOffset >= bEnd || b.byteOffset >= aEnd) {
    return null;
  }
  const start = Math.min(a.byteOffset, b.byteOffset);
  return new Float32Array(a.buffer, start, (Math.max(aEnd, bEnd) - start) / 4);
}

// ---------------------------------------------------------------------------------------------
// compute, grid, settlingBars

/**
 * compute(series, smoothPeriod, highPassPeriod, { missing, settle }) -> Float32Array of the
 * series' length: NaN at 0..2, then the indicator. `missing`: "skip" (default: missing bars,
 * NaN, +-Infinity, null or undefined, are left out and get NaN, every other output is what the
 * series without them gives), "propagate" (they are values, as in Quorvil) or "raise" (a
 * RangeError naming the first). `settle`: true blanks the first settlingBars() outputs, a number
 * N the first N (counted from the first present bar). `out`: a Float32Array of the series'
 * length to fill (every element, as the new array would be) and return instead of a new one,
 * for a caller that computes often.
 */
export function compute(series, smoothPeriod, highPassPeriod, options = {}) {
  const q = ready();
  checkOptions(options, "compute", ["missing", "settle", "out"]);
  const smooth = period(smoothPeriod, "smoothPeriod");
  const highPass = period(highPassPeriod, "highPassPeriod");
  const missing = missingCode(options.missing);
  const blank = settleCount(options.settle, smooth, highPass);
  const n = seriesLength(series, "series");
  const out = options.out;
  if (out !== undefined) {
    if (!(out instanceof Float32Array)) {
      throw new TypeError(`out must be a Float32Array, got ${describe(out)}`);
    }
    if (out.length !== n) {
      throw new RangeError(`out has ${out.length} elements, the series ${n}`);
    }
  }
  if (n === 0) {
    return out ?? new Float32Array(0);
  }
  // Two arrays: QuorvilSeries also takes result == series, but then copies the series inside
  // (its kernels read ahead), which costs more than a second array here.
  const address = allocate(n * 8, "compute");
  try {
    const s = address >>> 2;
    const r = s + n;
    const nulls = copySeries(series, "series", floats(), s);
    const code = blank > 0
      ? tableOne(q, s, n, smooth, highPass, r, missing, blank)
      : q.QuorvilSeries(s * 4, smooth, highPass, n, r * 4, missing);
    if (code === ERROR_MISSING_VALUE) {
      throw missingValueError(series, "series", nulls);
    }
    failOn(code, "compute");
    if (out === undefined) {
      return floats().slice(r, r + n);
    }
    out.set(floats().subarray(r, r + n));
    return out;
  } finally {
    q.free(address);
  }
}

// One series and one pair through QuorvilTable, for its blank.
function tableOne(q, s, n, smooth, highPass, r, missing, blank) {
  const periods = allocate(8, "compute");
  try {
    const i32 = new Int32Array(q.memory.buffer, periods, 2);
    i32[0] = smooth;
    i32[1] = highPass;
    return q.QuorvilTable(s * 4, 1n, BigInt(n), 1, n, periods, periods + 4, 1, r * 4, 1n,
      BigInt(n), BigInt(n), missing, blank);
  } finally {
    q.free(periods);
  }
}

/**
 * grid(series, smoothPeriods, highPassPeriods, { missing }) -> Float32Array[]: one array per
 * pair of the product, smooth periods outer and high-pass periods varying fastest (element
 * i * highPassPeriods.length + j is (smoothPeriods[i], highPassPeriods[j])), each what compute()
 * gives for that pair, computed in one call of the library's batch path.
 */
export function grid(series, smoothPeriods, highPassPeriods, options = {}) {
  const q = ready();
  checkOptions(options, "grid", ["missing"]);
  const smooths = periodList(smoothPeriods, "smoothPeriods");
  const highs = periodList(highPassPeriods, "highPassPeriods");
  const missing = missingCode(options.missing);
  const pairs = smooths.length * highs.length;
  if (pairs > INT32_MAX) {
    throw new RangeError(`grid: ${pairs} pairs of periods, more than ${INT32_MAX}`);
  }
  const n = seriesLength(series, "series");
  if (n === 0) {
    return Array.from({ length: pairs }, () => new Float32Array(0));
  }
  const periodBytes = pairs * 8;
  const address = allocate(periodBytes + n * 4 + pairs * n * 4, "grid");
  try {
    const i32 = new Int32Array(q.memory.buffer, address, pairs * 2);
    let j = 0;
    for (const smooth of smooths) {
      for (const highPass of highs) {
        i32[j] = smooth;
        i32[pairs + j] = highPass;
        j += 1;
      }
    }
    const s = (address + periodBytes) >>> 2;
    const r = s + n;
    const nulls = copySeries(series, "series", floats(), s);
    const code = q.QuorvilTable(s * 4, 1n, BigInt(n), 1, n, address, address + pairs * 4, pairs,
      r * 4, 1n, BigInt(n), BigInt(n), missing, 0);
    if (code === ERROR_MISSING_VALUE) {
      throw missingValueError(series, "series", nulls);
    }
    failOn(code, "grid");
    const heap = floats();
    return Array.from({ length: pairs }, (_, p) => heap.slice(r + p * n, r + (p + 1) * n));
  } finally {
    q.free(address);
  }
}

/**
 * settlingBars(smoothPeriod, highPassPeriod, { exact }) -> the bar from which the output no
 * longer depends on where the series started: within 0.01, or (exact: true) to float precision.
 */
export function settlingBars(smoothPeriod, highPassPeriod, options = {}) {
  const q = ready();
  checkOptions(options, "settlingBars", ["exact"]);
  const smooth = period(smoothPeriod, "smoothPeriod");
  const highPass = period(highPassPeriod, "highPassPeriod");
  const exact = options.exact ?? false;
  if (typeof exact !== "boolean") {
    throw new TypeError(`exact must be true or false, got ${describe(exact)}`);
  }
  return Number(q.QuorvilSettlingBars(smooth, highPass, exact ? 1 : 0));
}

/** Which kernel the module runs, and how many series its batch kernel runs side by side. */
export function kernel() {
  const q = ready();
  return {
    name: cString(q.QuorvilKernelName()),
    lanes: q.QuorvilKernelLanes(),
    module: moduleFile,
  };
}

// ---------------------------------------------------------------------------------------------
// Streams

/**
 * A series continued bar by bar: new Stream(smoothPeriod, highPassPeriod, { missing }).
 * update(number) -> number, update(array) -> Float32Array: the outputs compute() gives over the
 * whole series so far, bit for bit, however it is cut into updates. peek(number): what update
 * would return, without changing the stream. toBytes() / Stream.fromBytes(bytes): the library's
 * saved form, the same bytes on every platform (a stream saved by the native library continues
 * here, and back).
 */
// The constructor's first argument for a stream made from saved bytes or a copy: a key of this
// module alone, so that callers cannot make a stream from bytes that Load has not checked.
const FROM_STATE = Symbol("saved state");

export class Stream {
  #state;
  #missing;

  constructor(smoothPeriod, highPassPeriod, options = {}) {
    if (smoothPeriod === FROM_STATE) {
      this.#state = highPassPeriod;
      this.#missing = options;
      return;
    }
    const q = ready();
    checkOptions(options, "Stream", ["missing"]);
    const smooth = period(smoothPeriod, "smoothPeriod");
    const highPass = period(highPassPeriod, "highPassPeriod");
    this.#missing = missingName(options.missing);
    failOn(q.QuorvilStreamInit(scratch, smooth, highPass), "Stream");
    this.#state = bytes().slice(scratch, scratch + STREAM_BYTES);
  }

  /** A stream from the bytes toBytes() (or the native library's QuorvilStreamSave) wrote. */
  static fromBytes(saved, options = {}) {
    const q = ready();
    checkOptions(options, "Stream.fromBytes", ["missing"]);
    if (!(saved instanceof Uint8Array)) {
      throw new TypeError(`bytes must be a Uint8Array, got ${describe(saved)}`);
    }
    const missing = missingName(options.missing);
    const address = allocate(Math.max(saved.length, 1), "Stream.fromBytes");
    try {
      bytes().set(saved, address);
      const code = q.QuorvilStreamLoad(scratch, address, BigInt(saved.length));
      if (code === ERROR_NOT_A_STREAM) {
        throw new TypeError(`bytes are not a saved Quorvil stream (${saved.length} bytes; a saved stream is ${STREAM_BYTES})`);
      }
      failOn(code, "Stream.fromBytes");
    } finally {
      q.free(address);
    }
    return new Stream(FROM_STATE, bytes().slice(scratch, scratch + STREAM_BYTES), missing);
  }

  /** Bars appended so far. */
  get count() {
    return Number(new DataView(this.#state.buffer).getBigInt64(16, true));
  }

  /** The latest output: NaN until bar 3. */
  get value() {
    return new DataView(this.#state.buffer).getFloat32(32, true);
  }

  get smoothPeriod() {
    return new DataView(this.#state.buffer).getInt32(24, true);
  }

  get highPassPeriod() {
    return new DataView(this.#state.buffer).getInt32(28, true);
  }

  /** The missing-value policy: "skip", "propagate" or "raise". */
  get missing() {
    return this.#missing;
  }

  update(values) {
    const q = ready();
    const missing = MISSING_CODES[this.#missing];
    if (!isSeries(values)) {
      const x = oneValue(values, "value");
      bytes().set(this.#state, scratch);
      const at = valueAt();
      floats()[at >>> 2] = x;
      const code = q.QuorvilStreamAppend(scratch, at, 1, at, missing);
      if (code === ERROR_MISSING_VALUE) {
        throw new RangeError(`value: missing value (${x}) refused (missing: "raise")`);
      }
      failOn(code, "Stream.update");
      this.#state.set(bytes().subarray(scratch, scratch + STREAM_BYTES));
      return floats()[at >>> 2];
    }
    const n = seriesLength(values, "values");
    const out = new Float32Array(n);
    if (n === 0) {
      return out;
    }
    const address = allocate(n * 4, "Stream.update");
    try {
      const nulls = copySeries(values, "values", floats(), address >>> 2);
      bytes().set(this.#state, scratch);
      const code = q.QuorvilStreamAppend(scratch, address, n, address, missing);
      if (code === ERROR_MISSING_VALUE) {
        throw missingValueError(values, "values", nulls);
      }
      failOn(code, "Stream.update");
      this.#state.set(bytes().subarray(scratch, scratch + STREAM_BYTES));
      out.set(floats().subarray(address >>> 2, (address >>> 2) + n));
    } finally {
      q.free(address);
    }
    return out;
  }

  /** The output update(value) would return; the stream is not changed. */
  peek(value) {
    const q = ready();
    const x = oneValue(value, "value");
    bytes().set(this.#state, scratch);
    const at = valueAt();
    const code = q.QuorvilStreamPeek(scratch, x, MISSING_CODES[this.#missing], at);
    if (code === ERROR_MISSING_VALUE) {
      throw new RangeError(`value: missing value (${x}) refused (missing: "raise")`);
    }
    failOn(code, "Stream.peek");
    return floats()[at >>> 2];
  }

  /** A second stream that continues identically. */
  copy() {
    return new Stream(FROM_STATE, this.#state.slice(), this.#missing);
  }

  /** The saved form: QUORVIL_STREAM_SAVED_BYTES bytes, the same on every platform. */
  toBytes() {
    const q = ready();
    bytes().set(this.#state, scratch);
    const at = savedAt();
    failOn(q.QuorvilStreamSave(scratch, at), "Stream.toBytes");
    return bytes().slice(at, at + STREAM_BYTES);
  }
}

// ---------------------------------------------------------------------------------------------
// Arguments

function describe(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "an Array";
  if (typeof value === "object") return `a ${value.constructor?.name ?? "object"}`;
  if (typeof value === "string") return `the string ${JSON.stringify(value.slice(0, 40))}`;
  if (typeof value === "bigint") return `${value}n`;
  return `${typeof value} ${String(value)}`;
}

function checkOptions(options, where, known) {
  if (options === undefined) return;
  if (options === null || typeof options !== "object" || Array.isArray(options)) {
    throw new TypeError(`${where}: options must be an object, got ${describe(options)}`);
  }
  for (const key of Object.keys(options)) {
    if (!known.includes(key)) {
      throw new TypeError(`${where}: unknown option ${JSON.stringify(key)} (known: ${known.join(", ")})`);
    }
  }
}

function period(value, name) {
  let number = value;
  if (typeof value === "bigint") {
    number = Number(value);
  } else if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${name} must be an integer, got ${describe(value)}`);
  }
  if (number < 1) {
    throw new RangeError(`${name} must be at least 1, got ${value}`);
  }
  if (number > INT32_MAX) {
    throw new RangeError(`${name} must be at most ${INT32_MAX}, got ${value}`);
  }
  return number;
}

function periodList(values, name) {
  if (typeof values === "number" || typeof values === "bigint") {
    return [period(values, name)];
  }
  if (values === null || typeof values !== "object" || typeof values[Symbol.iterator] !== "function") {
    throw new TypeError(`${name} must be an array of integers, got ${describe(values)}`);
  }
  const list = Array.from(values, (value, i) => period(value, `${name}[${i}]`));
  if (list.length === 0) {
    throw new RangeError(`${name} is empty`);
  }
  return list;
}

function missingName(value) {
  const name = value ?? "skip";
  if (!Object.hasOwn(MISSING_CODES, name)) {
    throw new RangeError(`missing must be "skip", "propagate" or "raise", got ${describe(name)}`);
  }
  return name;
}

function missingCode(value) {
  return MISSING_CODES[missingName(value)];
}

function settleCount(settle, smooth, highPass) {
  if (settle === undefined || settle === false) return 0;
  if (settle === true) return Number(native.QuorvilSettlingBars(smooth, highPass, 0));
  if (typeof settle !== "number" || !Number.isInteger(settle)) {
    throw new TypeError(`settle must be true, false or a number of bars, got ${describe(settle)}`);
  }
  if (settle < 0) {
    throw new RangeError(`settle must not be negative, got ${settle}`);
  }
  return Math.min(settle, INT32_MAX);
}

const TYPED_NUMBERS = [Float32Array, Float64Array, Int8Array, Uint8Array, Uint8ClampedArray,
  Int16Array, Uint16Array, Int32Array, Uint32Array];

function isSeries(values) {
  return Array.isArray(values) || TYPED_NUMBERS.some((type) => values instanceof type);
}

function seriesLength(values, name) {
  if (!isSeries(values)) {
    throw new TypeError(`${name} must be a Float32Array, a Float64Array, another typed array of numbers or an Array of numbers, got ${describe(values)}`);
  }
  if (values.length > INT32_MAX) {
    throw new RangeError(`${name} has ${values.length} elements, more than ${INT32_MAX}`);
  }
  return values.length;
}

// Doubles at or beyond this magnitude round to an infinite float (the largest float plus half
// its last step).
const FLOAT32_OVERFLOW = 3.4028235677973366e38;

function beyondFloat(x) {
  return Math.abs(x) >= FLOAT32_OVERFLOW && Number.isFinite(x);
}

// Copies values into heap[at..], each rounded to its nearest float. Returns whether any element
// was null or undefined (copied as NaN: a missing bar).
function copySeries(values, name, heap, at) {
  if (values instanceof Float32Array) {
    heap.set(values, at);
    return false;
  }
  if (!Array.isArray(values)) {
    heap.set(values, at);
    if (values instanceof Float64Array) {
      // The float conversion has rounded a finite value beyond the range to infinity.
      for (let i = 0; i < values.length; i++) {
        if (beyondFloat(values[i])) {
          throw new RangeError(`${name}[${i}] = ${values[i]} is beyond the 32-bit float range (largest 3.4028235e+38)`);
        }
      }
    }
    return false;
  }
  let nulls = false;
  for (let i = 0; i < values.length; i++) {
    const x = values[i];
    if (typeof x === "number") {
      if (beyondFloat(x)) {
        throw new RangeError(`${name}[${i}] = ${x} is beyond the 32-bit float range (largest 3.4028235e+38)`);
      }
      heap[at + i] = x;
    } else if (x === null || x === undefined) {
      heap[at + i] = NaN;
      nulls = true;
    } else {
      throw new TypeError(`${name}[${i}] must be a number, null or undefined, got ${describe(x)}`);
    }
  }
  return nulls;
}

function oneValue(value, name) {
  if (typeof value === "number") {
    if (beyondFloat(value)) {
      throw new RangeError(`${name} ${value} is beyond the 32-bit float range (largest 3.4028235e+38)`);
    }
    return Math.fround(value);
  }
  if (value === null || value === undefined) {
    return NaN;
  }
  throw new TypeError(`${name} must be a number (or null or undefined for a missing bar), or an array of them, got ${describe(value)}`);
}

// The RangeError of missing: "raise": the first missing bar, found here (the library only says
// that there is one).
function missingValueError(values, name, nulls) {
  for (let i = 0; i < values.length; i++) {
    const x = values[i];
    if (x === null || x === undefined || !Number.isFinite(Number(x))) {
      const what = x === null || x === undefined ? String(x) : String(Math.fround(x));
      return new RangeError(`${name}: missing value (${what}) at index ${i} (missing: "raise")`);
    }
  }
  return new RangeError(`${name}: missing value${nulls ? " (null)" : ""} (missing: "raise")`);
}

// Any other failure of a C function is a fault of this file, not of the caller's arguments
// (which are checked above); it still gets a message rather than a wrong result.
function failOn(code, where) {
  if (code === OK) return;
  const message = cString(native.QuorvilErrorText(code));
  const error = code === ERROR_OVERLAP ? RangeError : Error;
  throw new error(`${where}: the library returned ${code} (${message})`);
}
