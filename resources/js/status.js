// The seven status texts, in the order the page lists them, each with its own colour key and
// icon so that a status reads the same with or without colour. Beside each fixed text, what it
// means and what the player can do, in the words a support person would use on the phone.
export const STATUSES = [
  {
    text: 'Arquivos encontrados',
    key: 'found',
    short: 'Instalado',
    meaning: 'A pasta do pacote tem os arquivos de jogo: o pacote está instalado nesta instalação.',
    action: '',
  },
  {
    text: 'Pasta sem confirmação',
    key: 'unconfirmed',
    short: 'Sem confirmação',
    meaning: 'A pasta do pacote existe, mas sem os arquivos de jogo: o download ou a atualização ficou pela metade.',
    action:
      'Repare o jogo na EA app (menu do jogo › Reparar) ou, na Steam, use Propriedades › Arquivos instalados › Verificar integridade dos arquivos. Depois, verifique de novo.',
  },
  {
    text: 'Sem acesso',
    key: 'noaccess',
    short: 'Sem acesso',
    meaning: 'A pasta do pacote existe, mas o Windows não deixou o Tolvane ler o que há dentro dela.',
    action:
      'Confira as permissões da pasta, veja se o antivírus bloqueou o Tolvane e abra o Tolvane com o mesmo usuário do Windows que joga. Depois, verifique de novo.',
  },
  {
    text: 'Não encontrado',
    key: 'notfound',
    short: 'Não encontrado',
    meaning: 'Esta instalação não tem a pasta do pacote: ele não está instalado aqui.',
    action: 'Se você já comprou, instale pela EA app ou pela Steam e verifique de novo. Se ainda não tem, a linha do pacote mostra os preços nas lojas.',
  },
  {
    text: 'Verificação manual',
    key: 'manual',
    short: 'Manual',
    meaning: 'Este conteúdo não tem pasta própria no jogo, por isso o Tolvane não consegue conferir.',
    action: 'Procure na biblioteca da EA app ou da Steam, na conta em que você joga. Se não tiver, use "Não tenho" na linha para ver os preços.',
  },
  {
    text: 'Fora do catálogo',
    key: 'outside',
    short: 'Fora do catálogo',
    meaning: 'A instalação tem esta pasta de pacote, mas o catálogo desta versão do Tolvane ainda não a conhece: pode ser um pacote lançado depois.',
    action: 'Procure atualizações do Tolvane: uma versão nova traz o catálogo em dia.',
  },
  {
    text: 'Ainda não verificado',
    key: 'unchecked',
    short: 'Não verificado',
    meaning: 'O pacote entrou no catálogo depois da última verificação, por isso ainda não foi conferido.',
    action: 'Faça uma nova verificação para saber se ele está instalado.',
  },
];

const BY_TEXT = new Map(STATUSES.map((s) => [s.text, s]));

export const FOUND = 'Arquivos encontrados';
export const NOT_FOUND = 'Não encontrado';
export const MANUAL = 'Verificação manual';
export const OUTSIDE = 'Fora do catálogo';

// The catalogue's category of the pack that is given away: it is never sold.
export const FREE_CATEGORY = 'Pacote Gratuito';
export const FREE_NOTE = 'Pacote gratuito: não se compra. Se faltar, baixe sem custo pela EA app ou pela Steam.';

export function statusInfo(text) {
  return BY_TEXT.get(text) || { text: String(text ?? ''), key: 'unknown', short: String(text ?? ''), meaning: '', action: '' };
}

// The explanation shown at a row. A pack of today's catalogue can carry "Fora do catálogo" from a
// restored check made when the catalogue did not know it yet: then only a new check tells more.
// What to do about a pack not found is the same for every one of them: the legend says it once,
// and the row says only what is its own.
export function rowHelp(status, { inCatalog = false } = {}) {
  if (status === OUTSIDE && inCatalog) {
    return {
      meaning: 'Quando esta verificação foi feita, o catálogo ainda não conhecia este pacote.',
      action: 'Faça uma nova verificação para ver a situação dele hoje.',
    };
  }
  const info = statusInfo(status);
  if (status === NOT_FOUND) return { meaning: '', action: '' };
  return { meaning: info.meaning, action: info.action };
}

// Whether the row may offer the pack for sale: only when nothing of it was found here (or the
// program cannot tell, for a manual pack), and never for the free pack.
export function offersPurchase(status, category) {
  if (category === FREE_CATEGORY) return false;
  return status === NOT_FOUND || status === MANUAL;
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
