// A pasted link that names a list (a playlist, a channel, a board, a feed):
// its entries with checkboxes, downloaded as one task into the list's own
// folder, with a result per entry and "Tentar de novo" for those that failed
// or were stopped.
import { folderButtons, retryButton, runTask } from './tasks.js';
import { $, errorList, formatCount, formatDuration, h, message, platformName, preview } from './ui.js';

let list = null; // the analysed list
const chosen = new Set(); // indexes of the checked entries

export const listShown = () => list !== null;

function updateCount() {
  const count = $('#list-count');
  if (!count) return;
  count.textContent = `${chosen.size} de ${list.entries.length} selecionados`;
  $('#link-download').disabled = chosen.size === 0;
  for (const box of document.querySelectorAll('#list-entries input[type=checkbox]')) {
    box.checked = chosen.has(Number(box.dataset.index));
  }
}

function chooseAll(all) {
  chosen.clear();
  if (all) list.entries.forEach((_, index) => chosen.add(index));
  updateCount();
}

function entryRow(entry, index) {
  const box = h('input', { type: 'checkbox', 'data-index': String(index), checked: chosen.has(index) });
  box.addEventListener('change', () => {
    if (box.checked) chosen.add(index);
    else chosen.delete(index);
    updateCount();
  });
  return h('li', { class: 'list-entry' },
    h('label', {},
      box,
      entry.thumbnail ? preview(entry.thumbnail, list.platform, 'list-thumb')
        : h('span', { class: 'list-thumb thumb-fallback', 'aria-hidden': 'true' }),
      h('span', { class: 'list-entry-title' }, entry.title || entry.link || `Item ${index + 1}`),
      entry.duration ? h('span', { class: 'muted' }, formatDuration(entry.duration)) : null));
}

// Shows `reply` (kind "list") with every entry chosen.
export function showList(reply) {
  list = reply;
  chosen.clear();
  list.entries.forEach((_, index) => chosen.add(index));
  $('#link-summary').replaceChildren(h('div', { class: 'list-card' },
    h('p', { class: 'eyebrow' }, `${platformName(list.platform)} · Lista`),
    h('h3', { class: 'media-card-title' }, list.title || 'Lista'),
    h('p', { class: 'muted' }, formatCount(list.entries.length, 'item', 'itens')),
    list.note ? h('p', { class: 'list-note', role: 'note' }, list.note) : null,
    h('div', { class: 'toolbar-group', role: 'group', 'aria-label': 'Seleção da lista' },
      h('button', { type: 'button', id: 'list-all', class: 'ghost', onclick: () => chooseAll(true) }, 'Selecionar todos'),
      h('button', { type: 'button', id: 'list-none', class: 'ghost', onclick: () => chooseAll(false) }, 'Nenhum'),
      h('span', { id: 'list-count', class: 'muted', 'aria-live': 'polite' })),
    h('ul', { id: 'list-entries', class: 'list-entries', 'aria-label': 'Itens da lista' },
      list.entries.map(entryRow))));
  updateCount();
}

export function dropList() {
  list = null;
  chosen.clear();
  $('#link-download').disabled = false;
}

const entryName = (entry) => entry.title || entry.link || entry.id;

function listSummary(reply, again) {
  const results = reply.results ?? [];
  const failed = results.filter((entry) => entry.outcome === 'failed');
  const stopped = results.filter((entry) => entry.outcome === 'cancelled');
  const tone = failed.length ? (reply.done || reply.exists ? 'warn' : 'error') : stopped.length ? 'info' : 'ok';
  const title = [
    formatCount(reply.done ?? 0, 'baixado', 'baixados'),
    reply.exists ? formatCount(reply.exists, 'já existia', 'já existiam') : null,
    failed.length ? formatCount(failed.length, 'erro', 'erros') : null,
    stopped.length ? formatCount(stopped.length, 'cancelado', 'cancelados') : null,
  ].filter(Boolean).join(' · ');
  const files = results.filter((entry) => entry.path).map((entry) => entry.path);
  const box = message(tone, title, {
    children: [
      h('p', { class: 'message-text' }, 'Pasta: ', h('code', {}, reply.folder ?? '')),
      errorList(failed, entryName),
      folderButtons(files, reply.folder ?? ''),
    ],
  });
  const retried = [...failed, ...stopped];
  if (retried.length) {
    box.append(h('div', { class: 'open-buttons' }, retryButton(() => again(retried), box)));
  }
  return box;
}

// Downloads `entries` of the shown list with `choices` (quality, audio_only,
// speed_mode, output_dir) as one task.
export async function downloadEntries(entries, choices, source = list) {
  const body = {
    ...choices,
    url: source.url,
    site: source.platform,
    title: source.title,
    entries: entries.map(({ id, title, link }) => ({ id, title, link })),
  };
  const again = (retried) => downloadEntries(retried, choices, source);
  await runTask($('#link-result'), `${source.title || 'Lista'} (${formatCount(entries.length, 'item', 'itens')})`,
    '/api/social/download-list', body, {
      download: true,
      result: (reply) => listSummary(reply, again),
      retry: () => again(entries),
    });
}

export const chosenEntries = () => list.entries.filter((_, index) => chosen.has(index));
