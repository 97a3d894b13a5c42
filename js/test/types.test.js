// The TypeScript declarations: types/consumer.ts, the README's calls and three that must be
// refused, compiled by tsc --strict against the package under test as a project would have it
// installed (node_modules/quorvil, resolved through its package.json). Skipped without tsc
// (npm ci in js/).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { packageDir } from "./support.js";

const here = dirname(fileURLToPath(import.meta.url));
const tsc = join(here, "..", "node_modules", "typescript", "bin", "tsc");
const skip = existsSync(tsc) ? false : "typescript is not installed (npm ci in js/)";

test("the declarations type the README's calls and refuse wrong ones", { skip }, () => {
  const project = mkdtempSync(join(tmpdir(), "quorvil-types-"));
  try {
    mkdirSync(join(project, "node_modules"));
    symlinkSync(packageDir, join(project, "node_modules", "quorvil"), "dir");
    copyFileSync(join(here, "types", "consumer.ts"), join(project, "consumer.ts"));
    writeFileSync(join(project, "package.json"), JSON.stringify({ type: "module" }));
    writeFileSync(join(project, "tsconfig.json"), JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, target: "es2022", module: "nodenext", moduleResolution: "nodenext", lib: ["es2022", "dom"], types: [] },
      files: ["consumer.ts"],
    }));
    let output = "";
    try {
      output = execFileSync(process.execPath, [tsc, "-p", project], { encoding: "utf8" });
    } catch (error) {
      output = `${error.stdout}${error.stderr}`;
      assert.fail(`tsc found errors:\n${output}`);
    }
    assert.equal(output.trim(), "");
  } finally {
    rmSync(project, { recursive: true, force: true });
  }
});
