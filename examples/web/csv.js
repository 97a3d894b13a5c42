// The price file, read by the demo host's rules (examples/quorvil_demo.c): CSV as in RFC 4180
// (quoted fields and names, doubled quotes, CRLF, a UTF-8 byte order mark, blank lines
// skipped), a header, the first column the time, the price column found by its exact name, else
// ignoring case. Also what data providers' exports hold: missing prices (empty cells, null, NaN)
// are kept as missing bars, a semicolon-separated file with decimal commas is read, a file
// whose times run newest first is turned round, and dates in the three common forms are checked.
// Every fault is one line naming the file's line.

export class PriceFileError extends Error {}

const MISSING = /^(|null|nan)$/i;
// The demo host's number: [+-] digits [. digits] [e [+-] digits], or inf, infinity, nan.
const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const INFINITY = /^[+-]?(inf|infinity)$/i;
// From 2^128 - 2^103 on, a double rounds to an infinite float.
const FLOAT32_OVERFLOW = 3.4028235677973366e38;

// The records of text, each an array of fields and the line it starts on.
function* records(text, delimiter, name) {
  let i = 0;
  let line = 1;
  const n = text.length;
  while (i < n) {
    const fields = [];
    const start = line;
    let field = "";
    let quotedAny = false;
    for (;;) {
      if (i < n && text[i] === '"' && field === "") {
        quotedAny = true;
        i += 1;
        for (;;) {
          if (i >= n) throw new PriceFileError(`${name}:${start}: a quoted field is not closed before the end of the file`);
          const c = text[i];
          if (c === '"') {
            if (text[i + 1] === '"') {
              field += '"';
              i += 2;
              continue;
            }
            i += 1;
            break;
          }
          if (c === "\n" || (c === "\r" && text[i + 1] !== "\n")) line += 1;
          field += c;
          i += 1;
        }
        if (i < n && text[i] !== delimiter && text[i] !== "\n" && text[i] !== "\r") {
          throw new PriceFileError(`${name}:${line}: text after the closing quote of field ${fields.length + 1}`);
        }
        continue;
      }
      if (i >= n) break;
      const c = text[i];
      if (c === delimiter) {
        fields.push(field);
        field = "";
        i += 1;
      } else if (c === "\n" || c === "\r") {
        i += c === "\r" && text[i + 1] === "\n" ? 2 : 1;
        line += 1;
        break;
      } else {
        // The rest of an unquoted field at once.
        let j = i + 1;
        while (j < n && text[j] !== delimiter && text[j] !== "\n" && text[j] !== "\r") j += 1;
        field += text.slice(i, j);
        i = j;
      }
    }
    fields.push(field);
    if (fields.length === 1 && !quotedAny && fields[0].trim() === "") continue; // a blank line
    yield { fields, line: start };
  }
}

function sameIgnoringCase(a, b) {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

// The header's price column: its exact name, else the one name that matches ignoring case.
function priceColumn(header, column, name, line) {
  const exact = header.indexOf(column, 1);
  if (exact >= 1) return exact;
  const matches = header.map((h, i) => (i >= 1 && sameIgnoringCase(h, column) ? i : -1)).filter((i) => i >= 1);
  if (matches.length > 1) {
    throw new PriceFileError(`${name}: the price column '${column}' is ambiguous: '${header[matches[0]]}' and '${header[matches[1]]}' both match it ignoring case`);
  }
  if (matches.length === 1) return matches[0];
  if (sameIgnoringCase(header[0], column)) {
    throw new PriceFileError(`${name}: '${header[0]}' is the time column (the first); choose a price column`);
  }
  const names = header.slice(1).map((h) => `'${h}'`).join(", ");
  throw new PriceFileError(`${name}:${line}: no price column '${column}'; its price columns are ${names} (the time column is '${header[0]}')`);
}

// A price as a float: NaN for a missing cell, or an error naming the line.
function price(text, decimalComma, column, name, line) {
  let t = text.trim();
  if (MISSING.test(t)) return NaN;
  if (INFINITY.test(t)) return t.startsWith("-") ? -Infinity : Infinity;
  if (decimalComma) t = t.replace(",", ".");
  if (!NUMBER.test(t)) {
    throw new PriceFileError(`${name}:${line}: '${column}' value '${text}' is not a number`);
  }
  const value = Number(t);
  if (Math.abs(value) >= FLOAT32_OVERFLOW) {
    throw new PriceFileError(`${name}:${line}: '${column}' value '${text}' is beyond the 32-bit float range (largest 3.4028235e+38)`);
  }
  return value;
}

// The times, as the demo host reads them: dates (2024-01-31, 31.01.2024, 01/31/2024, each
// optionally with a time of day such as 09:30 or 09:30:15.25+01:00) or numbers; a slashed date
// is month first unless a date of the file has a day above 12 in first place. Returns each
// row's key for the time order (NaN where a time is neither, and then for every row: the order
// is not checked) and the seconds for the chart's axis where the times are dates, or numbers
// from 1000 to 3000 (fractional years, as in data/eustockmarkets.csv), else null. An impossible
// date (2023-02-30) is an error naming its line.
const TIME_OF_DAY = String.raw`(?:[T ](\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?)?\s*(Z|[+-]\d{2}:?\d{2})?`;
const DATES = [
  { form: new RegExp(String.raw`^(\d{4})-(\d{1,2})-(\d{1,2})${TIME_OF_DAY}$`), order: "ymd" },
  { form: new RegExp(String.raw`^(\d{1,2})\.(\d{1,2})\.(\d{4})${TIME_OF_DAY}$`), order: "dmy" },
  { form: new RegExp(String.raw`^(\d{1,2})/(\d{1,2})/(\d{4})${TIME_OF_DAY}$`), order: "slash" },
];

function dateSeconds(match, order, dayFirst, text, name, line) {
  const [, a, b, c, h = "0", mi = "0", sec = "0", zone] = match;
  let [y, mo, d] = [a, b, c];
  if (order === "dmy" || (order === "slash" && dayFirst)) [y, mo, d] = [c, b, a];
  if (order === "slash" && !dayFirst) [y, mo, d] = [c, a, b];
  const [year, month, day, hour, minute] = [y, mo, d, h, mi].map(Number);
  const whole = Date.UTC(year, month - 1, day);
  const date = new Date(whole);
  if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day || hour > 23 || minute > 59 || Number(sec) >= 61) {
    throw new PriceFileError(`${name}:${line}: '${text}' is not a possible date or time`);
  }
  let ms = whole + (hour * 60 + minute) * 60000 + Number(sec) * 1000;
  if (zone && zone !== "Z") {
    const sign = zone[0] === "-" ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    ms -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2))) * 60000;
  }
  return ms / 1000;
}

function times(labels, lines, name) {
  const texts = labels.map((t) => t.trim());
  const keys = new Float64Array(texts.length).fill(NaN);
  if (texts.every((t) => NUMBER.test(t))) {
    texts.forEach((t, i) => { keys[i] = Number(t); });
    const years = keys.every((v) => v >= 1000 && v < 3000);
    const seconds = years ? keys.map((v) => {
      const year = Math.floor(v);
      const start = Date.UTC(year, 0, 1);
      return (start + (v - year) * (Date.UTC(year + 1, 0, 1) - start)) / 1000;
    }) : null;
    return { keys, seconds };
  }
  const matches = texts.map((t) => {
    for (const { form, order } of DATES) {
      const match = form.exec(t);
      if (match) return { match, order };
    }
    return null;
  });
  if (matches.some((m) => m === null)) return { keys, seconds: null };
  const dayFirst = matches.some(({ match, order }) => order === "slash" && Number(match[1]) > 12);
  matches.forEach(({ match, order }, i) => {
    keys[i] = dateSeconds(match, order, dayFirst, texts[i], name, lines[i]);
  });
  return { keys, seconds: keys };
}

// Reads a price file: `bytes` (a Uint8Array of the file), the price column's name, the file's
// name for the messages. Returns the rows oldest first: times (labels as written, and seconds
// for the axis when every time is a date or a year), prices (NaN where missing), each row's line,
// and what was noticed (missing rows, newest first, the delimiter).
export function readPriceFile(bytes, column, name) {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
    throw new PriceFileError(`'${name}' is UTF-16 text; save it as UTF-8 (or ASCII)`);
  }
  let text = new TextDecoder("utf-8").decode(bytes); // drops a byte order mark
  const nul = text.indexOf("\0");
  if (nul >= 0) {
    const line = text.slice(0, nul).split("\n").length;
    throw new PriceFileError(`${name}:${line}: the file holds a NUL byte; is it a text file?`);
  }

  // The delimiter: a comma, or a semicolon when the header splits at semicolons and not at
  // commas (the spreadsheet export of countries with a decimal comma).
  let delimiter = ",";
  let rows = records(text, delimiter, name);
  let first = rows.next();
  if (first.done) throw new PriceFileError(`'${name}' is empty`);
  if (first.value.fields.length === 1) {
    const only = first.value.fields[0];
    if (only.includes(";")) {
      delimiter = ";";
      rows = records(text, delimiter, name);
      first = rows.next();
    } else {
      const found = only.includes("\t") ? "tabs" : only.includes("|") ? "'|'" : null;
      throw new PriceFileError(found
        ? `${name}:${first.value.line}: the header is split by ${found}; the file must be separated by commas or semicolons`
        : `${name}:${first.value.line}: the header names one column ('${only}'); the file needs a time column and a price column`);
    }
  }
  const header = first.value.fields;
  const headerLine = first.value.line;
  for (let i = 0; i < header.length; i++) {
    const j = header.indexOf(header[i], i + 1);
    if (j > i) throw new PriceFileError(`${name}:${headerLine}: two columns are named '${header[i]}' (columns ${i + 1} and ${j + 1})`);
  }
  const p = priceColumn(header, column, name, headerLine);

  const labels = [];
  const values = [];
  const lines = [];
  for (const { fields, line } of rows) {
    if (fields.length <= p) {
      throw new PriceFileError(`${name}:${line}: row has no '${header[p]}' field (${fields.length} fields, the header has ${header.length})`);
    }
    if (fields.length !== header.length) {
      throw new PriceFileError(`${name}:${line}: row has ${fields.length} fields, the header has ${header.length}`);
    }
    labels.push(fields[0]);
    values.push(price(fields[p], delimiter === ";", header[p], name, line));
    lines.push(line);
  }
  if (labels.length === 0) throw new PriceFileError(`'${name}' has no rows of data`);

  // Time order, where the times are dates or numbers: a newest-first file is turned round, a
  // time that goes back against the file's direction is refused.
  const order = times(labels, lines, name);
  let seconds = order.seconds;
  let newestFirst = false;
  const keys = order.keys;
  if (!Number.isNaN(keys[0]) && keys.length > 1) {
    const descending = keys.every((t, i) => i === 0 || t < keys[i - 1]);
    if (descending) {
      newestFirst = true;
      for (const list of [labels, values, lines]) list.reverse();
      if (seconds !== null) seconds = seconds.slice().reverse();
    } else {
      for (let i = 1; i < keys.length; i++) {
        if (keys[i] < keys[i - 1]) {
          throw new PriceFileError(`${name}:${lines[i]}: time '${labels[i]}' comes before '${labels[i - 1]}' of the row above; the rows must be in time order`);
        }
      }
    }
  }
  // Equal times cannot share the chart's axis: the bars are then drawn at their row numbers.
  if (seconds !== null && seconds.some((t, i) => i > 0 && t === seconds[i - 1])) seconds = null;
  const prices = Float32Array.from(values);
  const missingLines = Array.from(lines).filter((_, i) => !Number.isFinite(prices[i])).sort((a, b) => a - b);
  return {
    timeName: header[0],
    priceName: header[p],
    labels,
    seconds: seconds === null ? null : Float64Array.from(seconds),
    prices,
    lines: Int32Array.from(lines),
    delimiter,
    newestFirst,
    missingLines,
  };
}
