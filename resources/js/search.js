// Search over every name a player may know a pack by.
//
//   matcher(query) → (row, pack) => boolean
//
// `row` is a result row; `pack` is the catalogue record of the same code when the caller has one
// (an uncatalogued row has none). The predicate looks at the Brazilian name (`name`), the English
// one (`original_name`), the `aliases` list, the code, the release year and the category, with a
// few words players use for each category ("expansões", "kits", "stuff"…). Letter case and accents are ignored, and
// so is punctuation: "junte se", "JUNTE-SE" and "Junte-se" are the same search.
//
// Every word of the query must start a word of those names ("vida univ" finds Vida
// Universitária, "spa" does not find "Espaço"); the code is also matched anywhere inside
// ("p02" finds GP02 and SP02). An empty query matches every row.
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

const words = (text) => fold(text).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
const texts = (value) => (Array.isArray(value) ? value : [value]).filter((v) => typeof v === 'string');

// One record's search words, kept per object so a keystroke does not fold 113 rows' names again.
const cache = new WeakMap();

function searchWordsOf(source) {
  if (!source || typeof source !== 'object') return [];
  let found = cache.get(source);
  if (!found) {
    const names = [source.name, source.original_name, source.code, source.category, ...texts(source.aliases)];
    if (Number.isInteger(source.year)) names.push(String(source.year));
    const category = typeof source.category === 'string' ? CATEGORY_WORDS.get(source.category) : undefined;
    if (category) names.push(category);
    found = names.flatMap((name) => (typeof name === 'string' ? words(name) : []));
    cache.set(source, found);
  }
  return found;
}

export function matcher(query) {
  const wanted = words(query);
  if (wanted.length === 0) return () => true;
  const compact = wanted.join('');
  return (row, pack) => {
    const code = fold(typeof row?.code === 'string' ? row.code : pack?.code ?? '');
    if (wanted.length === 1 && code.includes(compact)) return true;
    const have = [...searchWordsOf(row), ...searchWordsOf(pack)];
    return wanted.every((w) => have.some((h) => h.startsWith(w)));
  };
}
