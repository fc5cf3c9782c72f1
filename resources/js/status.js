// The seven status texts, in the order the page lists them, each with its own colour key and
// icon so that a status reads the same with or without colour.
export const STATUSES = [
  { text: 'Arquivos encontrados', key: 'found', short: 'Instalado' },
  { text: 'Pasta sem confirmação', key: 'unconfirmed', short: 'Sem confirmação' },
  { text: 'Sem acesso', key: 'noaccess', short: 'Sem acesso' },
  { text: 'Não encontrado', key: 'notfound', short: 'Não encontrado' },
  { text: 'Verificação manual', key: 'manual', short: 'Manual' },
  { text: 'Fora do catálogo', key: 'outside', short: 'Fora do catálogo' },
  { text: 'Ainda não verificado', key: 'unchecked', short: 'Não verificado' },
];

const BY_TEXT = new Map(STATUSES.map((s) => [s.text, s]));

export const FOUND = 'Arquivos encontrados';
export const OUTSIDE = 'Fora do catálogo';

export function statusInfo(text) {
  return BY_TEXT.get(text) || { text: String(text ?? ''), key: 'unknown', short: String(text ?? '') };
}

// What an empty evidence means, in words a player understands.
export function emptyEvidenceHint(status) {
  switch (status) {
    case 'Não encontrado':
      return 'Nenhuma pasta deste pacote na instalação.';
    case 'Ainda não verificado':
      return 'Pacote novo no catálogo: faça uma nova verificação.';
    default:
      return 'Sem evidência registrada.';
  }
}
