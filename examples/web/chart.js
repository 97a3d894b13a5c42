// The chart page: the settings and the file from the form, the work in worker.js, the drawing
// with lightweight-charts (vendored from the npm registry by the build): the price above, the
// indicator below with dashed lines at +-1, the settling bars shaded in both, a time axis.
import { LineSeries, LineStyle, createChart } from "./vendor/lightweight-charts.standalone.production.mjs";

const form = {
  file: document.getElementById("file"),
  column: document.getElementById("column"),
  smooth: document.getElementById("smooth"),
  highPass: document.getElementById("highPass"),
  missing: document.getElementById("missing"),
};
const status = document.getElementById("status");

// What the page shows, for a reader and for the tests (js/test/chart.test.js).
const view = { state: "empty", message: "", rows: null };
window.quorvilChart = view;

// The settling bars as a band behind a pane's series, from the first bar to the last one that
// still depends on where the file starts. Bars are at logical indices 0, 1, ... (every row is a
// point of the data, a missing one as whitespace).
class SettlingBand {
  constructor() {
    this.end = 0;
    this.chart = null;
    this.left = null; // the band's edges in the pane, from the last update of the views
    this.right = null;
  }
  attached({ chart, requestUpdate }) {
    this.chart = chart;
    this.requestUpdate = requestUpdate;
  }
  detached() {
    this.chart = null;
  }
  setEnd(end) {
    this.end = end;
    this.requestUpdate?.();
  }
  updateAllViews() {
    // logicalToCoordinate takes whole bar numbers: the edges are half a bar beyond the first
    // and the last settling bar.
    const scale = this.chart?.timeScale();
    const first = this.end > 0 ? scale?.logicalToCoordinate(0) : null;
    const last = this.end > 0 ? scale?.logicalToCoordinate(this.end - 1) : null;
    if (first == null || last == null) {
      this.left = this.right = null;
      return;
    }
    const half = (scale.logicalToCoordinate(1) - first) / 2;
    this.left = first - half;
    this.right = last + half;
  }
  paneViews() {
    const band = this;
    return [{
      zOrder: () => "bottom",
      renderer: () => ({
        draw() {},
        drawBackground(target) {
          if (band.left === null || band.right === null || band.right <= 0) return;
          target.useBitmapCoordinateSpace(({ context, bitmapSize, horizontalPixelRatio }) => {
            const x0 = Math.max(0, Math.round(band.left * horizontalPixelRatio));
            const x1 = Math.min(bitmapSize.width, Math.round(band.right * horizontalPixelRatio));
            context.fillStyle = "rgba(120, 130, 150, 0.22)";
            context.fillRect(x0, 0, Math.max(0, x1 - x0), bitmapSize.height);
          });
        },
      }),
    }];
  }
}

// The time axis: seconds where every time is a date or a year, else the row numbers, labelled
// with the time as the file writes it.
let labelOf = () => "";
let seconds = null;
function rowOf(time) {
  if (seconds === null) return time;
  let lo = 0;
  let hi = seconds.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (seconds[mid] < time) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const chart = createChart(document.getElementById("chart"), {
  autoSize: true,
  layout: { textColor: "#1d2733", panes: { separatorColor: "#d5dbe3" } },
  grid: { vertLines: { color: "#eef1f5" }, horzLines: { color: "#eef1f5" } },
  timeScale: {
    timeVisible: true,
    // Room for a whole file in the width: fitContent then shows every plotted bar.
    minBarSpacing: 0.001,
    tickMarkFormatter: (time) => (seconds === null ? labelOf(time) : null),
  },
  localization: { timeFormatter: (time) => labelOf(rowOf(time)) },
});
const priceSeries = chart.addSeries(LineSeries, { color: "#1f5fa8", lineWidth: 1, priceLineVisible: false, lastValueVisible: true }, 0);
const indicatorSeries = chart.addSeries(LineSeries, { color: "#b5532a", lineWidth: 1, priceLineVisible: false }, 1);
for (const level of [1, -1]) {
  indicatorSeries.createPriceLine({ price: level, color: "#8a96a3", lineWidth: 1, lineStyle: LineStyle.Dashed, axisLabelVisible: false });
}
const bands = [new SettlingBand(), new SettlingBand()];
priceSeries.attachPrimitive(bands[0]);
indicatorSeries.attachPrimitive(bands[1]);
chart.panes()[0].setStretchFactor(3);
chart.panes()[1].setStretchFactor(2);
Object.assign(view, { chart, priceSeries, indicatorSeries });

const worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
let request = 0;
let pending = 0; // the run that typing in the form has scheduled

function show(message, error = false) {
  status.textContent = message;
  status.classList.toggle("error", error);
}

function run() {
  clearTimeout(pending); // this run covers what the typing waited for
  const file = form.file.files[0];
  if (!file) return;
  const smoothPeriod = Number(form.smooth.value);
  const highPassPeriod = Number(form.highPass.value);
  request += 1;
  view.state = "computing";
  show(`Reading ${file.name} ...`);
  worker.postMessage({
    id: request, file, column: form.column.value, smoothPeriod, highPassPeriod, missing: form.missing.value,
  });
}

worker.onmessage = ({ data }) => {
  if (data.id !== request) return; // a later request is on its way
  if (!data.ok) {
    Object.assign(view, { state: "error", message: data.message });
    show(data.message, true);
    return;
  }
  draw(data);
};

function draw(rows) {
  // The time labels of every row, or of the plotted rows (labelRows) when a large file is drawn
  // in groups.
  const labels = rows.labels;
  if (rows.labelRows === null) {
    labelOf = (row) => labels[row] ?? "";
  } else {
    const byRow = new Map(Array.from(rows.labelRows, (row, k) => [row, labels[k]]));
    labelOf = (row) => byRow.get(row) ?? "";
  }
  seconds = rows.seconds;
  const n = rows.prices.length;
  const timeOf = (i) => (seconds === null ? i : seconds[i]);
  // Every bar, a missing one as a gap; or the bars the worker chose to stand for the rest.
  const points = (values, drawn) => {
    if (drawn !== null) return Array.from(drawn, (i) => ({ time: timeOf(i), value: values[i] }));
    return Array.from(values, (v, i) => (Number.isFinite(v) ? { time: timeOf(i), value: v } : { time: timeOf(i) }));
  };
  const price = points(rows.prices, rows.drawn.price);
  const indicator = points(rows.indicator, rows.drawn.indicator);
  priceSeries.setData(price);
  indicatorSeries.setData(indicator);
  // The band ends at the first plotted bar past the settling ones: bar numbers on the time
  // scale are positions among the plotted times of both lines.
  const times = new Set([...price, ...indicator].map((p) => p.time));
  const settleTime = timeOf(Math.min(rows.settleEnd, n - 1));
  let end = 0;
  for (const t of times) if (t < settleTime || rows.settleEnd >= n) end += 1;
  for (const band of bands) band.setEnd(end);
  chart.timeScale().fitContent();

  const notes = [];
  if (rows.newestFirst) notes.push("the file runs newest first: drawn oldest first");
  if (rows.missingLines.length > 0) {
    const some = rows.missingLines.slice(0, 5).join(", ");
    const more = rows.missingLines.length > 5 ? ", ..." : "";
    notes.push(`${rows.missingLines.length} rows without a price (lines ${some}${more}) ${form.missing.value === "skip" ? "skipped" : "kept as NaN"}`);
  }
  if (rows.delimiter === ";") notes.push("semicolons and decimal commas");
  if (rows.group > 1) notes.push(`each ${rows.group} bars drawn as their lowest and highest`);
  const message = `${n.toLocaleString("en")} rows, '${rows.priceName}' by '${rows.timeName}'; `
    + `the first ${rows.settle.toLocaleString("en")} bars settle (shaded); `
    + `read in ${rows.milliseconds.read.toFixed(0)} ms, computed in ${rows.milliseconds.compute.toFixed(1)} ms`
    + (notes.length > 0 ? `; ${notes.join("; ")}` : "");
  Object.assign(view, { state: "ready", message, rows });
  show(message);
}

// A new file or policy at once; typed periods and names once the typing pauses.
form.file.addEventListener("change", run);
form.missing.addEventListener("change", run);
for (const input of [form.column, form.smooth, form.highPass]) {
  input.addEventListener("input", () => {
    clearTimeout(pending);
    pending = setTimeout(run, 300);
  });
}
