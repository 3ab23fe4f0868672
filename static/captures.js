// The captured media list: follows the collection through /api/bridge/state
// and the rows added since the revision it saw, keeps the selection across
// refetches, searches, and runs delete, clear and download. Only the rows on
// screen are in the document, so that tens of thousands stay fluid.
import { api, post } from './api.js';
import { noteOutputRoot, outputDir } from './folder.js';
import { folderButtons, retryButton, runTask, splitCancelled } from './tasks.js';
import {
  $, errorList, formatBytes, formatCount, h, kindName, message, platformName, preview, show, showFailure, webLink,
  withBusy,
} from './ui.js';

let rows = [];
let shown = []; // the rows the search keeps, in list order
let listRevision = null; // the revision the rows are known at
let loaded = false; // false until the first list has arrived
const selected = new Set();
const slidesOfPost = new Map(); // platform:post_id → rows of that post
const searchTexts = new WeakMap(); // row → its searchable text
const rendered = new Map(); // key → { signature, element }
const rowStatus = new Map(); // key → { text, tone }
const listeners = [];
const selectionListeners = [];

export const allRows = () => rows;
export const selectedRows = () => rows.filter((row) => selected.has(row.key));
export const onRowsChanged = (listener) => listeners.push(listener);
export const onSelectionChanged = (listener) => selectionListeners.push(listener);

// Fetches can overlap (the poll and an action's own refetch); only the one
// started last is shown, so that an older reply never hides a newer change.
let lastFetch = 0;

function setRows(list) {
  rows = list;
  loaded = true;
  const present = new Set(rows.map((row) => row.key));
  for (const key of [...selected]) if (!present.has(key)) selected.delete(key);
  slidesOfPost.clear();
  for (const row of rows) slidesOfPost.set(postOf(row), (slidesOfPost.get(postOf(row)) ?? 0) + 1);
  applySearch();
  fillSelectors();
  render();
  for (const listener of listeners) listener(rows);
}

// The whole list, with the revision it holds at least (`revision`, read
// before, or asked for here): rows added while it travels come again in the
// next changes and are merged by key.
export async function refreshItems(revision) {
  lastFetch += 1;
  const ticket = lastFetch;
  const seenRevision = revision ?? (await api('/api/bridge/state')).revision;
  const list = await api('/api/items');
  if (ticket !== lastFetch) return;
  listRevision = seenRevision;
  setRows(Array.isArray(list) ? list : []);
}

// Follows the collection after a change of revision: only the rows added
// since, unless the service asks for the whole list (a restart, a removal).
export async function followItems() {
  if (listRevision === null) return refreshItems();
  lastFetch += 1;
  const ticket = lastFetch;
  const reply = await post('/api/items/changes', { since: listRevision });
  if (ticket !== lastFetch) return undefined;
  if (reply.full) return refreshItems();
  listRevision = reply.revision;
  if (reply.items.length === 0) return undefined;
  const added = new Set(reply.items.map((row) => row.key));
  return setRows([...reply.items, ...rows.filter((row) => !added.has(row.key))]);
}

// Marks rows during long work on them; null clears the mark.
export function setRowStatus(keys, status) {
  for (const key of keys) {
    if (status) rowStatus.set(key, status);
    else rowStatus.delete(key);
  }
  render();
}

// A video's own address is no image; such rows show the platform badge.
function previewUrl(row) {
  const url = row.thumbnail || row.media_url || '';
  return /\.(mp4|m3u8|webm|mov)(\?|$)/i.test(url) ? '' : url;
}

function sizeText(row) {
  const width = Number(row.width) || 0;
  const height = Number(row.height) || 0;
  return width > 0 && height > 0 ? `${width} × ${height}` : '—';
}

const postOf = (row) => `${row.platform}:${row.post_id}`;

// "slide N" tells apart the rows of a post with several media.
function slideText(row, slidesOfPost) {
  const slide = Number(row.slide_index) || 1;
  return slidesOfPost > 1 || slide > 1 ? `slide ${slide}` : '';
}

function rowElement(row, slide) {
  const title = row.title || 'Publicação';
  const checkbox = h('input', {
    type: 'checkbox', class: 'row-check', 'aria-label': `Selecionar “${title}”`,
    onchange: (event) => {
      if (event.currentTarget.checked) selected.add(row.key);
      else selected.delete(row.key);
      updateSelectionInfo();
    },
  });
  // The link covers its text only: the rest of the line selects the row.
  const link = webLink(row.post_url, title);
  const author = row.author ? `@${row.author.replace(/^@/, '')}` : 'Autor não informado';
  const element = h('tr', { 'data-key': row.key },
    h('td', { class: 'cell-check' }, checkbox),
    h('td', { class: 'cell-thumb' }, preview(previewUrl(row), row.platform)),
    h('td', { class: 'cell-media' },
      h('span', { class: 'row-title' }, link),
      h('span', { class: 'row-author' }, slide ? `${author} · ${slide}` : author),
      // Not a live region: a batch is announced once, by its summary.
      h('span', { class: 'row-status' })),
    h('td', {}, h('span', { class: `badge badge-${row.platform}` }, platformName(row.platform))),
    h('td', {}, h('span', { class: `kind kind-${row.media_type}` }, kindName(row.media_type))),
    h('td', { class: 'cell-quality' }, row.quality || 'Melhor disponível'),
    h('td', { class: 'cell-size' }, sizeText(row)));
  // A click on the row outside its controls toggles it, as in file managers.
  element.addEventListener('click', (event) => {
    if (event.target.closest('a, input, button')) return;
    checkbox.checked = !checkbox.checked;
    checkbox.dispatchEvent(new Event('change'));
  });
  return element;
}

// Title, author and post id, lower-case and without accents.
function searchText(row) {
  let text = searchTexts.get(row);
  if (text === undefined) {
    text = fold(`${row.title ?? ''}\n${row.author ?? ''}\n${row.post_id ?? ''}`);
    searchTexts.set(row, text);
  }
  return text;
}

const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

function applySearch() {
  const words = fold($('#search-items').value).split(/\s+/).filter(Boolean);
  shown = words.length === 0 ? rows : rows.filter((row) => words.every((word) => searchText(row).includes(word)));
}

const OVERSCAN = 8; // rows drawn beyond each edge of the view
let rowHeight = 73; // measured from a drawn row

// Draws the rows in view, with spacers standing in for the rest. The view is
// the part of the list's area inside the window, whichever of them scrolls.
function render() {
  const area = $('.list-wrap').getBoundingClientRect();
  const viewTop = Math.max(area.top, 0);
  const viewBottom = Math.min(area.bottom, window.innerHeight);
  const rowsTop = $('#items-table').getBoundingClientRect().top + $('#items-table thead').offsetHeight;
  const first = Math.max(0, Math.floor((viewTop - rowsTop) / rowHeight) - OVERSCAN);
  const count = Math.ceil(Math.max(viewBottom - viewTop, 0) / rowHeight) + 2 * OVERSCAN;
  const last = Math.min(shown.length, first + count);
  const body = $('#items-body');
  const keep = new Set();
  const ordered = shown.slice(first, last).map((row, index) => {
    const slide = slideText(row, slidesOfPost.get(postOf(row)));
    const signature = JSON.stringify(row) + slide;
    let entry = rendered.get(row.key);
    if (!entry || entry.signature !== signature) {
      entry = { signature, element: rowElement(row, slide) };
      rendered.set(row.key, entry);
    }
    keep.add(row.key);
    const element = entry.element;
    element.querySelector('.row-check').checked = selected.has(row.key);
    element.classList.toggle('is-selected', selected.has(row.key));
    const status = rowStatus.get(row.key);
    const statusCell = element.querySelector('.row-status');
    statusCell.textContent = status?.text ?? '';
    statusCell.className = `row-status${status ? ` tone-${status.tone}` : ''}`;
    element.classList.toggle('is-busy', status?.tone === 'busy');
    element.setAttribute('aria-rowindex', String(first + index + 2));
    return element;
  });
  for (const key of [...rendered.keys()]) if (!keep.has(key)) rendered.delete(key);
  body.replaceChildren(...ordered);
  spacer('#items-before', first * rowHeight);
  spacer('#items-after', (shown.length - last) * rowHeight);
  $('#items-table').setAttribute('aria-rowcount', String(shown.length + 1));
  const drawn = ordered[0]?.offsetHeight;
  if (drawn && Math.abs(drawn - rowHeight) > 0.5) {
    rowHeight = drawn;
    requestAnimationFrame(render);
  }
  $('#search-empty').hidden = !loaded || rows.length === 0 || shown.length > 0;
  if (loaded) {
    $('#items-loading').hidden = true;
    $('.list-wrap').removeAttribute('aria-busy');
    $('#items-empty').hidden = rows.length > 0;
    $('#items-table').hidden = rows.length === 0;
    $('#tab-count').textContent = String(rows.length);
  }
  updateSelectionInfo();
}

function spacer(selector, height) {
  const part = $(selector);
  part.hidden = height === 0;
  part.firstElementChild.style.height = `${height}px`;
}

function fillSelectors() {
  const fill = (select, placeholder, values, nameOf) => {
    const counts = new Map();
    for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
    select.replaceChildren(h('option', { value: '' }, placeholder),
      ...[...counts].map(([value, count]) => h('option', { value }, `${nameOf(value)} (${count})`)));
    select.disabled = counts.size === 0;
  };
  fill($('#select-platform'), 'Por plataforma…', rows.map((row) => row.platform || 'instagram'), platformName);
  fill($('#select-kind'), 'Por tipo…', rows.map((row) => row.media_type || 'image'), kindName);
}

function updateSelectionInfo() {
  const count = selected.size;
  $('#selection-info').textContent = loaded
    ? `${count} de ${formatCount(rows.length, 'mídia', 'mídias')} selecionada${count === 1 ? '' : 's'}` : '';
  // The header box stands for the rows the search shows.
  const shownSelected = shown === rows ? count : shown.filter((row) => selected.has(row.key)).length;
  const all = $('#check-all');
  all.checked = shown.length > 0 && shownSelected === shown.length;
  all.indeterminate = shownSelected > 0 && shownSelected < shown.length;
  for (const id of ['#download-selected', '#delete-selected']) $(id).disabled = count === 0 || $(id).classList.contains('is-busy');
  $('#clear-all').disabled = rows.length === 0;
  for (const element of $('#items-body').children) {
    element.classList.toggle('is-selected', selected.has(element.dataset.key));
  }
  for (const listener of selectionListeners) listener();
}

// Selects the shown rows that pass `test`, and only those.
function selectWhere(test) {
  selected.clear();
  for (const row of shown) if (test(row)) selected.add(row.key);
  render();
}

// A selector shows the choice that made the selection, so every other one
// goes back to its placeholder; `chooser` is the selector used, if any.
function selectBy(chooser, test) {
  for (const select of [$('#select-platform'), $('#select-kind')]) if (select !== chooser) select.value = '';
  selectWhere(test);
}

// Error entries name the post and slide only; the listed row gives the title.
function failedItemName(entry) {
  const slide = Number(entry.slide) || 1;
  const row = rows.find((candidate) => String(candidate.post_id) === String(entry.post_id)
    && (Number(candidate.slide_index) || 1) === slide);
  const post = entry.post_id ?? 'sem identificação';
  return `${row?.title ? `${row.title} (${post})` : post} · slide ${slide}`;
}

// The keys, among those sent, of the items an error entry names.
function keysOf(entries, keys) {
  const sent = new Set(keys);
  return entries.flatMap((entry) => rows.filter((row) => sent.has(row.key)
    && String(row.post_id) === String(entry.post_id)
    && (Number(row.slide_index) || 1) === (Number(entry.slide) || 1)).map((row) => row.key));
}

// Items the user stopped are said apart from the failed ones; both can be
// asked for again, exactly those, as one new task.
function downloadSummary(reply, keys) {
  const [errors, cancelled] = splitCancelled(reply.errors);
  const tone = errors.length ? (reply.success ? 'warn' : 'error') : cancelled.length ? 'info' : 'ok';
  const title = [
    formatCount(reply.success, 'arquivo baixado', 'arquivos baixados'),
    formatCount(reply.skipped, 'já existia', 'já existiam'),
    formatCount(errors.length, 'erro', 'erros'),
    cancelled.length ? formatCount(cancelled.length, 'cancelado', 'cancelados') : null,
  ].filter(Boolean).join(' · ');
  const files = reply.files ?? [];
  const children = [
    h('p', { class: 'message-text' }, 'Pasta: ', h('code', {}, reply.output ?? '')),
    errorList(errors, failedItemName),
    files.length ? h('details', { class: 'files' },
      h('summary', {}, `Arquivos gravados (${files.length})`),
      h('ul', {}, files.map((file) => h('li', {}, h('code', {}, file.path), ` — ${formatBytes(file.size)}`)))) : null,
    // Files found already there are in their folders too.
    folderButtons([...files.map((file) => file.path), ...(reply.existing ?? [])], reply.output ?? ''),
  ];
  const box = message(tone, title, { children });
  const again = keysOf([...errors, ...cancelled], keys);
  if (again.length) box.append(h('div', { class: 'open-buttons' }, retryButton(() => downloadKeys(again), box)));
  return box;
}

// The rows of a batch say which one is under way and which wait; the batch
// takes them in the order sent.
function markBatch(keys, item) {
  setRowStatus(keys.slice(0, item - 1), null);
  setRowStatus(keys.slice(item - 1, item), { text: 'Baixando…', tone: 'busy' });
  setRowStatus(keys.slice(item), { text: 'Na fila de download…', tone: 'busy' });
}

async function downloadSelected(button) {
  await downloadKeys(selectedRows().map((row) => row.key), button);
}

async function downloadKeys(keys, button = $('#download-selected')) {
  const messages = $('#captures-messages');
  setRowStatus(keys, { text: 'Na fila de download…', tone: 'busy' });
  let item = 0;
  const reply = await withBusy(button, 'Baixando', messages, () => runTask(messages,
    `Download de ${formatCount(keys.length, 'mídia', 'mídias')}`, '/api/download',
    { keys, output_dir: outputDir(), overwrite: $('#overwrite').checked }, {
      download: true,
      result: (reply) => downloadSummary(reply, keys),
      onUpdate: (task) => {
        if (task.item && task.item !== item) markBatch(keys, (item = task.item));
      },
    }));
  setRowStatus(keys, null);
  if (reply) noteOutputRoot(reply.output);
}

async function deleteSelected(button, keys) {
  const messages = $('#captures-messages');
  const reply = await withBusy(button, 'Excluindo', messages, () => post('/api/delete', { keys }));
  if (!reply) return;
  for (const key of keys) selected.delete(key);
  show(messages, message('ok', `${formatCount(reply.removed, 'mídia removida', 'mídias removidas')} da lista.`,
    { text: 'Os arquivos já baixados continuam na pasta de destino.' }));
  await refreshItems().catch((failure) => showFailure(messages, failure));
}

const confirmed = new Map(); // dialog → what its "confirm" answer runs

function askFirst(dialog, onConfirm) {
  dialog.returnValue = '';
  confirmed.set(dialog, onConfirm);
  dialog.showModal();
}

async function clearAll() {
  const messages = $('#captures-messages');
  try {
    await post('/api/clear');
    selected.clear();
    show(messages, message('ok', 'A lista de mídias capturadas foi esvaziada.'));
    await refreshItems();
  } catch (failure) {
    showFailure(messages, failure);
  }
}

let drawing = false;

function renderSoon() {
  if (drawing) return;
  drawing = true;
  requestAnimationFrame(() => {
    drawing = false;
    render();
  });
}

export function initCaptures() {
  $('.list-wrap').addEventListener('scroll', renderSoon, { passive: true });
  window.addEventListener('scroll', renderSoon, { passive: true });
  window.addEventListener('resize', renderSoon);
  $('#search-items').addEventListener('input', () => {
    applySearch();
    $('.list-wrap').scrollTop = 0;
    render();
  });
  $('#select-all').addEventListener('click', () => selectBy(null, () => true));
  $('#select-none').addEventListener('click', () => selectBy(null, () => false));
  $('#check-all').addEventListener('change', (event) => selectBy(null, () => event.currentTarget.checked));
  $('#select-platform').addEventListener('change', (event) => {
    const value = event.currentTarget.value;
    if (value) selectBy(event.currentTarget, (row) => (row.platform || 'instagram') === value);
  });
  $('#select-kind').addEventListener('change', (event) => {
    const value = event.currentTarget.value;
    if (value) selectBy(event.currentTarget, (row) => (row.media_type || 'image') === value);
  });
  $('#download-selected').addEventListener('click', (event) => downloadSelected(event.currentTarget));
  // The keys are taken when asked: a refetch meanwhile cannot widen the deletion.
  $('#delete-selected').addEventListener('click', (event) => {
    const button = event.currentTarget;
    const keys = selectedRows().map((row) => row.key);
    $('#confirm-delete-title').textContent = `Excluir ${formatCount(keys.length, 'mídia', 'mídias')} da lista?`;
    askFirst($('#confirm-delete'), () => deleteSelected(button, keys));
  });
  $('#clear-all').addEventListener('click', () => askFirst($('#confirm-clear'), clearAll));
  for (const dialog of document.querySelectorAll('dialog.confirm')) {
    dialog.addEventListener('close', () => {
      // Open again: this closing is an earlier question's, told late.
      if (dialog.open) return;
      const action = confirmed.get(dialog);
      confirmed.delete(dialog);
      if (dialog.returnValue === 'confirm') action?.();
    });
  }
  // First run: the two ways to fill the list.
  $('#empty-extension').addEventListener('click', () => $('#tab-extensao').click());
  $('#empty-link').addEventListener('click', () => {
    $('#tab-link').click();
    $('#link-url').focus();
  });
  render();
}
