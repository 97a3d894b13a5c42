// Type declarations of the quorvil package (quorvil.js).

/** The package's version: the library's. */
export const version: string;

export interface InitOptions {
  /** Where the WebAssembly module comes from, when not from beside quorvil.js. */
  module?: URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
  /** false loads the module without SIMD; the default is SIMD where the engine has it. */
  simd?: boolean;
}

/** Loads the WebAssembly module once; every other function needs it. Calling again is harmless. */
export function init(options?: InitOptions): Promise<void>;

/**
 * The C function over Float32Arrays, with its contract: result[3..count-1] written, result[0..2]
 * untouched, nothing checked; series and result may be the same array or overlapping views.
 */
export function Quorvil(
  series: Float32Array | null,
  smoothPeriod: number,
  highPassPeriod: number,
  count: number,
  result: Float32Array | null,
): void;

/** "skip" (default): missing bars are left out; "propagate": they are values; "raise": a RangeError. */
export type Missing = "skip" | "propagate" | "raise";

/** A series: one number per bar, oldest first; null, undefined, NaN and ±Infinity are missing bars. */
export type Series =
  | Float32Array
  | Float64Array
  | Int8Array
  | Uint8Array
  | Uint8ClampedArray
  | Int16Array
  | Uint16Array
  | Int32Array
  | Uint32Array
  | ArrayLike<number | null | undefined>;

export interface ComputeOptions {
  missing?: Missing;
  /** true: NaN up to settlingBars(); a number N: the first N present bars NaN. */
  settle?: boolean | number;
  /** A Float32Array of the series' length to fill and return instead of a new one. */
  out?: Float32Array;
}

/** The indicator: a new Float32Array of the series' length, NaN at 0..2. */
export function compute(
  series: Series,
  smoothPeriod: number,
  highPassPeriod: number,
  options?: ComputeOptions,
): Float32Array;

export interface GridOptions {
  missing?: Missing;
}

/**
 * Every pair of the two lists, smooth periods outer, high-pass periods varying fastest: element
 * i * highPassPeriods.length + j is the pair (smoothPeriods[i], highPassPeriods[j]).
 */
export function grid(
  series: Series,
  smoothPeriods: number | Iterable<number>,
  highPassPeriods: number | Iterable<number>,
  options?: GridOptions,
): Float32Array[];

/** The bar from which the output no longer depends on where the series started. */
export function settlingBars(
  smoothPeriod: number,
  highPassPeriod: number,
  options?: { exact?: boolean },
): number;

/** The kernel the module runs and the series its batch kernel runs side by side. */
export function kernel(): { name: string; lanes: number; module: string | null };

export interface StreamOptions {
  missing?: Missing;
}

/** A series continued bar by bar, with compute()'s outputs bit for bit. */
export class Stream {
  constructor(smoothPeriod: number, highPassPeriod: number, options?: StreamOptions);
  /** A stream from saved bytes (toBytes(), or the native library's QuorvilStreamSave). */
  static fromBytes(bytes: Uint8Array, options?: StreamOptions): Stream;
  /** Bars appended so far. */
  readonly count: number;
  /** The latest output; NaN until bar 3. */
  readonly value: number;
  readonly smoothPeriod: number;
  readonly highPassPeriod: number;
  readonly missing: Missing;
  update(value: number | null | undefined): number;
  update(values: Series): Float32Array;
  /** What update(value) would return, without changing the stream. */
  peek(value: number | null | undefined): number;
  /** A second stream that continues identically. */
  copy(): Stream;
  /** The saved form (160 bytes), the same on every platform. */
  toBytes(): Uint8Array;
}
