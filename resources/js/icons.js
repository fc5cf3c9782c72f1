// Line icons drawn as SVG elements, 24 × 24, stroked in the current text colour. They are built
// with the DOM rather than loaded from files so that they render the same under every origin the
// host serves the page from, and they are always decorative: the text next to them carries the
// meaning.

const SVG = 'http://www.w3.org/2000/svg';

// Each icon is a list of [element, attributes].
const SHAPES = {
  found: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M8 12.5l2.6 2.6L16.2 9.5' }]],
  unconfirmed: [
    ['path', { d: 'M3.5 7.5a2 2 0 0 1 2-2h3.8l2 2h7.2a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z' }],
    ['path', { d: 'M10.4 11.3a1.7 1.7 0 1 1 2.3 1.6c-.5.2-.7.5-.7 1v.3' }],
    ['circle', { cx: 12, cy: 16.4, r: 0.4, class: 'fill' }],
  ],
  noaccess: [
    ['rect', { x: 5, y: 10.5, width: 14, height: 9.5, rx: 2 }],
    ['path', { d: 'M8 10.5V8a4 4 0 0 1 8 0v2.5' }],
    ['path', { d: 'M12 14.2v2.2' }],
  ],
  notfound: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M9.2 9.2l5.6 5.6M14.8 9.2l-5.6 5.6' }]],
  manual: [
    ['path', { d: 'M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z' }],
    ['circle', { cx: 12, cy: 12, r: 2.8 }],
  ],
  outside: [
    ['path', { d: 'M12 3l8 4.5v9L12 21l-8-4.5v-9z' }],
    ['path', { d: 'M4 7.5l8 4.5 8-4.5M12 12v9' }],
  ],
  unchecked: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M12 7.5V12l3 2' }]],
  unknown: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M12 8v5' }], ['circle', { cx: 12, cy: 16, r: 0.4, class: 'fill' }]],
  all: [
    ['rect', { x: 4, y: 4, width: 7, height: 7, rx: 1.5 }],
    ['rect', { x: 13, y: 4, width: 7, height: 7, rx: 1.5 }],
    ['rect', { x: 4, y: 13, width: 7, height: 7, rx: 1.5 }],
    ['rect', { x: 13, y: 13, width: 7, height: 7, rx: 1.5 }],
  ],
  scan: [
    ['path', { d: 'M20 12a8 8 0 1 1-2.34-5.66' }],
    ['path', { d: 'M20 4.5v4h-4' }],
    ['circle', { cx: 12, cy: 12, r: 2.5 }],
  ],
  folder: [['path', { d: 'M3.5 7.5a2 2 0 0 1 2-2h3.8l2 2h7.2a2 2 0 0 1 2 2v7.5a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z' }]],
  sheet: [
    ['path', { d: 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z' }],
    ['path', { d: 'M14 3v5h5M8.5 13h7M8.5 16.5h7M12 11v8' }],
  ],
  support: [
    ['path', { d: 'M4 13v-1a8 8 0 0 1 16 0v1' }],
    ['rect', { x: 3, y: 13, width: 4, height: 6, rx: 1.5 }],
    ['rect', { x: 17, y: 13, width: 4, height: 6, rx: 1.5 }],
    ['path', { d: 'M19 19c0 1.5-2 2.5-5 2.5' }],
  ],
  sound: [
    ['path', { d: 'M4 9.5h3.5L12 5.5v13l-4.5-4H4z' }],
    ['path', { d: 'M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11' }],
  ],
  theme: [['circle', { cx: 12, cy: 12, r: 8.5 }], ['path', { d: 'M12 3.5a8.5 8.5 0 0 1 0 17z', class: 'fill' }]],
  mute: [['path', { d: 'M4 9.5h3.5L12 5.5v13l-4.5-4H4z' }], ['path', { d: 'M16 9.5l5 5M21 9.5l-5 5' }]],
  search: [['circle', { cx: 11, cy: 11, r: 6.5 }], ['path', { d: 'M16 16l4.5 4.5' }]],
  copy: [['rect', { x: 8.5, y: 8.5, width: 11, height: 11, rx: 2 }], ['path', { d: 'M15.5 8.5V6.5a2 2 0 0 0-2-2h-7a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h2' }]],
  cart: [
    ['path', { d: 'M3 4h2.2l2.2 10.5h10.2L20 7.5H6.4' }],
    ['circle', { cx: 9, cy: 19, r: 1.4 }],
    ['circle', { cx: 17, cy: 19, r: 1.4 }],
  ],
  close: [['path', { d: 'M6.5 6.5l11 11M17.5 6.5l-11 11' }]],
  chevron: [['path', { d: 'M7 10l5 5 5-5' }]],
  info: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M12 11v5.5' }], ['circle', { cx: 12, cy: 7.8, r: 0.4, class: 'fill' }]],
  alert: [['path', { d: 'M12 3.5l9.5 16.5h-19z' }], ['path', { d: 'M12 10v4.5' }], ['circle', { cx: 12, cy: 17.2, r: 0.4, class: 'fill' }]],
  download: [['path', { d: 'M12 4v11M7.5 10.5L12 15l4.5-4.5' }], ['path', { d: 'M4.5 19.5h15' }]],
  sparkle: [['path', { d: 'M12 3.5l1.9 5.1 5.1 1.9-5.1 1.9L12 17.5l-1.9-5.1L5 10.5l5.1-1.9z' }], ['path', { d: 'M18.5 16v4M16.5 18h4' }]],
  back: [['path', { d: 'M14.5 6.5L9 12l5.5 5.5' }]],
  // Category glyphs for the drawn badges.
  house: [['path', { d: 'M4 11l8-6.5 8 6.5v8.5a1 1 0 0 1-1 1h-4.5v-6h-5v6H5a1 1 0 0 1-1-1z' }]],
  star: [['path', { d: 'M12 3.8l2.5 5.3 5.8.7-4.3 4 1.1 5.7L12 16.7l-5.1 2.8 1.1-5.7-4.3-4 5.8-.7z' }]],
  chair: [
    ['path', { d: 'M6 11V7.5a3 3 0 0 1 3-3h6a3 3 0 0 1 3 3V11' }],
    ['path', { d: 'M4 11.5a2 2 0 0 1 4 0V14h8v-2.5a2 2 0 0 1 4 0v5.5H4z' }],
    ['path', { d: 'M6 17v2.5M18 17v2.5' }],
  ],
  brush: [
    ['path', { d: 'M14.5 4.5l5 5-7.5 7.5-5-5z' }],
    ['path', { d: 'M7 12c-2 0-3 1.5-3 3.5 0 1.5-.5 2.5-1.5 3 3.5.5 7 0 7.5-3.5' }],
  ],
  gift: [
    ['rect', { x: 4, y: 9, width: 16, height: 11, rx: 1.5 }],
    ['path', { d: 'M3.5 9h17M12 9v11' }],
    ['path', { d: 'M12 9c-1.5-3.5-5.5-4-5.5-1.5S10 9 12 9zM12 9c1.5-3.5 5.5-4 5.5-1.5S14 9 12 9z' }],
  ],
  box: [['path', { d: 'M12 3l8 4.5v9L12 21l-8-4.5v-9z' }], ['path', { d: 'M4 7.5l8 4.5 8-4.5M12 12v9' }]],
};

export function icon(name, { size = 20, className = '' } = {}) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  svg.setAttribute('class', `icon ${className}`.trim());
  for (const [tag, attrs] of SHAPES[name] || SHAPES.unknown) {
    const part = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attrs)) part.setAttribute(key, String(value));
    svg.append(part);
  }
  return svg;
}
