#!/usr/bin/env node
// Builds the embedded pages into one folder the host packs into its executable:
//
//   node tools/build-pages.mjs --out DIR
//
//   DIR/index.html, DIR/chatWindow.html, DIR/wizard.html
//   DIR/assets/dashboard.js, chatWindow.js, wizard.js (+ shared chunks), styles.css, icon.png
//
// The type check runs first and any type error stops the build with a non-zero exit, so a
// page bundle that type-checks is the only kind that can reach the host. Output is
// deterministic: the same sources give byte-identical files.

import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { basename, dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");

const PAGES = ["index.html", "chatWindow.html", "wizard.html"];
const ENTRIES = {
  dashboard: "pages/dashboard/main.ts",
  chatWindow: "pages/chat/chatWindowMain.ts",
  wizard: "pages/wizard/wizardMain.ts",
};

function fail(message) {
  console.error(`build-pages: ${message}`);
  process.exit(1);
}

function parseOutDir(argv) {
  const index = argv.indexOf("--out");
  if (index === -1 || !argv[index + 1]) fail("usage: node tools/build-pages.mjs --out DIR");
  return resolve(argv[index + 1]);
}

function typeCheck() {
  const tsc = join(root, "node_modules", "typescript", "bin", "tsc");
  const result = spawnSync(process.execPath, [tsc, "--noEmit", "-p", join(root, "tsconfig.json")], {
    cwd: root,
    stdio: "inherit",
  });
  if (result.status !== 0) fail("type check failed");
}

async function bundle(assetsDir) {
  const result = await esbuild.build({
    absWorkingDir: root,
    entryPoints: ENTRIES,
    bundle: true,
    format: "esm",
    splitting: true,
    target: ["safari16", "es2022"],
    minify: true,
    sourcemap: false,
    legalComments: "none",
    charset: "utf8",
    outdir: assetsDir,
    entryNames: "[name]",
    chunkNames: "chunk-[hash]",
    logLevel: "warning",
    metafile: true,
  });
  if (result.errors.length > 0) fail("bundling failed");
  return result.metafile;
}

// Every chunk an entry bundle imports, directly or through another chunk, by file name. A
// dynamic import() is left out: it is fetched when it runs, not at start.
function staticChunks(metafile, assetsDir, entryFile) {
  const key = (file) => relative(root, join(assetsDir, file)).split("\\").join("/");
  const found = [];
  const pending = [key(entryFile)];
  while (pending.length > 0) {
    const output = metafile.outputs[pending.pop()];
    for (const imported of output?.imports ?? []) {
      if (imported.kind !== "import-statement" || imported.external) continue;
      const name = basename(imported.path);
      if (found.includes(name)) continue;
      found.push(name);
      pending.push(imported.path);
    }
  }
  return found.sort();
}

// Copies a page, naming each chunk its module script will import as a modulepreload right
// after that script. The browser then fetches the whole module graph at once instead of
// learning of each chunk only when the file that imports it has arrived.
function copyPageWithPreloads(page, outDir, metafile, assetsDir) {
  const html = readFileSync(join(root, "pages", page), "utf8");
  const withPreloads = html.replace(
    /^([ \t]*)<script type="module" src="\/assets\/([^"]+)"><\/script>\n/m,
    (tag, indent, entryFile) =>
      tag +
      staticChunks(metafile, assetsDir, entryFile)
        .map((chunk) => `${indent}<link rel="modulepreload" href="/assets/${chunk}">\n`)
        .join(""),
  );
  writeFileSync(join(outDir, page), withPreloads);
}

// Every /assets/… address a page names must exist in the output; a page pointing at a
// missing script would otherwise stay hidden for good.
function checkPageReferences(outDir) {
  for (const page of PAGES) {
    const html = readFileSync(join(outDir, page), "utf8");
    for (const match of html.matchAll(/(?:src|href)="\/assets\/([^"]+)"/g)) {
      if (!existsSync(join(outDir, "assets", match[1]))) fail(`${page} refers to /assets/${match[1]}, which was not built`);
    }
  }
}

async function main() {
  const outDir = parseOutDir(process.argv.slice(2));
  typeCheck();

  const assetsDir = join(outDir, "assets");
  // Start from an empty assets folder so chunks of an earlier build cannot linger.
  rmSync(assetsDir, { recursive: true, force: true });
  mkdirSync(assetsDir, { recursive: true });

  const metafile = await bundle(assetsDir);
  for (const page of PAGES) copyPageWithPreloads(page, outDir, metafile, assetsDir);
  copyFileSync(join(root, "pages", "styles.css"), join(assetsDir, "styles.css"));
  copyFileSync(join(root, "icons", "icon.png"), join(assetsDir, "icon.png"));
  checkPageReferences(outDir);

  const files = readdirSync(assetsDir).sort();
  console.log(`build-pages: ${PAGES.length} pages and ${files.length} assets in ${outDir}`);
}

main().catch((error) => fail(error instanceof Error ? error.message : String(error)));
