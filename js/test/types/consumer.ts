// A TypeScript program that uses the package as its README does: compiled with --strict against
// the package's declarations by types.test.js. Each @ts-expect-error line must be refused.
import { init, Quorvil, compute, grid, Stream, settlingBars, kernel, version, type Missing } from "quorvil";

await init();
await init({ simd: false, module: new URL("file:///quorvil.wasm") });

const closes = new Float64Array([1, 2, 3, 4, 5]);
const indicator: Float32Array = compute(closes, 10, 40);
const skipped: Float32Array = compute([1, null, 3, undefined, 5], 10, 40, { missing: "skip", settle: true });
const rows: Float32Array[] = grid(closes, [5, 10], [20, 40], { missing: "propagate" });
const result = new Float32Array(5);
Quorvil(indicator, 10, 40, 5, result);
Quorvil(null, 10, 40, 0, null);

const policy: Missing = "raise";
const stream = new Stream(10, 40, { missing: policy });
const one: number = stream.update(1.5);
const many: Float32Array = stream.update(new Float32Array(3));
const peeked: number = stream.peek(2);
const saved: Uint8Array = stream.toBytes();
const again: Stream = Stream.fromBytes(saved, { missing: "skip" }).copy();
const facts: [number, number, number, number, string] = [again.count, again.value, again.smoothPeriod, again.highPassPeriod, again.missing];
const bars: number = settlingBars(10, 40, { exact: true });
const { name, lanes } = kernel();
const text: string = `${version} ${name} ${lanes}`;

// @ts-expect-error: the policy is one of three strings
compute(closes, 10, 40, { missing: "drop" });
// @ts-expect-error: one number in, one number out
const wrong: Float32Array = stream.update(1);
// @ts-expect-error: Quorvil takes Float32Arrays only
Quorvil([1, 2, 3, 4], 10, 40, 4, result);

export { skipped, rows, one, many, peeked, facts, bars, text, wrong };
