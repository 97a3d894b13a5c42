// The price file, read by the demo host's rules (examples/quorvil_demo.c): CSV as in RFC 4180
// (quoted fields and names, doubled quotes, CRLF, a UTF-8 byte order mark, blank lines
// skipped), a header, the first column the time, the price column found by its exact name, else
// ignoring case. Also what data providers' exports hold: missing prices (empty cells, null, NaN)
// are kept as missing bars, a semicolon-separated file with decimal commas is read, and a file
// whose times run newest first is turned round. Every fault is one line naming the file's line.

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

// A time as a number of seconds for the chart's axis, or NaN when it is neither a date (ISO
// 8601, with or without a time of day) nor a number. Numbers from 1000 to 3000 are (fractional)
// years, as in data/eustockmarkets.csv; larger ones Unix seconds, or milliseconds beyond 1e11.
const ISO = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?)?(Z|[+-]\d{2}:?\d{2})?$/;
export function timeSeconds(text) {
  const t = text.trim();
  const iso = ISO.exec(t);
  if (iso) {
    const [, y, mo, d, h = "0", mi = "0", s = "0", zone] = iso;
    let ms = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), 0) + Number(s) * 1000;
    if (zone && zone !== "Z") {
      const sign = zone[0] === "-" ? -1 : 1;
      const digits = zone.slice(1).replace(":", "");
      ms -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2))) * 60000;
    }
    return ms / 1000;
  }
  if (!NUMBER.test(t)) return NaN;
  const v = Number(t);
  if (v >= 1000 && v < 3000) {
    const year = Math.floor(v);
    const start = Date.UTC(year, 0, 1);
    return (start + (v - year) * (Date.UTC(year + 1, 0, 1) - start)) / 1000;
  }
  if (v > 1e11) return v / 1000;
  if (v > 1e8) return v;
  return NaN;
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

  // Time order: seconds when every time is a date or a year. Newest first is turned round; a
  // time that goes back against the file's direction is refused.
  let seconds = labels.map(timeSeconds);
  if (seconds.some(Number.isNaN)) seconds = null;
  let newestFirst = false;
  if (seconds !== null && seconds.length > 1) {
    const descending = seconds.every((t, i) => i === 0 || t < seconds[i - 1]);
    if (descending) {
      newestFirst = true;
      for (const list of [labels, values, lines, seconds]) list.reverse();
    } else {
      for (let i = 1; i < seconds.length; i++) {
        if (seconds[i] < seconds[i - 1]) {
          throw new PriceFileError(`${name}:${lines[i]}: time '${labels[i]}' comes before '${labels[i - 1]}' of the row above; the rows must be in time order`);
        }
      }
      // Equal times cannot share the axis: the bars are then drawn at their row numbers.
      if (seconds.some((t, i) => i > 0 && t === seconds[i - 1])) seconds = null;
    }
  }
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
