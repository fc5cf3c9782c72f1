// The page as it ships: its ES modules joined by esbuild into one classic script, so that the first
// rows wait for one file instead of a graph of module requests (a request per import level on
// WebKitGTK's custom scheme), and index.html loading that script instead of the entry module.
// The modules in resources/js stay the source.
//
//   node bundle.mjs <index.html> <output folder>
// writes <output folder>/index.html and <output folder>/js/<entry>.bundle.js, each only when it
// changed, and prints the module files it read, one per line. Any error or warning of esbuild (a
// name a module does not export, a top-level await a classic script cannot run, a module that is
// not there) stops the build.
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import path from 'node:path';
import { buildSync, formatMessagesSync } from 'esbuild';

function fail(text) {
  process.stderr.write(`page bundle: ${text}\n`);
  process.exit(1);
}

function writeIfChanged(file, content) {
  if (existsSync(file) && readFileSync(file, 'utf8') === content) return;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

const [page, outputDir] = process.argv.slice(2);
if (!page || !outputDir) fail('usage: node bundle.mjs <index.html> <output folder>');

const html = readFileSync(page, 'utf8');
const tagForm = /<script type="module" src="js\/([A-Za-z0-9_-]+)\.js"><\/script>/g;
const tags = [...html.matchAll(tagForm)];
if (tags.length !== 1) {
  fail(`${page} must load exactly one module script as <script type="module" src="js/NAME.js"></script>; it has ${tags.length}`);
}
const [tag, entry] = tags[0];
const source = path.join(path.dirname(page), 'js', `${entry}.js`);

let result;
try {
  result = buildSync({
    entryPoints: [source],
    bundle: true,
    format: 'iife',
    // The modules' own strict mode, for the whole script.
    banner: { js: `// Made by the build from js/${entry}.js and the modules it imports, which are the source: edit those.\n'use strict';` },
    charset: 'utf8',
    write: false,
    metafile: true,
    logLevel: 'silent',
    absWorkingDir: path.dirname(path.resolve(page)),
  });
} catch (error) {
  const messages = error.errors ? formatMessagesSync(error.errors, { kind: 'error', color: false }) : [String(error)];
  fail(messages.join('\n'));
}
if (result.warnings.length > 0) {
  fail(formatMessagesSync(result.warnings, { kind: 'warning', color: false }).join('\n'));
}

writeIfChanged(path.join(outputDir, 'js', `${entry}.bundle.js`), result.outputFiles[0].text);
writeIfChanged(path.join(outputDir, 'index.html'), html.replace(tag, `<script defer src="js/${entry}.bundle.js"></script>`));
const read = Object.keys(result.metafile.inputs).map((input) => path.resolve(path.dirname(path.resolve(page)), input));
process.stdout.write(read.join('\n') + '\n');
