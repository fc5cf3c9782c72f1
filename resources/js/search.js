// Search over every name a player may know a pack by, written the way players type them.
//
//   matcher(query) → (row, pack) => score     0: no match; a higher score ranks first
//
// `row` is a result row; `pack` is the catalogue record of the same code when the caller has one
// (an uncatalogued row has none). Letter case, accents and punctuation are ignored: "junte se",
// "JUNTE-SE" and "Junte-se" are the same search; "&", "e" and "and" are the same word, so "cats and
// dogs" finds "Cats & Dogs".
//
// Every word of the query must start a word of the pack's names ("vida univ" finds Vida
// Universitária; "mpir" finds nothing, though "Vampiros" holds it). A word of five letters or more
// may carry one typo after its first letter (a letter missing, extra, wrong or two swapped):
// "vampros" finds Vampiros. A
// pack code is read with or without its space and leading zero ("EP 01", "ep1", "sp 35"), and a
// single word is also looked for inside the codes ("p02" finds GP02 and SP02).
//
// What ranks first: the code itself, then a match on what the row shows (the Brazilian name, the
// nicknames, the code, the category and its words, the year), then one that needed a typo, then
// a match only on the name in English, which the row shows in small type so the player sees why.
// Hand-written rather than a search library: the page ships as one script joined from these
// modules, and what it needs is this small set of rules over 113 names.
import { fold } from './format.js';

// Words that name a category the way players write it, beside the category's own name.
const CATEGORY_WORDS = new Map([
  ['Pacote de Expansão', 'expansão expansões expansao expansion pack ep'],
  ['Pacote de Jogo', 'pacotes de jogo jogos game pack gp'],
  ['Pacote de Coleção', 'coleções coleção de objetos stuff pack sp'],
  ['Kit', 'kits'],
  ['Pacote Gratuito', 'grátis gratuitos free'],
  ['Conteúdo Digital', 'deluxe edição digital'],
  ['Outros', 'fora do catálogo'],
]);

// "&", "e" and "and" join two names; a query's joining words are left out when it has others.
const JOIN = 'e';
const joinWord = (word) => (word === 'and' ? JOIN : word);

export function words(text) {
  return fold(text)
    .replace(/&/gu, ` ${JOIN} `)
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean)
    .map(joinWord);
}

const texts = (value) => (Array.isArray(value) ? value : [value]).filter((v) => typeof v === 'string');

// A query that is one pack code: letters, then a number, with or without a space and leading
// zeros between them ("EP 01", "ep1", "SP035"). The code as the catalogue writes it, or ''.
export function codeOf(query) {
  const m = /^([a-z]{2,6})0*(\d{1,3})$/u.exec(fold(query).replace(/[\s\-_.]+/gu, ''));
  if (!m) return '';
  return `${m[1]}${m[2].padStart(2, '0')}`;
}

// Whether `a` and `b` are at most one edit apart: a letter inserted, deleted, replaced, or two
// neighbours swapped.
export function oneEditApart(a, b) {
  if (a === b) return true;
  const la = a.length;
  const lb = b.length;
  if (Math.abs(la - lb) > 1) return false;
  let i = 0;
  while (i < la && i < lb && a[i] === b[i]) i += 1;
  if (la === lb) {
    if (a.slice(i + 1) === b.slice(i + 1)) return true; // replaced
    return a[i] === b[i + 1] && a[i + 1] === b[i] && a.slice(i + 2) === b.slice(i + 2); // swapped
  }
  return la > lb ? a.slice(i + 1) === b.slice(i) : a.slice(i) === b.slice(i + 1);
}

// The least word length that may carry a typo: shorter words are too easily another word.
const TYPO_FROM = 5;

// How well the query word `q` starts the name word `w`: 2 at its start as typed, 1 with one typo, 0
// not at all. A typo is looked for against the beginnings of `w` of the query's length and one
// letter either side, so a word typed halfway with a typo still counts.
function startScore(q, w) {
  if (w.startsWith(q)) return 2;
  // A typo in the first letter is rare, and allowing it found "Estações" for "festa".
  // Numbers and codes are typed as read: "sp035" is no typo of "sp03".
  if (q.length < TYPO_FROM || w.length < q.length - 1 || q[0] !== w[0] || /\d/u.test(q)) return 0;
  for (let n = q.length - 1; n <= q.length + 1; n += 1) {
    if (n <= w.length && oneEditApart(q, w.slice(0, n))) return 1;
  }
  return 0;
}

// The ranks: each query word takes its best place, and the pack the worst of its words'.
const RANK = { code: 6, own: 4, ownTypo: 3, other: 2, otherTypo: 1 };

// One record's search words, kept per object so a keystroke does not fold 113 rows' names again:
// `own`, what the row shows, and `other`, the names in another language.
const cache = new WeakMap();

function searchWordsOf(source) {
  if (!source || typeof source !== 'object') return { own: [], other: [] };
  let found = cache.get(source);
  if (!found) {
    const own = [source.name, source.code, source.category, ...texts(source.aliases)];
    if (Number.isInteger(source.year)) own.push(String(source.year));
    const category = typeof source.category === 'string' ? CATEGORY_WORDS.get(source.category) : undefined;
    if (category) own.push(category);
    const split = (list) => list.flatMap((name) => (typeof name === 'string' ? words(name) : []));
    found = { own: split(own), other: split([source.original_name]) };
    cache.set(source, found);
  }
  return found;
}

function wordRank(q, own, other) {
  let best = 0;
  for (const w of own) {
    const s = startScore(q, w);
    if (s === 2) return RANK.own;
    if (s === 1) best = RANK.ownTypo;
  }
  for (const w of other) {
    const s = startScore(q, w);
    if (s === 2) return Math.max(best, RANK.other);
    if (s === 1) best = Math.max(best, RANK.otherTypo);
  }
  return best;
}

export function matcher(query) {
  const typed = words(query);
  if (typed.length === 0) return () => 1;
  const meaningful = typed.filter((w) => w !== JOIN);
  const wanted = meaningful.length ? meaningful : typed;
  const code = codeOf(query);
  const compact = typed.join('');
  return (row, pack) => {
    const rowCode = fold(typeof row?.code === 'string' ? row.code : pack?.code ?? '');
    if (code && rowCode === code) return RANK.code;
    const a = searchWordsOf(row);
    const b = searchWordsOf(pack);
    const own = a.own.concat(b.own);
    const other = a.other.concat(b.other);
    let rank = Infinity;
    for (const q of wanted) {
      rank = Math.min(rank, wordRank(q, own, other));
      if (rank === 0) break;
    }
    if (rank > 0) return rank;
    // A piece of a code, as typed: the lowest rank, below every name.
    return typed.length === 1 && rowCode.includes(compact) ? RANK.otherTypo : 0;
  };
}
