// Bridge answers shaped as the program gives them, built from the catalogue and store settings
// that ship in resources/, so the prices and names under test are the real ones.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { resourcesDir } from './server.mjs';

export const catalog = JSON.parse(readFileSync(path.join(resourcesDir, 'catalogo.json'), 'utf8'));
export const prices = JSON.parse(readFileSync(path.join(resourcesDir, 'lojas.json'), 'utf8'));

export const INSTALL = 'C:\\Program Files\\EA Games\\The Sims 4';
export const STEAM = 'D:\\SteamLibrary\\steamapps\\common\\The Sims 4';
export const CHECKED_AT = '2024-03-05T14:07:09.120500+00:00'; // 11:07 in São Paulo

// The start-up payload's packs: every record with its artwork reference (none ships).
export function packs(artFor = () => '') {
  return catalog.packs.map((p) => ({ ...p, art: artFor(p.code) }));
}

const folder = (code) => `${INSTALL}\\${code}`;
const build = (code) => `${folder(code)}\\ClientFullBuild0.package`;

// A status per pack that covers all seven texts.
export function statusOf(pack) {
  if (pack.detection === 'manual') {
    return { status: 'Verificação manual', evidence: pack.note || 'Consulte este conteúdo na EA app.' };
  }
  const special = {
    EP05: { status: 'Pasta sem confirmação', evidence: folder('EP05') },
    GP04: { status: 'Sem acesso', evidence: folder('GP04') },
    SP20: { status: 'Não encontrado', evidence: '' },
  };
  if (special[pack.code]) return special[pack.code];
  const installed = /^(EP0[1-4]|EP1[0-2]|GP0[1-3]|SP0[1-9]|SP1[0-5]|FP01)$/u.test(pack.code);
  return installed ? { status: 'Arquivos encontrados', evidence: build(pack.code) } : { status: 'Não encontrado', evidence: '' };
}

export const OUTSIDE_CODES = ['EP99', 'SP98'];

// A fresh check: catalogued rows then the folders the catalogue lacks; `art` only where non-empty.
export function scanRows() {
  const rows = catalog.packs.map((p) => ({ ...p, ...statusOf(p) }));
  for (const code of OUTSIDE_CODES) {
    rows.push({
      code,
      name: 'Pacote ainda não catalogado',
      category: 'Outros',
      status: 'Fora do catálogo',
      evidence: folder(code),
    });
  }
  return rows;
}

export function scanResult({ saved = true, path: installPath = INSTALL, checkedAt = '2025-01-10T18:30:00.250000+00:00' } = {}) {
  return { rows: scanRows(), path: installPath, checked_at: checkedAt, saved };
}

// A restored record: one row per catalogue pack, each with `art`. SP82 joined the catalogue after
// the check; SP81 was an uncatalogued folder then and comes back with its old status.
export function restoredScan() {
  const rows = catalog.packs.map((p) => {
    let row;
    if (p.code === 'SP82') row = { ...p, status: 'Ainda não verificado', evidence: '' };
    else if (p.code === 'SP81') row = { ...p, status: 'Fora do catálogo', evidence: folder('SP81') };
    else row = { ...p, ...statusOf(p) };
    return { ...row, art: '' };
  });
  return { rows, path: INSTALL, checked_at: CHECKED_AT };
}

export function initPayload({ lastScan = null, muted = false, packList = packs() } = {}) {
  return { packs: packList, prices, preferences: { audio_muted: muted }, last_scan: lastScan };
}

export function updateOffer(over = {}) {
  return {
    current: '1.0.0',
    available: true,
    latest: '1.2.0',
    notes: ['Novos kits de 2025 no catálogo.', 'Exportação mais rápida para planilhas.'],
    interval_seconds: 900,
    ...over,
  };
}

export const NO_UPDATE = { current: '1.0.0', available: false, latest: '1.0.0', notes: [], interval_seconds: 900 };

// Handlers every page needs at start; tests override what they exercise.
export function baseHandlers(over = {}) {
  return {
    initialize: initPayload(),
    check_updates: NO_UPDATE,
    update_progress: { phase: 'idle', percent: 0 },
    ...over,
  };
}
