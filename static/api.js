// Calls to the Plumora service. Every reply is JSON; a failure carries the
// service's `error` (for the user), `technical` (the underlying message) and
// `code` (what kind of failure, for the page to act on).

export class ApiError extends Error {
  constructor(message, { status = 0, code = '', technical = '', body = null, offline = false } = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.technical = technical;
    this.body = body;
    this.offline = offline;
  }
}

export const OFFLINE_MESSAGE =
  'O serviço do Plumora não respondeu. Verifique se o programa continua aberto; a página tenta de novo sozinha.';

// `accept` lists statuses whose reply is handed back instead of raised, for
// endpoints that answer ok false as a normal outcome.
export async function api(path, { body, accept = [] } = {}) {
  const init = body === undefined
    ? { method: 'GET' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  let response;
  try {
    response = await fetch(path, { ...init, cache: 'no-store' });
  } catch (failure) {
    throw new ApiError(OFFLINE_MESSAGE, { offline: true, technical: String(failure?.message ?? failure) });
  }
  let data = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  if (accept.includes(response.status) && data) return data;
  if (!response.ok || data === null || data.ok === false) {
    const message = data?.error || `Resposta inesperada do serviço (HTTP ${response.status}).`;
    throw new ApiError(message, {
      status: response.status, code: data?.code ?? '', technical: data?.technical ?? '', body: data,
    });
  }
  return data;
}

export const post = (path, body = {}, options = {}) => api(path, { ...options, body });
