// The one place that talks to the Plumora service; used by the background
// worker and the popup (content scripts go through the worker).
const PLUMORA_SERVICE = 'http://127.0.0.1:8765';

async function callService(path, body) {
  const init = body === undefined
    ? { method: 'GET' }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
  const response = await fetch(PLUMORA_SERVICE + path, { ...init, cache: 'no-store' });
  const data = await response.json();
  if (!response.ok || data?.ok === false) throw new Error(data?.error || `HTTP ${response.status}`);
  return data;
}
