// What the Node suites share: the package under test, the golden vector files and their reader,
// bit patterns, and the test variant of the module with a chosen kernel.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { parseCoefficients, parseGolden } from "./golden.js";

export {
  bitsFloat, expectedFloats, firstDifference, floatBits, hex, isNanBits, runGoldenCase, sameBits,
} from "./golden.js";

const here = dirname(fileURLToPath(import.meta.url));
const repository = resolve(here, "..", "..");

// The package: QUORVIL_PACKAGE (the staged one by CTest, the installed tarball in CI), else the
// build tree's.
export const packageDir = process.env.QUORVIL_PACKAGE ?? join(repository, "build", "wasm", "js", "package");
export const vectorsDir = process.env.QUORVIL_VECTORS ?? join(repository, "tests", "vectors");

export async function loadQuorvil(options) {
  const quorvil = await import(pathToFileURL(join(packageDir, "quorvil.js")).href);
  await quorvil.init(options);
  return quorvil;
}

// ---------------------------------------------------------------------------------------------
// The golden vectors (golden.js reads them, in Node and in a page).

export function loadGolden(path = join(vectorsDir, "golden.txt")) {
  return parseGolden(readFileSync(path, "utf8"));
}

export function loadCoefficients(path = join(vectorsDir, "coefficients.txt")) {
  return parseCoefficients(readFileSync(path, "utf8"));
}

// ---------------------------------------------------------------------------------------------
// The test variant of the module (QUORVIL_TESTHOOKS_WASM), run with QUORVIL_KERNEL = kernel.
// It imports the four WASI calls its getenv and its error report use; they are answered here.

export const testhooksWasm = process.env.QUORVIL_TESTHOOKS_WASM ??
  join(repository, "build", "wasm", "src", "quorvil_testhooks.wasm");
export const kernelNames = (process.env.QUORVIL_WASM_KERNELS ?? "plain;portable;simd128").split(";");

export function testhooksInstance(kernel) {
  const module = new WebAssembly.Module(readFileSync(testhooksWasm));
  const environment = [`QUORVIL_KERNEL=${kernel}`].map((s) => new TextEncoder().encode(`${s}\0`));
  let memory = null;
  const view = () => new DataView(memory.buffer);
  const wasi = {
    environ_sizes_get(countAt, sizeAt) {
      view().setUint32(countAt, environment.length, true);
      view().setUint32(sizeAt, environment.reduce((n, e) => n + e.length, 0), true);
      return 0;
    },
    environ_get(pointersAt, textAt) {
      let at = textAt;
      environment.forEach((e, i) => {
        view().setUint32(pointersAt + 4 * i, at, true);
        new Uint8Array(memory.buffer).set(e, at);
        at += e.length;
      });
      return 0;
    },
    fd_write(fd, iovs, iovsLength, writtenAt) {
      let written = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        process.stderr.write(new Uint8Array(memory.buffer, base, length));
        written += length;
      }
      view().setUint32(writtenAt, written, true);
      return 0;
    },
    fd_seek() {
      return 70; // ESPIPE: stderr is no file
    },
    fd_close() {
      return 0;
    },
    proc_exit(status) {
      throw new Error(`the module exited with status ${status}`);
    },
  };
  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi });
  memory = instance.exports.memory;
  instance.exports._initialize();
  return instance.exports;
}

// Quorvil(series, smooth, highPass, count, result) over Float32Array views, through the raw
// exports of an instance: the arrays' buffer is copied into the module's memory whole, so that
// views of one buffer overlap there as they do here.
export function rawQuorvil(exports) {
  return (series, smooth, highPass, count, result) => {
    const buffer = series.buffer;
    if (result.buffer !== buffer) throw new Error("rawQuorvil: views of one buffer only");
    const address = exports.malloc(buffer.byteLength + 4) >>> 0;
    new Uint8Array(exports.memory.buffer).set(new Uint8Array(buffer), address);
    exports.Quorvil(address + series.byteOffset, smooth, highPass, count, address + result.byteOffset);
    new Uint8Array(buffer).set(new Uint8Array(exports.memory.buffer, address, buffer.byteLength));
    exports.free(address);
  };
}

// ---------------------------------------------------------------------------------------------
// The walk and the digest of tests/web/web_digests.c, for the comparisons with the native build.

export function digestWalk(count) {
  const x = new Float32Array(count);
  let state = 2024;
  let price = 1000;
  for (let i = 0; i < count; i++) {
    if (i > 0) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      price = Math.fround(price + ((state >>> 8) / 16777216 - 0.5));
    }
    x[i] = price;
  }
  return x;
}

export const FNV_START = [0xcbf29ce4, 0x84222325];

// 64-bit FNV-1a over the floats' bit patterns, least significant byte first, in two 32-bit
// halves: the prime is 2^40 + 0x1b3.
export function fnv1a(hash, floats) {
  let [hi, lo] = hash;
  const words = new Uint32Array(floats.buffer, floats.byteOffset, floats.length);
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    for (let k = 0; k < 32; k += 8) {
      lo = (lo ^ ((w >>> k) & 0xff)) >>> 0;
      const low = lo * 0x1b3;
      hi = (Math.imul(hi, 0x1b3) + Math.imul(lo, 0x100) + Math.floor(low / 4294967296)) >>> 0;
      lo = low >>> 0;
    }
  }
  return [hi, lo];
}

export function digestHex([hi, lo]) {
  return hi.toString(16).padStart(8, "0") + lo.toString(16).padStart(8, "0");
}

// Lines "<name> <digest>" of web_digests.c, made with quorvil(series, smooth, highPass, count,
// result) over Float32Arrays.
export function webDigests(quorvil) {
  const lines = [];
  const x = digestWalk(1000000);
  const short = x.subarray(0, 64);
  const out = new Float32Array(1000000);
  let hash = FNV_START;
  for (let p = 1; p <= 100000; p++) {
    quorvil(short, p, p, 64, out);
    hash = fnv1a(hash, out.subarray(3, 64));
    if (p % 10000 === 0) {
      lines.push(`periods-${p - 9999}-${p} ${digestHex(hash)}`);
      hash = FNV_START;
    }
  }
  for (const [s, h] of [[10, 40], [7, 300]]) {
    quorvil(x, s, h, x.length, out);
    lines.push(`series-${s}-${h} ${digestHex(fnv1a(FNV_START, out.subarray(3)))}`);
  }
  return lines;
}
