// The page the build ships (cmake/PageBundle.cmake, through esbuild) against its source: small
// module sets run by Node both ways must print the same lines, whatever valid form a developer
// writes; the shipped index.html is one document, its scripts and sheet inside and each allowed by
// its hash; and what a classic script cannot run, a module set a browser would refuse, or text that
// cannot be placed inside the document, must stop the build with a message naming the fault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundler = path.resolve(here, '../../cmake/PageBundle.cmake');
const PAGE = [
  '<!doctype html>',
  '<meta http-equiv="Content-Security-Policy" content="default-src \'self\'; script-src \'self\'; style-src \'self\'">',
  '<link rel="stylesheet" href="css/a.css">',
  '<link rel="stylesheet" href="css/b.css">',
  '<script src="js/platform.js"></script>',
  '<script type="module" src="js/app.js"></script>',
  '<body>',
  '<img src="img/logo.svg" alt="">',
  '</body>',
  '',
].join('\n');
const SOURCE_FILES = {
  'css/a.css': 'body { color: red; }\n',
  'css/b.css': 'p::after { content: "</style>"; }\n',
  'js/platform.js': "document.documentElement.dataset.platform = 'other';\n",
  'img/logo.svg': '<svg xmlns="http://www.w3.org/2000/svg"/>',
};

// Writes the page, its files and its modules to a fresh folder and runs the bundler on it. The
// script joined from the modules is also written out as app.joined.js, for Node to run.
function bundle(modules, page = PAGE, files = SOURCE_FILES) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'tolvane-bundle-'));
  const source = path.join(root, 'source');
  const output = path.join(root, 'shipped');
  for (const folder of ['js', 'css', 'img']) mkdirSync(path.join(source, folder), { recursive: true });
  mkdirSync(output);
  writeFileSync(path.join(source, 'index.html'), page);
  // Node reads the modules as ES modules and the joined script as a classic script.
  writeFileSync(path.join(source, 'package.json'), '{"type":"module"}');
  writeFileSync(path.join(output, 'package.json'), '{"type":"commonjs"}');
  for (const [name, text] of Object.entries(files)) writeFileSync(path.join(source, name), text);
  for (const [name, text] of Object.entries(modules)) writeFileSync(path.join(source, 'js', name), text);
  const run = spawnSync('cmake', [`-DPAGE=${path.join(source, 'index.html')}`, `-DOUTPUT_DIR=${output}`, '-P', bundler], {
    encoding: 'utf8',
  });
  const made = { root, source, output, status: run.status, message: `${run.stdout}${run.stderr}`.replace(/\s+/g, ' ') };
  if (run.status === 0) {
    made.html = readFileSync(path.join(output, 'index.html'), 'utf8');
    made.scripts = [...made.html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
    writeFileSync(path.join(output, 'app.joined.js'), made.scripts.at(-1));
  }
  return made;
}

const node = (file) => execFileSync(process.execPath, [file], { encoding: 'utf8' });

test('the joined script runs the modules as a browser would', async (t) => {
  const cases = [
    {
      name: 'each module once, depth first in import order, before the module that imports it',
      modules: {
        'app.js': "import { b } from './b.js';\nimport { a } from './a.js';\nimport './c.js';\nconsole.log('app', a, b);\n",
        'a.js': "console.log('a runs');\nexport const a = 'A';\n",
        'b.js': "import { a } from './a.js';\nconsole.log('b runs after', a);\nexport const b = 'B';\n",
        'c.js': "console.log('c runs');\n",
      },
      lines: ['a runs', 'b runs after A', 'c runs', 'app A B'],
    },
    {
      name: 'renamed, namespace and multi-line imports; function, async function, generator and class exports',
      modules: {
        'app.js': [
          "import { twice as double, Box } from './tools.js';",
          "import * as tools from './tools.js';",
          'import {',
          '  later,',
          '  count,',
          "} from './tools.js';",
          "console.log(double(2), new Box(3).size, [...tools.numbers()].join(','), count);",
          "later().then((value) => console.log('async', value));",
          '',
        ].join('\n'),
        'tools.js': [
          '// Declared below its use: a module hoists its functions.',
          'export const count = helper();',
          'function helper() { return 7; }',
          'export function twice(n) { return n * 2; }',
          'export async function later() { return 5; }',
          'export function* numbers() { yield 1; yield 2; }',
          'export class Box { constructor(size) { this.size = size; } }',
          '',
        ].join('\n'),
      },
      lines: ['4 3 1,2 7', 'async 5'],
    },
    {
      name: 'strict mode, and a top-level name of one module apart from the same name in another',
      modules: {
        'app.js': [
          "import { state as other } from './other.js';",
          "const hidden = 'app';",
          "const state = 'app state';",
          'try { undeclared = 1; } catch (e) { console.log(e.name); }',
          'console.log(hidden, state, other, typeof this);',
          '',
        ].join('\n'),
        'other.js': "const hidden = 'other';\nexport const state = hidden;\n",
      },
      lines: ['ReferenceError', 'app app state other undefined'],
    },
    {
      // Each of these was once joined by pattern matching into a script that differed at run time.
      name: 'names outside ASCII, a byte-order mark, module syntax inside a template, several names in one export',
      modules: {
        'app.js': "\uFEFFimport { preço, a, b, texto } from './format.js';\nconsole.log(preço, a + b, texto.trim());\n",
        'format.js': [
          'export const preço = "preço";',
          'export const a = 1, b = 2;',
          'export const texto = `',
          'export const falso = 1;',
          '`;',
          '',
        ].join('\n'),
      },
      lines: ['preço 3 export const falso = 1;'],
    },
    {
      name: 'destructuring and generator exports, a reassigned exported function, export let, lists and defaults',
      modules: {
        'app.js': [
          "import contar, { primeiro, resto, passos, saudar, trocar, n, aumentar, m as emeLista } from './forms.js';",
          "console.log(primeiro, resto.join(','), [...passos()].join(','), saudar());",
          "trocar(); console.log(saudar());",
          "console.log(n); aumentar(); console.log(n, emeLista, contar());",
          '',
        ].join('\n'),
        'forms.js': [
          'export const [primeiro, ...resto] = [1, 2, 3];',
          'export function* passos() { yield "a"; yield "b"; }',
          'export function saudar() { return "olá"; }',
          'export function trocar() { saudar = () => "tchau"; }',
          'export let n = 1;',
          'export function aumentar() { n += 1; }',
          'const m = "lista";',
          'export { m };',
          'export default function () { return "padrão"; }',
          '',
        ].join('\n'),
      },
      lines: ['1 2,3 a,b olá', 'tchau', '1', '2 lista padrão'],
    },
    {
      // Placed as it is, this text would end the document's <script> half-way.
      name: 'end tags inside strings, templates and raw templates',
      modules: {
        'app.js': "console.log('</script>', `</SCRIPT>`.length, String.raw`<\\/script>`.length, '<!--');\n",
      },
      lines: ['</script> 9 10 <!--'],
    },
    {
      name: 'a cycle, evaluated in the order the modules are',
      modules: {
        'app.js': "import { b } from './b.js';\nexport function a() { return 'a'; }\nconsole.log('app', b);\n",
        'b.js': "import { a } from './app.js';\nconsole.log('b sees', typeof a);\nexport const b = 'B';\n",
      },
      lines: ['b sees function', 'app B'],
    },
  ];

  for (const c of cases) {
    await t.test(c.name, () => {
      const made = bundle(c.modules);
      try {
        assert.equal(made.status, 0, made.message);
        const asModules = node(path.join(made.source, 'js', 'app.js'));
        const asBundle = node(path.join(made.output, 'app.joined.js'));
        assert.deepEqual(asModules.trim().split('\n'), c.lines, 'the modules themselves');
        assert.equal(asBundle, asModules);
      } finally {
        rmSync(made.root, { recursive: true, force: true });
      }
    });
  }
});

test('the shipped page is one document, each inline text allowed by its hash', () => {
  const made = bundle({ 'app.js': "console.log('app');\n" });
  try {
    assert.equal(made.status, 0, made.message);
    const { html, scripts } = made;
    assert.doesNotMatch(html, /<link rel="stylesheet"|src="js\/|type="module"/, 'no file is left for another request');
    const [style] = [...html.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((match) => match[1]);
    assert.match(style, /color: red[\s\S]*content: "<\\\/style>"/, 'both sheets, in their order, the end tag escaped');
    assert.equal(scripts[0], SOURCE_FILES['js/platform.js']);
    assert.ok(
      html.indexOf('<script type="application/json" id="tolvane-start"></script>') < html.indexOf('<script>'),
      'the payload has its place before the first script, which reads it',
    );
    assert.ok(html.indexOf(`<script>${scripts[1]}</script>\n</body>`) > html.indexOf('<img'), 'the joined script runs after the markup');
    const logo = Buffer.from(SOURCE_FILES['img/logo.svg']).toString('base64');
    assert.ok(html.includes(`<img src="data:image/svg+xml;base64,${logo}"`));

    const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
    const policy = html.match(/content="(default-src[^"]*)"/)[1];
    assert.equal(policy, `default-src 'self'; script-src 'self' ${scripts.map(hash).join(' ')}; style-src 'self' ${hash(style)}`);
    assert.doesNotMatch(policy, /unsafe-inline/);
  } finally {
    rmSync(made.root, { recursive: true, force: true });
  }
});

test('forms a classic script cannot run, or a browser would refuse, stop the build', async (t) => {
  const cases = [
    ['a top-level await', { 'app.js': "const n = await Promise.resolve(1);\nconsole.log(n);\n" }, /[Tt]op-level await/],
    ['a name the module does not export', { 'app.js': "import { m } from './n.js';\nconsole.log(m);\n", 'n.js': 'export const n = 1;\n' }, /No matching export in "js\/n\.js" for import "m"/],
    ['a missing module', { 'app.js': "import { n } from './n.js';\n" }, /Could not resolve "\.\/n\.js"/],
    ['a syntax error', { 'app.js': "import { n } from './n.js';\n", 'n.js': 'export const n = ;\n' }, /Unexpected ";"/],
    ['an import.meta a script has not', { 'app.js': 'console.log(import.meta.url);\n' }, /"import\.meta" is not available/],
    ['a comment opener then a start tag, which the document could not end', { 'app.js': "console.log('<!-- <script>');\n" }, /"<!--" and then "<script"/],
  ];
  for (const [name, modules, message] of cases) {
    await t.test(name, () => {
      const made = bundle(modules);
      rmSync(made.root, { recursive: true, force: true });
      assert.notEqual(made.status, 0);
      assert.match(made.message, message);
    });
  }
  await t.test('a page whose policy or sheets the build cannot place', () => {
    const cases = [
      [PAGE.replace("script-src 'self'; ", ''), /exactly one Content-Security-Policy with "script-src 'self'"/],
      [PAGE.replace(/<link rel="stylesheet" href="css\/[ab]\.css">\n/g, ''), /links no style sheet/],
      [PAGE.replace('</body>', ''), /exactly one <\/body>/],
    ];
    for (const [page, message] of cases) {
      const made = bundle({ 'app.js': '' }, page);
      rmSync(made.root, { recursive: true, force: true });
      assert.notEqual(made.status, 0);
      assert.match(made.message, message);
    }
  });
  await t.test('a page without exactly one module script', () => {
    for (const page of ['<!doctype html>\n', PAGE + '<script type="module" src="js/other.js"></script>\n']) {
      const made = bundle({ 'app.js': '', 'other.js': '' }, page);
      rmSync(made.root, { recursive: true, force: true });
      assert.notEqual(made.status, 0);
      assert.match(made.message, /exactly one module script/);
    }
  });
});
