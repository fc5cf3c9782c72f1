// A pack's picture: its artwork when the program gives one and it loads, otherwise a badge drawn
// here from its category and code. No publisher artwork ships with the program.
import { h } from './dom.js';
import { icon } from './icons.js';
import { fold } from './format.js';

const KINDS = [
  ['expans', 'ep', 'house'],
  ['jogo', 'gp', 'star'],
  ['cole', 'sp', 'chair'],
  ['kit', 'kit', 'brush'],
  ['gratu', 'free', 'gift'],
  ['digital', 'digital', 'sparkle'],
];
const BY_PREFIX = { EP: ['ep', 'house'], GP: ['gp', 'star'], SP: ['sp', 'chair'], FP: ['free', 'gift'] };

export function badgeKind(category, code) {
  const folded = fold(category);
  for (const [word, kind, glyph] of KINDS) {
    if (folded.includes(word)) return { kind, glyph };
  }
  const byCode = BY_PREFIX[String(code).slice(0, 2).toUpperCase()];
  return byCode ? { kind: byCode[0], glyph: byCode[1] } : { kind: 'other', glyph: 'box' };
}

export function badge(code, category, { size = 'row' } = {}) {
  const { kind, glyph } = badgeKind(category, code);
  const label = String(code);
  return h(
    'div',
    {
      className: `badge badge--${kind} badge--${size}${label.length > 4 ? ' badge--long' : ''}`,
      'aria-hidden': 'true',
      testid: 'badge',
    },
    icon(glyph, { size: size === 'row' ? 22 : 28, className: 'badge-glyph' }),
    h('span', { className: 'badge-code', text: label }),
  );
}

export function packPicture(art, code, category, options = {}) {
  if (typeof art !== 'string' || art === '') return badge(code, category, options);
  const holder = h('div', { className: `art art--${options.size || 'row'}` });
  const img = h('img', { alt: '', src: art, loading: 'lazy', decoding: 'async', testid: 'art' });
  img.addEventListener('error', () => holder.replaceWith(badge(code, category, options)), { once: true });
  holder.append(img);
  return holder;
}
