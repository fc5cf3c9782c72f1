// The page as it ships: one document. Its ES modules are joined by esbuild into one classic
// script, its style sheets into one sheet, and both go inside index.html with js/platform.js and
// the images the markup names, each script and the sheet allowed by its SHA-256 in the page's
// Content-Security-Policy. The first response then holds everything the first paint needs: on
// WebKitGTK's custom scheme every further file is another round through the program's UI thread.
// The modules, style sheets and index.html in resources/ stay the source.
//
//   node bundle.mjs <index.html> <output folder>
// writes <output folder>/index.html, only when it changed, and prints the files it read, one per
// line. Any error or warning of esbuild (a name a module does not export, a top-level await a
// classic script cannot run, a module that is not there), and any part of the page it cannot
// place inside the document as it is, stops the build.
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { buildSync, formatMessagesSync } from 'esbuild';

// Where the program places the start-up payload, as JSON, when it serves the page; left empty,
// the page asks for it.
const PAYLOAD_SLOT = '<script type="application/json" id="tolvane-start"></script>';

function fail(text) {
  process.stderr.write(`page bundle: ${text}\n`);
  process.exit(1);
}

function writeIfChanged(file, content) {
  if (existsSync(file) && readFileSync(file, 'utf8') === content) return;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

function esbuild(options, what) {
  let result;
  try {
    result = buildSync({ bundle: true, charset: 'utf8', write: false, metafile: true, logLevel: 'silent', ...options });
  } catch (error) {
    const messages = error.errors ? formatMessagesSync(error.errors, { kind: 'error', color: false }) : [String(error)];
    fail(`${what}: ${messages.join('\n')}`);
  }
  if (result.warnings.length > 0) {
    fail(`${what}: ${formatMessagesSync(result.warnings, { kind: 'warning', color: false }).join('\n')}`);
  }
  return result;
}

// Text inside <script> or <style> ends at the first "</script" or "</style", whatever quotes it is
// in (esbuild writes those as "<\/script" and "<\/style" in what it joins), and in a script a
// "<!--" followed by "<script" makes the parser take the real end tag for part of the text: such
// text cannot be placed as it is. Line ends are the parser's own (it reads CR LF as LF), so that
// the hash is of the text it sees.
function placeable(source, element, what) {
  const text = source.replace(/\r\n?/g, '\n');
  const lower = text.toLowerCase();
  if (lower.includes(`</${element}`)) fail(`${what} holds "</${element}", which would end the <${element}> it goes into`);
  const comment = lower.indexOf('<!--');
  if (element === 'script' && comment >= 0 && lower.indexOf('<script', comment) >= 0) {
    fail(`${what} holds "<!--" and then "<script", which would keep the <script> it goes into from ending`);
  }
  return text;
}

const digest = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// Replaces the one occurrence of `form` in `html`: a page that has it twice or not at all is not
// the page this build knows how to join.
function replaceOnce(html, form, replacement, what) {
  const matches = [...html.matchAll(form)];
  if (matches.length !== 1) fail(`${page} must have exactly one ${what}; it has ${matches.length}`);
  return html.replace(form, () => replacement);
}

const [page, outputDir] = process.argv.slice(2);
if (!page || !outputDir) fail('usage: node bundle.mjs <index.html> <output folder>');
const pageFolder = path.dirname(path.resolve(page));
const read = new Set();
let html = readFileSync(page, 'utf8');

// The modules, from the one entry module, as one classic script.
const entryForm = /<script type="module" src="js\/([A-Za-z0-9_-]+)\.js"><\/script>/g;
const entryTags = [...html.matchAll(entryForm)];
if (entryTags.length !== 1) {
  fail(`${page} must load exactly one module script as <script type="module" src="js/NAME.js"></script>; it has ${entryTags.length}`);
}
const entry = entryTags[0][1];
const joined = esbuild(
  {
    entryPoints: [path.join(pageFolder, 'js', `${entry}.js`)],
    format: 'iife',
    // The modules' own strict mode, for the whole script.
    banner: { js: `// Made by the build from js/${entry}.js and the modules it imports, which are the source: edit those.\n'use strict';` },
    absWorkingDir: pageFolder,
  },
  `js/${entry}.js`,
);
for (const input of Object.keys(joined.metafile.inputs)) read.add(path.resolve(pageFolder, input));
const script = placeable(joined.outputFiles[0].text, 'script', `the script joined from js/${entry}.js`);

// The style sheets, in the order the page links them, as one sheet.
const sheetForm = /<link rel="stylesheet" href="(css\/[A-Za-z0-9_-]+\.css)">\n?/g;
const sheets = [...html.matchAll(sheetForm)].map((match) => match[1]);
if (sheets.length === 0) fail(`${page} links no style sheet as <link rel="stylesheet" href="css/NAME.css">`);
const styled = esbuild(
  {
    stdin: { contents: sheets.map((sheet) => `@import "./${sheet}";`).join('\n'), loader: 'css', resolveDir: pageFolder },
    absWorkingDir: pageFolder,
  },
  'the style sheets',
);
for (const input of Object.keys(styled.metafile.inputs)) {
  if (input !== '<stdin>') read.add(path.resolve(pageFolder, input));
}
const style = placeable(styled.outputFiles[0].text, 'style', 'the joined style sheet');

// The classic scripts of the head, as they are.
const classicForm = /<script src="(js\/[A-Za-z0-9_-]+\.js)"><\/script>/g;
const classic = [...html.matchAll(classicForm)].map((match) => {
  const file = path.join(pageFolder, match[1]);
  read.add(file);
  return { tag: match[0], text: placeable(readFileSync(file, 'utf8'), 'script', match[1]) };
});

// The Content-Security-Policy allows these texts inline by their hashes, and nothing else inline;
// the rest stays as the source page has it.
const scriptHashes = [...classic.map((c) => digest(c.text)), digest(script)].join(' ');
html = replaceOnce(html, /script-src 'self'/g, `script-src 'self' ${scriptHashes}`, "Content-Security-Policy with \"script-src 'self'\"");
html = replaceOnce(html, /style-src 'self'/g, `style-src 'self' ${digest(style)}`, "Content-Security-Policy with \"style-src 'self'\"");

// The sheet where the first link was, the others dropped.
let firstSheet = true;
html = html.replace(sheetForm, () => {
  if (!firstSheet) return '';
  firstSheet = false;
  return `<style>${style}</style>\n`;
});
// The payload's place comes before the first script, which reads it.
classic.forEach((c, index) => {
  html = html.replace(c.tag, () => `${index === 0 ? PAYLOAD_SLOT + '\n' : ''}<script>${c.text}</script>`);
});
if (classic.length === 0) html = html.replace('</head>', `${PAYLOAD_SLOT}\n</head>`);
// The joined script runs once the markup is parsed, as the module did: last in the body.
html = html.replace(entryTags[0][0], '');
html = replaceOnce(html, /<\/body>/g, `<script>${script}</script>\n</body>`, '</body>');

// Images the markup names, as data: addresses (img-src allows them), so none is another request.
html = html.replace(/(src|href)="(img\/[A-Za-z0-9_-]+\.svg)"/g, (whole, attribute, image) => {
  const file = path.join(pageFolder, image);
  read.add(file);
  return `${attribute}="data:image/svg+xml;base64,${readFileSync(file).toString('base64')}"`;
});

writeIfChanged(path.join(outputDir, 'index.html'), html);
process.stdout.write([...read].join('\n') + '\n');
