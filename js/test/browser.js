// What the Chromium suites share: a static file server on the loopback address for the package,
// the vectors, the test pages and the web chart, and headless Chromium (Debian's, never a
// downloaded one) driven by playwright-core, in a fresh profile, with everything that would
// reach the network off.
import { createServer } from "node:http";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const chromiumPath = process.env.QUORVIL_CHROMIUM ?? "/usr/bin/chromium";

// Why a Chromium suite cannot run here, or false.
export async function unavailable() {
  if (!existsSync(chromiumPath)) return `no Chromium at ${chromiumPath} (Debian package chromium)`;
  try {
    await import("playwright-core");
  } catch {
    return "playwright-core is not installed (npm ci in js/)";
  }
  return false;
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
  ".csv": "text/csv; charset=utf-8",
  ".png": "image/png",
};

// Serves each prefix of `roots` ("/package/" -> a folder) on 127.0.0.1; resolves to the server
// and its base URL.
export async function serve(roots) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    const prefix = Object.keys(roots).find((p) => path.startsWith(p));
    if (prefix === undefined) {
      response.writeHead(404).end();
      return;
    }
    const root = resolve(roots[prefix]);
    let file = normalize(join(root, path.slice(prefix.length)));
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    if (path.endsWith("/")) file = join(file, "index.html");
    try {
      const body = await readFile(file);
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

export const CHROMIUM_FLAGS = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// A browser context in a fresh profile. The sandbox needs an unprivileged user: as root,
// Chromium runs only with --no-sandbox, which playwright-core passes when chromiumSandbox is off.
export async function launch() {
  const { chromium } = await import("playwright-core");
  const profile = await mkdtemp(join(tmpdir(), "quorvil-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: false, // --headless is among the flags
    args: CHROMIUM_FLAGS,
    chromiumSandbox: process.getuid?.() !== 0,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// js/test: the test pages are in its browser/ folder, beside the modules they import.
export const testDir = here;
