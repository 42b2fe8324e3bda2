// Bundles the dashboard into one build folder: index.html plus content-hashed files under
// assets/ (the server caches /assets/ for a year, so a changed file must get a new name).
//
//   node frontend/build.mjs OUT_DIR [--dev]
//
// OUT_DIR is emptied first. Writes OUT_DIR/meta.json (esbuild's metafile) so the bundle's
// size can be checked without parsing the output.
import { build } from "esbuild";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { basename, dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, "..", "build", "frontend_dist"));
const development = process.argv.includes("--dev");

await rm(outDir, { recursive: true, force: true });
await mkdir(outDir, { recursive: true });

const result = await build({
  entryPoints: { app: join(here, "src", "main.ts") },
  bundle: true,
  format: "esm",
  target: ["es2020", "chrome100", "safari15"],
  minify: !development,
  sourcemap: development ? "inline" : false,
  outdir: outDir,
  entryNames: "assets/[name]-[hash]",
  assetNames: "assets/[name]-[hash]",
  loader: { ".woff2": "file", ".woff": "file" },
  metafile: true,
  legalComments: "linked",
  logLevel: "warning",
  define: { "process.env.NODE_ENV": development ? '"development"' : '"production"' },
});

const outputs = Object.keys(result.metafile.outputs).map((file) => relative(outDir, resolve(file)));
const script = outputs.find((file) => file.endsWith(".js"));
const style = outputs.find((file) => file.endsWith(".css"));
if (!script || !style) throw new Error(`bundle lacks a script or a style sheet: ${outputs.join(", ")}`);

const template = await readFile(join(here, "src", "index.html"), "utf8");
const page = template
  .replace("<!-- style -->", `<link rel="stylesheet" href="/${style}">`)
  .replace("<!-- script -->", `<script type="module" src="/${script}"></script>`);
await writeFile(join(outDir, "index.html"), page);
await writeFile(join(outDir, "meta.json"), JSON.stringify(result.metafile));
console.log(`built ${outDir}: ${basename(script)} ${basename(style)}`);
