// Runs the unit tests of the front end's pure modules: each tests/frontend/unit/*.test.ts is
// bundled by esbuild (TypeScript to plain ES modules, with its imports) into OUT_DIR and the
// results run under `node --test`.
//
//   node tests/frontend/run_unit.mjs OUT_DIR
import { build } from "esbuild";
import { spawnSync } from "node:child_process";
import { readdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, "..", "..", "build", "frontend-unit"));
const sources = readdirSync(join(here, "unit")).filter((name) => name.endsWith(".test.ts"));
if (!sources.length) throw new Error("no unit tests found");

rmSync(outDir, { recursive: true, force: true });
await build({
  entryPoints: sources.map((name) => join(here, "unit", name)),
  bundle: true,
  platform: "node",
  format: "esm",
  outdir: outDir,
  outExtension: { ".js": ".mjs" },
  packages: "external",
  logLevel: "warning",
});

const files = sources.map((name) => join(outDir, name.replace(/\.ts$/, ".mjs")));
const result = spawnSync(process.execPath, ["--test", ...files], { stdio: "inherit" });
process.exit(result.status ?? 1);
