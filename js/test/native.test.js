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
