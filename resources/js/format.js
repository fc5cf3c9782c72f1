// Text forms the page shows: money, the check time in local time, search folding.

// "R$ " + the amount with exactly two decimals and "," as the decimal mark, rounded as the
// program's own two-decimal fixed-point formatting rounds the double: to the nearest, and on an
// exact tie (an amount ending in .125, .375, .625 or .875, the only ties a double can hold) to the
// even cent. toFixed would round those ties up, so they are settled here.
export function moneyText(amount) {
  return `R$ ${fixedTwo(amount).replace('.', ',')}`;
}

// The same, with "." between the thousands ("R$ 4.793,40"), for totals and savings: a single
// pack's price keeps the program's own form, which never reaches a thousand.
export function moneyTotalText(amount) {
  const [whole, rest] = fixedTwo(amount).split('.');
  if (rest === undefined) return moneyText(amount);
  const sign = whole.startsWith('-') ? '-' : '';
  const digits = sign ? whole.slice(1) : whole;
  return `R$ ${sign}${digits.replace(/\B(?=(\d{3})+$)/gu, '.')},${rest}`;
}

function fixedTwo(x) {
  if (!Number.isFinite(x)) return String(x);
  if (Math.abs(x) >= 1e21) {
    // toFixed switches to exponent notation here; such doubles are whole numbers.
    return `${BigInt(x).toString()}.00`;
  }
  const eighths = x * 8; // exact: multiplying by a power of two loses nothing
  if (Number.isInteger(eighths) && Math.abs(eighths % 2) === 1 && Math.abs(eighths) < 2 ** 50) {
    // An odd number of eighths: the third decimal is a 5 and nothing follows.
    const sign = x < 0 ? '-' : '';
    const below = Math.floor(Math.abs(x) * 100); // exact for these values
    const cents = below % 2 === 0 ? below : below + 1;
    const whole = Math.floor(cents / 100);
    const rest = String(cents % 100).padStart(2, '0');
    return `${sign}${whole}.${rest}`;
  }
  return x.toFixed(2);
}

// A stored check time: YYYY-MM-DD, optionally one separator and HH[:MM[:SS[.fff|.ffffff]]],
// optionally an offset ±HH:MM[:SS[.ffffff]] after the time. Returns a Date, or null when the text
// has another form. Without an offset the time is taken as local time.
const CHECK_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[\s\S](\d{2})(?::(\d{2})(?::(\d{2})(?:\.(\d{3}|\d{6}))?)?)?(?:([+-])(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{6}))?)?)?)?$/u;

export function parseCheckTime(text) {
  if (typeof text !== 'string') return null;
  const m = CHECK_TIME.exec(text);
  if (!m) return null;
  const [year, month, day, hour = 0, minute = 0, second = 0] = m.slice(1, 7).map((v) => (v === undefined ? undefined : Number(v)));
  const millis = m[7] ? Math.floor(Number(m[7].padEnd(6, '0')) / 1000) : 0;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  let date;
  if (m[8]) {
    const offset = (Number(m[9]) * 3600 + Number(m[10]) * 60 + Number(m[11] || 0)) * 1000;
    if (Number(m[9]) > 23 || Number(m[10]) > 59) return null;
    const utc = utcTime(year, month, day, hour, minute, second, millis).getTime();
    date = new Date(m[8] === '+' ? utc - offset : utc + offset);
  } else {
    date = new Date(0);
    date.setFullYear(year, month - 1, day);
    date.setHours(hour, minute, second, millis);
  }
  // The Date setters roll 31 February over into March; a stored time never has such a date.
  const probe = utcTime(year, month, day, 0, 0, 0, 0);
  if (probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null;
  return Number.isNaN(date.getTime()) ? null : date;
}

// Date.UTC and the Date constructor read the years 0–99 as 1900–1999; the setters take every year
// as it is.
function utcTime(year, month, day, hour, minute, second, millis) {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, millis);
  return date;
}

const MONTHS = ['janeiro', 'fevereiro', 'março', 'abril', 'maio', 'junho', 'julho', 'agosto', 'setembro', 'outubro', 'novembro', 'dezembro'];
const two = (n) => String(n).padStart(2, '0');

// The check time in the user's local time, as pt-BR writes a long date with a short time:
// "5 de março de 2024 às 11:07"; a text that cannot be read is shown as it came. The year has at
// least four digits, counted as the check time counts them (0999, 0000). Written out by hand, not
// with Intl.DateTimeFormat, whose first use costs the page's first paint more than a dozen ms.
export function formatCheckTime(text) {
  const date = parseCheckTime(text);
  if (!date) return asText(text);
  const year = String(date.getFullYear()).padStart(4, '0');
  return `${date.getDate()} de ${MONTHS[date.getMonth()]} de ${year} às ${two(date.getHours())}:${two(date.getMinutes())}`;
}

// Row members are meant to be texts; anything else is shown in its JSON form.
export function asText(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

// Search ignores letter case and accents: "colecao" finds "Coleção".
export function fold(text) {
  return asText(text).normalize('NFD').replace(/[\u0300-\u036f]/gu, '').toLowerCase();
}

export function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}
