// The one door to the program. The host defines window.tolvane.call(method, ...params) before
// this page's scripts run; every other module goes through call() so that a missing host (the
// page opened in a plain browser) or an odd rejection never crashes the page: callers always get
// a Promise that either resolves with the operation's JSON result or rejects with an Error whose
// message is a text for the user.

const NO_HOST =
  'A ligação com o programa não está disponível. Abra esta página pelo programa Tolvane.';
const NO_TEXT = 'O programa não conseguiu concluir a operação.';

function asError(reason) {
  if (reason instanceof Error) {
    return reason.message ? reason : new Error(NO_TEXT);
  }
  const text = typeof reason === 'string' ? reason : reason && typeof reason.message === 'string' ? reason.message : '';
  return new Error(text || NO_TEXT);
}

export function call(method, ...params) {
  const host = window.tolvane;
  if (!host || typeof host.call !== 'function') {
    return Promise.reject(new Error(NO_HOST));
  }
  try {
    return Promise.resolve(host.call(method, ...params)).catch((reason) => {
      throw asError(reason);
    });
  } catch (reason) {
    // A host whose call throws synchronously is treated like one that rejected.
    return Promise.reject(asError(reason));
  }
}

// Results are JSON objects except close_store's bare true; anything else is a broken answer,
// reported like a failed call rather than read member by member.
export async function callForObject(method, ...params) {
  return objectOf(call(method, ...params));
}

async function objectOf(answer) {
  const result = await answer;
  if (result === null || typeof result !== 'object' || Array.isArray(result)) {
    throw new Error('O programa deu uma resposta inesperada.');
  }
  return result;
}

// The start-up payload: the answer to the initialize call that js/platform.js made from the head,
// the first time; a fresh call after that (the start failure's retry).
export function startupPayload() {
  const early = window.__tolvaneStartup;
  if (!early) return callForObject('initialize');
  window.__tolvaneStartup = undefined;
  return objectOf(early.catch((reason) => {
    throw asError(reason);
  }));
}
