// The package against the native library of the same checkout: digests of Quorvil()'s outputs
// over every period from 1 to 100,000 and over a million-value random walk
// (tests/web/web_digests.c), through the package's Quorvil and through each shipped module, and
// stream bytes both ways (tests/web/web_stream.c). QUORVIL_NATIVE_BIN is the release build's
// tests/web folder; QUORVIL_S390X_BIN, when set, the s390x build's, whose programs run under
// qemu-s390x: big-endian, so that the saved form's byte order is tested against WebAssembly's
// too. Without QUORVIL_NATIVE_BIN (the wasm build's own CTest run) these tests are skipped;
// scripts/ci/35-web.sh runs them with both.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { digestWalk, loadQuorvil, packageDir, rawQuorvil, sameBits, webDigests } from "./support.js";

const nativeBin = process.env.QUORVIL_NATIVE_BIN;
const skip = nativeBin === undefined ? "QUORVIL_NATIVE_BIN is not set" : false;
// Each native build: its name and how to run one of its programs.
const hosts = [{ name: "x86-64", run: (program, args) => execFileSync(join(nativeBin ?? "", program), args, { encoding: "utf8" }) }];
if (process.env.QUORVIL_S390X_BIN !== undefined) {
  const bin = process.env.QUORVIL_S390X_BIN;
  hosts.push({ name: "s390x", run: (program, args) => execFileSync("qemu-s390x", ["-L", "/usr/s390x-linux-gnu", join(bin, program), ...args], { encoding: "utf8" }) });
}
const quorvil = await loadQuorvil();
const { Stream } = quorvil;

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

const digests = new Map(); // of each host, computed once
const nativeDigests = (host) => {
  if (!digests.has(host.name)) digests.set(host.name, host.run("quorvil_web_digests", []).trim().split("\n"));
  return digests.get(host.name);
};

for (const host of hosts) {
  test(`digests of the package's Quorvil equal the native library's (${host.name})`, { skip }, () => {
    const native = nativeDigests(host);
    assert.equal(native.length, 12);
    assert.deepEqual(webDigests(quorvil.Quorvil), native);
  });
}

for (const file of ["quorvil.wasm", "quorvil-simd128.wasm"]) {
  test(`digests of the shipped ${file} equal the native library's`, { skip }, () => {
    assert.deepEqual(webDigests(shipped(file)), nativeDigests(hosts[0]));
  });
}

// A file's float32 values (a copy: Node may read a small file into a shared pool).
const floatsOf = (path) => new Float32Array(Uint8Array.from(readFileSync(path)).buffer);

// Stream bytes native -> package -> native: a stream started and saved by the native library
// (tests/web/web_stream.c) is continued here from its bytes, saved, and continued natively
// again. Every output is what one Quorvil() over the whole series gives, and the last state is
// byte for byte that of one stream fed everything, here and there.
for (const host of hosts) {
  test(`a stream saved natively continues here bit for bit, and back (${host.name})`, { skip }, () => {
    const scratch = mkdtempSync(join(tmpdir(), "quorvil-stream-"));
    const file = (name) => join(scratch, name);
    const x = digestWalk(3000);
    const parts = [x.subarray(0, 1100), x.subarray(1100, 2000), x.subarray(2000)];
    try {
      for (const [s, h] of [[10, 40], [3, 250], [1, 1]]) {
        writeFileSync(file("a.f32"), parts[0]);
        host.run("quorvil_web_stream", ["new", String(s), String(h), file("a.f32"), file("a.out"), file("a.saved")]);
        const stream = Stream.fromBytes(new Uint8Array(readFileSync(file("a.saved"))), { missing: "propagate" });
        assert.equal(stream.count, parts[0].length);
        const b = stream.update(parts[1]);
        writeFileSync(file("b.saved"), stream.toBytes());
        writeFileSync(file("c.f32"), parts[2]);
        host.run("quorvil_web_stream", ["continue", file("b.saved"), file("c.f32"), file("c.out"), file("c.saved")]);
        const outputs = new Float32Array(x.length);
        outputs.set(floatsOf(file("a.out")), 0);
        outputs.set(b, parts[0].length);
        outputs.set(floatsOf(file("c.out")), 2000);
        const expected = new Float32Array(x.length).fill(NaN);
        quorvil.Quorvil(x, s, h, x.length, expected);
        sameBits(expected, outputs, `${s}, ${h}`);
        const whole = new Stream(s, h, { missing: "propagate" });
        whole.update(x);
        assert.deepEqual(new Uint8Array(readFileSync(file("c.saved"))), whole.toBytes(), `${s}, ${h}: the saved state`);
      }
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });
}

// Python's Stream.to_bytes() (the package in python/, on the release build's library) and this
// package's toBytes(): the same saved form, both ways. QUORVIL_PYTHON_PACKAGE is the folder that
// holds the Python package quorvil and QUORVIL_LIBRARY its library; set by scripts/ci/35-web.sh.
const python = process.env.QUORVIL_PYTHON_PACKAGE;
test("Python's Stream.to_bytes() continues here, and this package's toBytes() in Python", { skip: python === undefined ? "QUORVIL_PYTHON_PACKAGE is not set" : false }, () => {
  const scratch = mkdtempSync(join(tmpdir(), "quorvil-python-"));
  const x = digestWalk(1500);
  try {
    writeFileSync(join(scratch, "x.f32"), x);
    // Python: the first 700 bars, saved; here the next 500; Python again, from this package's
    // bytes, the last 300.
    const script = `
import sys, numpy as np, quorvil
x = np.fromfile(sys.argv[1] + "/x.f32", dtype="<f4")
if sys.argv[2] == "save":
    s = quorvil.Stream(10, 40)  # the walk has no missing bar: every policy gives the same
    s.update(x[:700])
    open(sys.argv[1] + "/python.saved", "wb").write(s.to_bytes())
else:
    s = quorvil.Stream.from_bytes(open(sys.argv[1] + "/js.saved", "rb").read())
    s.update(x[1200:]).astype("<f4").tofile(sys.argv[1] + "/python.out")
    open(sys.argv[1] + "/python.end", "wb").write(s.to_bytes())
`;
    const run = (mode) => execFileSync("/usr/bin/python3", ["-c", script, scratch, mode],
      { env: { ...process.env, PYTHONPATH: python }, encoding: "utf8" });
    run("save");
    const stream = Stream.fromBytes(new Uint8Array(readFileSync(join(scratch, "python.saved"))), { missing: "propagate" });
    const middle = stream.update(x.subarray(700, 1200));
    writeFileSync(join(scratch, "js.saved"), stream.toBytes());
    run("continue");
    const expected = new Float32Array(x.length).fill(NaN);
    quorvil.Quorvil(x, 10, 40, x.length, expected);
    sameBits(expected.subarray(700, 1200), middle, "continued here");
    sameBits(expected.subarray(1200), floatsOf(join(scratch, "python.out")), "continued in Python");
    const whole = new Stream(10, 40, { missing: "propagate" });
    whole.update(x);
    assert.deepEqual(new Uint8Array(readFileSync(join(scratch, "python.end"))), whole.toBytes());
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
