// Receives captured rows from the content scripts, posts them to the service
// and keeps per-tab counters for the popup and the badge.
// Chromium runs this as a service worker (importScripts); Firefox loads
// service.js before it as a background script.
if (typeof importScripts === 'function' && typeof callService !== 'function') importScripts('service.js');

const ext = globalThis.browser ?? globalThis.chrome;
// The worker can be stopped at any time; session storage keeps the counters.
const counters = ext.storage?.session ?? null;
const memory = new Map();

async function tabStats(tabId) {
  const name = `tab:${tabId}`;
  if (!counters) return memory.get(name) ?? { sent: 0, added: 0 };
  const stored = await counters.get(name);
  return stored[name] ?? { sent: 0, added: 0 };
}

async function saveTabStats(tabId, stats) {
  const name = `tab:${tabId}`;
  if (counters) await counters.set({ [name]: stats });
  else memory.set(name, stats);
}

async function addRows(rows, fresh, tabId) {
  const reply = await callService('/api/add', { items: rows });
  if (tabId !== undefined && tabId >= 0) {
    const stats = await tabStats(tabId);
    stats.sent += Number.isInteger(fresh) ? fresh : rows.length;
    stats.added += reply.added ?? 0;
    await saveTabStats(tabId, stats);
    ext.action.setBadgeBackgroundColor({ color: '#20C975', tabId }).catch(() => {});
    ext.action.setBadgeText({ text: stats.sent ? String(Math.min(stats.sent, 999)) : '', tabId }).catch(() => {});
  }
  return { ok: true, added: reply.added ?? 0, total: reply.total ?? 0 };
}

ext.runtime.onMessage.addListener((message, sender, sendResponse) => {
  let work = null;
  if (message?.type === 'plumora:add' && Array.isArray(message.rows)) {
    work = addRows(message.rows, message.fresh, sender.tab?.id);
  } else if (message?.type === 'plumora:tab-stats') {
    work = tabStats(message.tabId).then((stats) => ({ ok: true, ...stats }));
  }
  if (!work) return false;
  work.then(sendResponse, (failure) => sendResponse({ ok: false, error: String(failure?.message ?? failure) }));
  return true;
});

ext.tabs.onRemoved.addListener((tabId) => {
  if (counters) counters.remove(`tab:${tabId}`);
  else memory.delete(`tab:${tabId}`);
});
