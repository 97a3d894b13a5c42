// The chart's work off the page's thread: reading the file and computing the indicator, so that
// a file of millions of rows leaves the page responsive. One message in (the file and the
// settings), one out (the rows and the indicator, their buffers transferred, or the error).
import { compute, init, settlingBars } from "./quorvil/quorvil.js";
import { PriceFileError, readPriceFile } from "./csv.js";

const ready = init();

// The bars a line can show: up to this many, every bar is drawn; beyond it, each group of bars
// is drawn as its lowest and its highest value, at their own bars, in time order (the chart
// library draws a few hundred thousand points slowly on the page's thread). Every plotted
// point is then still a bar of the file with its exact value.
const DRAWN = 20000;
const groupOf = (n) => (n <= DRAWN ? 1 : Math.ceil(n / (DRAWN / 2)));

// The rows to plot of values: all of them (a missing one as a gap), or two of each group.
function plotted(values) {
  const n = values.length;
  const group = groupOf(n);
  if (group === 1) return null;
  const rows = [];
  for (let start = 0; start < n; start += group) {
    let low = -1;
    let high = -1;
    for (let i = start; i < Math.min(start + group, n); i++) {
      const v = values[i];
      if (!Number.isFinite(v)) continue;
      if (low < 0 || v < values[low]) low = i;
      if (high < 0 || v > values[high]) high = i;
    }
    if (low < 0) continue;
    if (low === high) rows.push(low);
    else rows.push(Math.min(low, high), Math.max(low, high));
  }
  return Int32Array.from(rows);
}

self.onmessage = async ({ data }) => {
  const { id, file, column, smoothPeriod, highPassPeriod, missing } = data;
  try {
    await ready;
    const started = performance.now();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const rows = readPriceFile(bytes, column, file.name);
    // The chart's axis takes whole seconds, strictly increasing; where rounding would make two
    // bars equal the rows are drawn at their numbers instead.
    if (rows.seconds !== null) {
      const whole = rows.seconds.map(Math.round);
      rows.seconds = whole.every((t, i) => i === 0 || t > whole[i - 1]) ? whole : null;
    }
    const read = performance.now();
    const indicator = compute(rows.prices, smoothPeriod, highPassPeriod, { missing });
    const computed = performance.now();
    // The settling bars count from the first present bar, as compute's settle does: the row
    // where the shading ends.
    const settle = settlingBars(smoothPeriod, highPassPeriod);
    let settleEnd = rows.prices.length;
    for (let i = 0, present = 0; i < rows.prices.length; i++) {
      if (missing !== "skip" || Number.isFinite(rows.prices[i])) present += 1;
      if (present > settle) {
        settleEnd = i;
        break;
      }
    }
    const transfer = [rows.prices.buffer, indicator.buffer, rows.lines.buffer];
    const drawn = { price: plotted(rows.prices), indicator: plotted(indicator) };
    // Only the plotted bars' time labels travel: a million strings take the page's thread a
    // third of a second to receive.
    let labelRows = null;
    if (drawn.price !== null) {
      labelRows = Int32Array.from(new Set([...drawn.price, ...(drawn.indicator ?? [])])).sort();
      rows.labels = Array.from(labelRows, (i) => rows.labels[i]);
      transfer.push(labelRows.buffer);
    }
    if (rows.seconds !== null) transfer.push(rows.seconds.buffer);
    for (const list of Object.values(drawn)) if (list !== null) transfer.push(list.buffer);
    self.postMessage({
      id, ok: true, ...rows, labelRows, indicator, settle, settleEnd, drawn, group: groupOf(rows.prices.length),
      milliseconds: { read: read - started, compute: computed - read },
    }, transfer);
  } catch (error) {
    const known = error instanceof PriceFileError || error instanceof RangeError || error instanceof TypeError;
    self.postMessage({ id, ok: false, message: known ? error.message : String(error) });
  }
};
