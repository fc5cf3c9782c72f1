// What the list's layout tests share: a stored view, the rows in sight, and parts of a row that
// collide.

// Opens the page with the list view already stored, as a player who chose it at an earlier start.
export const withStoredView = (view) => async (page) => {
  await page.addInitScript((v) => window.localStorage.setItem('tolvane.lista.exibicao', v), view);
};

// Rows wholly inside the list's scrolling area, below the list's bar.
export const rowsInView = (page) =>
  page.evaluate(() => {
    const area = document.getElementById('main').getBoundingClientRect();
    const bar = document.getElementById('list-bar').getBoundingClientRect();
    const top = Math.max(area.top, bar.bottom);
    return [...document.querySelectorAll('[data-testid="row"]')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.height > 0 && b.top >= top - 1 && b.bottom <= area.bottom + 1;
    }).length;
  });

// What of a row's line would collide: two of its parts over each other, or a part out of the row.
export const collisions = (page) =>
  page.evaluate(() => {
    const found = [];
    const parts = '.row-name, .row-code, .row-category, .row-year, [data-testid="row-status"], .shop-button, .free-note, .row-toggle';
    for (const r of document.querySelectorAll('[data-testid="row"]')) {
      if (r.hidden) continue;
      const box = r.getBoundingClientRect();
      const boxes = [...r.querySelectorAll(parts)]
        .map((el) => ({ el, b: el.getBoundingClientRect() }))
        // Parts not drawn (inside a closed disclosure) take no room whatever their box says.
        .filter(({ el, b }) => b.width > 0 && b.height > 0 && (typeof el.checkVisibility !== 'function' || el.checkVisibility()));
      for (const { el, b } of boxes) {
        if (b.left < box.left - 1 || b.right > box.right + 1) found.push(`${r.dataset.code}: ${el.className} out of its row`);
      }
      for (let i = 0; i < boxes.length; i += 1) {
        for (let j = i + 1; j < boxes.length; j += 1) {
          const [a, c] = [boxes[i].b, boxes[j].b];
          const overlap = Math.min(a.right, c.right) - Math.max(a.left, c.left) > 1 && Math.min(a.bottom, c.bottom) - Math.max(a.top, c.top) > 1;
          if (overlap) found.push(`${r.dataset.code}: ${boxes[i].el.className} over ${boxes[j].el.className}`);
        }
      }
    }
    const wide = document.documentElement.scrollWidth > document.documentElement.clientWidth;
    return { wide, found: found.slice(0, 6) };
  });

// Packs in sight: rows whose name is wholly inside the list's scrolling area, below the list's
// bar; a player sees which pack it is even when the row's last line is below the edge.
export const namesInView = (page) =>
  page.evaluate(() => {
    const area = document.getElementById('main').getBoundingClientRect();
    const bar = document.getElementById('list-bar').getBoundingClientRect();
    const top = Math.max(area.top, bar.bottom);
    const bottom = Math.min(area.bottom, window.innerHeight);
    return [...document.querySelectorAll('[data-testid="row"]')].filter((r) => {
      const b = r.querySelector('.row-name').getBoundingClientRect();
      return !r.hidden && b.height > 0 && b.top >= top - 1 && b.bottom <= bottom + 1;
    }).length;
  });
