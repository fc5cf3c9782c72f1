#pragma once
// Scripts the test hook runs in the real page (resources/index.html), by its data-testid marks.
#include <string>

namespace tolvane::e2e {

inline const std::string main_title = "VERIFICAÇÃO DE ITENS TS4 - ORLIM GAMES";

// The visible check button's centre, in the page's coordinates.
inline const std::string check_button = R"js(
  // Only once the page has its start-up payload: before that the buttons do nothing.
  if (document.documentElement.dataset.pageReady !== '1') return null;
  const button = [...document.querySelectorAll('[data-testid=welcome-check], [data-testid=check]')]
    .find((b) => b.offsetParent !== null && b.getAttribute('aria-disabled') !== 'true');
  if (!button) return null;
  button.scrollIntoView({ block: 'center' });
  const r = button.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
)js";

// The centre of the shown element with this data-testid, scrolled into view, in the page's
// coordinates.
inline std::string element_centre(const std::string& testid) {
    return R"js(
  const element = [...document.querySelectorAll('[data-testid=)js" + testid + R"js(]')].find((e) => e.offsetParent !== null);
  if (!element) return null;
  element.scrollIntoView({ block: 'center' });
  const r = element.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
)js";
}

// Code -> status of every row, once the page has painted its first rows and put in all of them.
inline const std::string painted_rows = R"js(
  const marks = document.documentElement.dataset;
  if (marks.rowsPainted !== '1' || marks.rowsComplete !== '1') return null;
  const rows = [...document.querySelectorAll('[data-testid=row]')];
  if (!rows.length) return null;
  return Object.fromEntries(rows.map((r) => [r.dataset.code, r.dataset.status]));
)js";

}  // namespace tolvane::e2e
