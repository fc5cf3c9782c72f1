// The script the build joins from the page's modules (cmake/PageBundle.cmake) against the modules
// themselves: small module sets run by Node both ways must print the same lines, and the forms the
// joining cannot keep equivalent must stop the build with a message naming the fault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundler = path.resolve(here, '../../cmake/PageBundle.cmake');
const PAGE = '<!doctype html>\n<script src="js/platform.js"></script>\n<script type="module" src="js/app.js"></script>\n';

// Writes the page and its modules to a fresh folder and runs the bundler on it.
function bundle(modules, page = PAGE) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'tolvane-bundle-'));
  const source = path.join(root, 'source');
  const output = path.join(root, 'shipped');
  mkdirSync(path.join(source, 'js'), { recursive: true });
  mkdirSync(output);
  writeFileSync(path.join(source, 'index.html'), page);
  // Node reads the modules as ES modules and the bundle as a classic script.
  writeFileSync(path.join(source, 'package.json'), '{"type":"module"}');
  writeFileSync(path.join(output, 'package.json'), '{"type":"commonjs"}');
  for (const [name, text] of Object.entries(modules)) writeFileSync(path.join(source, 'js', name), text);
  const run = spawnSync('cmake', [`-DPAGE=${path.join(source, 'index.html')}`, `-DOUTPUT_DIR=${output}`, '-P', bundler], {
    encoding: 'utf8',
  });
  return { root, source, output, status: run.status, message: `${run.stdout}${run.stderr}`.replace(/\s+/g, ' ') };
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
  ];

  for (const c of cases) {
    await t.test(c.name, () => {
      const made = bundle(c.modules);
      try {
        assert.equal(made.status, 0, made.message);
        const asModules = node(path.join(made.source, 'js', 'app.js'));
        const asBundle = node(path.join(made.output, 'js', 'app.bundle.js'));
        assert.deepEqual(asModules.trim().split('\n'), c.lines, 'the modules themselves');
        assert.equal(asBundle, asModules);
        const page = readFileSync(path.join(made.output, 'index.html'), 'utf8');
        assert.equal(page, PAGE.replace('<script type="module" src="js/app.js">', '<script defer src="js/app.bundle.js">'));
      } finally {
        rmSync(made.root, { recursive: true, force: true });
      }
    });
  }
});

test('forms the joined script could not keep as the modules have them stop the build', async (t) => {
  const cases = [
    ['a cycle', { 'app.js': "import { b } from './b.js';\nexport const a = b;\n", 'b.js': "import { a } from './app.js';\nexport const b = 1;\n" }, /cycle/],
    ['an export let', { 'app.js': "import { n } from './n.js';\n", 'n.js': 'export let n = 1;\n' }, /export let/],
    ['an export list', { 'app.js': "import { n } from './n.js';\n", 'n.js': 'const n = 1;\nexport { n };\n' }, /export let\/var, default, a list/],
    ['a default import', { 'app.js': "import n from './n.js';\n", 'n.js': 'export const n = 1;\n' }, /default import/],
    ['a name the module does not export', { 'app.js': "import { m } from './n.js';\n", 'n.js': 'export const n = 1;\n' }, /imports 'm', which n\.js does not export/],
    ['a dynamic import', { 'app.js': "const n = await import('./n.js');\n", 'n.js': 'export const n = 1;\n' }, /dynamic import/],
    ['a module of another folder', { 'app.js': "import { n } from '../n.js';\n" }, /only modules of the same folder/],
    ['a missing module', { 'app.js': "import { n } from './n.js';\n" }, /n\.js is imported but/],
  ];
  for (const [name, modules, message] of cases) {
    await t.test(name, () => {
      const made = bundle(modules);
      rmSync(made.root, { recursive: true, force: true });
      assert.notEqual(made.status, 0);
      assert.match(made.message, message);
    });
  }
  await t.test('a page without exactly one module script', () => {
    for (const page of ['<!doctype html>\n', PAGE + '<script type="module" src="js/other.js"></script>\n']) {
      const made = bundle({ 'app.js': '', 'other.js': '' }, page);
      rmSync(made.root, { recursive: true, force: true });
      assert.notEqual(made.status, 0);
      assert.match(made.message, /exactly one module script/);
    }
  });
});
