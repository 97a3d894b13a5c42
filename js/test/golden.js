// The golden vector files (tests/vectors/README.md) read from their text, and a case run through a
// Quorvil over Float32Array views: the same code in Node (support.js) and in a page of the
// Chromium suites (browser/vectors.html).

// ---------------------------------------------------------------------------------------------
// Bits

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

export function floatBits(x) {
  f32[0] = x;
  return u32[0];
}

export function bitsFloat(bits) {
  u32[0] = bits;
  return f32[0];
}

export function isNanBits(bits) {
  return (bits & 0x7f800000) === 0x7f800000 && (bits & 0x007fffff) !== 0;
}

export function hex(bits) {
  return (bits >>> 0).toString(16).padStart(8, "0");
}

// The first index where two float arrays differ in their bits (NaN matches any NaN), or -1.
export function firstDifference(expected, actual) {
  const e = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  if (e.length !== a.length) return Math.min(e.length, a.length);
  for (let i = 0; i < e.length; i++) {
    if (e[i] !== a[i] && !(isNanBits(e[i]) && isNanBits(a[i]))) return i;
  }
  return -1;
}

export function sameBits(expected, actual, what) {
  const i = firstDifference(expected, actual);
  if (i >= 0) {
    const ev = i < expected.length ? hex(floatBits(expected[i])) : "(none)";
    const av = i < actual.length ? hex(floatBits(actual[i])) : "(none)";
    throw new Error(`${what}: element ${i} is ${av}, expected ${ev} (lengths ${actual.length}, ${expected.length})`);
  }
}

// ---------------------------------------------------------------------------------------------
// The golden vectors (tests/vectors/README.md): tokens separated by blanks, # comments.

function tokens(text) {
  const out = [];
  for (const line of text.split("\n")) {
    const hash = line.indexOf("#");
    const body = hash >= 0 ? line.slice(0, hash) : line;
    for (const token of body.split(/\s+/)) {
      if (token !== "") out.push(token);
    }
  }
  return out;
}

function values(list, at, length) {
  const out = new Uint32Array(length);
  let filled = 0;
  let i = at;
  while (filled < length) {
    const token = list[i++];
    const star = token.indexOf("*");
    const bits = parseInt(star >= 0 ? token.slice(0, star) : token, 16) >>> 0;
    const repeat = star >= 0 ? Number(token.slice(star + 1)) : 1;
    if (!/^[0-9a-f]{8}(\*[0-9]+)?$/.test(token) || filled + repeat > length) {
      throw new Error(`golden vectors: bad value token ${token}`);
    }
    out.fill(bits, filled, filled + repeat);
    filled += repeat;
  }
  return [out, i];
}

// Every case of a golden file: name, smooth, highpass, count, seriesOffset, resultOffset,
// memory and expected (Uint32Arrays of bit patterns).
export function parseGolden(text) {
  const cases = [];
  // note lines run to the end of their line: drop them before splitting into tokens.
  const list = tokens(text.replace(/^\s*note\b.*$/gm, ""));
  let i = 0;
  while (i < list.length) {
    if (list[i] !== "case") throw new Error(`golden vectors: expected "case", got ${list[i]}`);
    const c = { name: list[i + 1] };
    i += 2;
    for (;;) {
      const key = list[i++];
      if (key === "end") break;
      if (key === "memory" || key === "expected") {
        const length = Number(list[i++]);
        [c[key], i] = values(list, i, length);
      } else {
        const field = { smooth: "smooth", highpass: "highpass", count: "count",
          series_offset: "seriesOffset", result_offset: "resultOffset" }[key];
        if (field === undefined) throw new Error(`golden vectors: unknown field ${key} in ${c.name}`);
        c[field] = Number(list[i++]);
      }
    }
    cases.push(c);
  }
  return cases;
}

// The coefficient records of coefficients.txt: period and six double bit patterns (BigInt).
export function parseCoefficients(text) {
  const list = tokens(text);
  const records = [];
  for (let i = 0; i < list.length; i += 8) {
    if (list[i] !== "coefficients") throw new Error(`coefficients: expected a record, got ${list[i]}`);
    records.push({
      period: Number(list[i + 1]),
      values: list.slice(i + 2, i + 8).map((token) => BigInt(`0x${token}`)),
    });
  }
  return records;
}

// Runs one golden case through a Quorvil(series, smooth, highPass, count, result) that takes
// Float32Array views of one buffer; returns the whole buffer after the call.
export function runGoldenCase(quorvil, c) {
  const memory = new Float32Array(c.memory.length);
  new Uint32Array(memory.buffer).set(c.memory);
  const view = (offset) => new Float32Array(memory.buffer, offset * 4, memory.length - offset);
  quorvil(view(c.seriesOffset), c.smooth, c.highpass, c.count, view(c.resultOffset));
  return memory;
}

export function expectedFloats(c) {
  return new Float32Array(c.expected.slice().buffer);
}

