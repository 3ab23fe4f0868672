// The "Histórico" panel: every finished download, newest first, a page at a
// time, with a search, the file's buttons while it is there and "Tentar de
// novo" for what failed or was stopped.
import { api, post } from './api.js';
import { fileButtons, retryButton, runTask } from './tasks.js';
import { $, formatBytes, formatCount, h, message, platformName, show, showFailure } from './ui.js';

const PAGE = 100;
const SEARCH_DELAY_MS = 250;

const OUTCOMES = {
  done: ['Concluído', 'ok'],
  exists: ['Já existia', 'info'],
  failed: ['Falhou', 'error'],
  cancelled: ['Cancelado', 'info'],
};

let shownCount = 0;
let asked = 0; // the newest request; older replies are dropped

const dates = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

function dateText(time) {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? '' : dates.format(date);
}

const fileName = (file) => (file ? file.split(/[\\/]/).pop() : '');

function retry(entry) {
  const { path, body } = entry.retry ?? {};
  if (!path) return null;
  const messages = $('#history-messages');
  return retryButton(async () => {
    const title = entry.title || fileName(entry.path) || entry.source;
    try {
      await runTask(messages, title, path, body, { download: true });
      show(messages, message('ok', 'Nova tentativa concluída.', { text: title }));
    } catch (failure) {
      showFailure(messages, failure);
    }
    await refresh();
  });
}

function entryRow(entry) {
  const [outcome, tone] = OUTCOMES[entry.outcome] ?? [entry.outcome, 'info'];
  const saved = entry.path && (entry.outcome === 'done' || entry.outcome === 'exists');
  const again = entry.outcome === 'failed' || entry.outcome === 'cancelled';
  return h('li', { class: 'history-entry', 'data-outcome': entry.outcome },
    h('div', { class: 'history-main' },
      h('strong', { class: 'history-title' }, fileName(entry.path) || entry.title || entry.source || 'Mídia'),
      h('span', { class: 'muted' }, [platformName(entry.site), entry.size ? formatBytes(entry.size) : null,
        dateText(entry.time)].filter(Boolean).join(' · ')),
      h('span', { class: `history-outcome tone-${tone}` }, outcome),
      entry.outcome === 'failed' && entry.reason ? h('p', { class: 'history-reason' }, entry.reason) : null),
    saved ? fileButtons(entry.path) : null,
    again ? h('div', { class: 'open-buttons' }, retry(entry)) : null);
}

// The first page again (a new search, a finished download), or the next one.
async function load(more) {
  asked += 1;
  const ticket = asked;
  const query = $('#history-search').value.trim();
  const offset = more ? shownCount : 0;
  let reply;
  try {
    reply = await api(`/api/history?offset=${offset}&limit=${PAGE}&q=${encodeURIComponent(query)}`);
  } catch (failure) {
    showFailure($('#history-messages'), failure);
    return;
  }
  if (ticket !== asked) return;
  const list = $('#history-list');
  const rows = (reply.entries ?? []).map(entryRow);
  if (more) list.append(...rows);
  else list.replaceChildren(...rows);
  shownCount = offset + rows.length;
  const total = reply.total ?? 0;
  $('#history-empty').hidden = total > 0;
  $('#history-empty').textContent = query ? 'Nada no histórico corresponde à busca.' : 'Nenhum download ainda.';
  $('#history-more').hidden = shownCount >= total;
  $('#history-count').textContent = formatCount(total, 'download', 'downloads');
}

export const refresh = () => load(false);

export function initHistory() {
  let timer = null;
  $('#history-search').addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, SEARCH_DELAY_MS);
  });
  $('#history-more').addEventListener('click', () => load(true));
  $('#tab-historico').addEventListener('click', refresh);
  const dialog = $('#confirm-history-clear');
  $('#history-clear').addEventListener('click', () => dialog.showModal());
  dialog.addEventListener('close', async () => {
    if (dialog.returnValue !== 'confirm') return;
    try {
      await post('/api/history/clear');
    } catch (failure) {
      showFailure($('#history-messages'), failure);
    }
    await refresh();
  });
  if (!$('#painel-historico').hidden) refresh();
}
