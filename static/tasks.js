// Long requests as tasks: each runs with a task id of its own and has a card
// with its stage, a progress bar, size, speed, remaining time, "k de n" for
// batches and a cancel button, fed by polling /api/tasks while any card runs.
import { api, post } from './api.js';
import { durationText, elapsedText, formatBytes, h, message } from './ui.js';

const POLL_MS = 500;
// A download that took longer than this is announced when the window is not looked at.
const NOTIFY_AFTER_MS = 10000;
// The code of a request, or a batch's item, stopped by a cancel.
export const CANCELLED = 'cancelled';

const running = new Map(); // task id → card
let polling = false;

// Where the page shows each kind of long request, and which of them download.
const PLACES = {
  '/api/download': '#captures-messages',
  '/api/deep-analyze': '#captures-messages',
  '/api/classify-pinterest': '#captures-messages',
  '/api/social/analyze': '#link-messages',
  '/api/social/download': '#link-result',
  '/api/social/download-list': '#link-result',
  '/api/analyze-url': '#pin-messages',
  '/api/download-pinterest-video': '#pin-messages',
  '/api/pinterest/profile-context': '#context-messages',
  '/api/pinterest/analyze-captured-page': '#context-messages',
  '/api/extractor/update': '#extractor-messages',
};
const DOWNLOADS = new Set(['/api/download', '/api/social/download', '/api/social/download-list',
  '/api/download-pinterest-video']);

const newTaskId = () => `t${Date.now().toString(36)}${Math.random().toString(36).slice(2, 10)}`;

// A list's entries stopped by a cancel, apart from the ones that failed.
export function splitCancelled(errors = []) {
  return [errors.filter((entry) => entry.code !== CANCELLED), errors.filter((entry) => entry.code === CANCELLED)];
}

const isCancelled = (failure) => failure?.code === CANCELLED;

// Share of the whole job done, from 0 to 1; null when unknown. A batch counts
// its finished items and the share of the one under way.
function doneShare(task) {
  const part = task.bytes_total ? Math.min(task.bytes_done / task.bytes_total, 1) : null;
  if (task.items > 1) return (task.item - 1 + (part ?? 0)) / task.items;
  return part;
}

// The bytes of the item under way, "X de Y" when its size is known.
function itemBytes(task) {
  if (!(task?.bytes_done > 0)) return '';
  return task.bytes_total ? `${formatBytes(task.bytes_done)} de ${formatBytes(task.bytes_total)}` : formatBytes(task.bytes_done);
}

function singleFigures(task, share) {
  const figures = [];
  if (share !== null) figures.push(`${Math.floor(share * 100)}%`);
  if (itemBytes(task)) figures.push(itemBytes(task));
  if (task?.speed > 0) figures.push(`${formatBytes(task.speed)}/s`);
  if (Number.isFinite(task?.eta)) figures.push(`restam ${durationText(task.eta)}`);
  return figures;
}

// A batch counts its items; the bytes belong to the item under way only, and
// the remaining time comes from the pace of the batch so far, since one
// item's time says little about the others.
function batchFigures(task, share, startedAt) {
  const done = Math.max(0, (task.item ?? 1) - 1);
  const figures = [`${done} de ${task.items} itens concluídos`];
  if (itemBytes(task)) figures.push(`item atual: ${itemBytes(task)}`);
  if (task.speed > 0) figures.push(`${formatBytes(task.speed)}/s`);
  const elapsed = (Date.now() - startedAt) / 1000;
  if (share > 0 && share < 1 && elapsed >= 1) figures.push(`restam cerca de ${durationText(elapsed * (1 - share) / share)}`);
  return figures;
}

const capitalised = (text) => (text ? text[0].toUpperCase() + text.slice(1) : '');

class TaskCard {
  // `followed`: work this page did not ask for, which ends as the list says.
  constructor(id, title, { onUpdate, followed = false, startedAt = Date.now() } = {}) {
    this.id = id;
    this.title = title;
    this.onUpdate = onUpdate;
    this.followed = followed;
    this.startedAt = startedAt;
    const titleId = `${id}-titulo`;
    this.stage = h('span', { class: 'task-stage' }, 'Iniciando');
    this.label = h('span', { class: 'task-label' });
    this.count = h('span', { class: 'task-count' });
    this.fill = h('div', { class: 'task-fill' });
    this.bar = h('div', {
      class: 'task-bar is-unknown', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100',
      'aria-labelledby': titleId,
    }, this.fill);
    // The bar carries the same figures for assistive technology, so the
    // figures that change twice a second are not read out on their own.
    this.figures = h('p', { class: 'task-figures', 'aria-hidden': 'true' });
    this.cancel = h('button', {
      type: 'button', class: 'ghost danger task-cancel', 'aria-describedby': titleId, onclick: () => this.askCancel(),
    }, 'Cancelar');
    this.element = h('article', { class: 'task-card', 'data-task': id, 'aria-labelledby': titleId },
      h('div', { class: 'task-head' },
        h('strong', { class: 'task-title', id: titleId }, title),
        this.count,
        this.cancel),
      h('p', { class: 'task-status' }, this.stage, this.label),
      this.bar,
      this.figures);
    this.task = null;
    this.render();
  }

  update(task) {
    this.task = task;
    this.render();
    this.onUpdate?.(task);
  }

  render() {
    const task = this.task;
    if (task?.stage) this.stage.textContent = capitalised(task.stage);
    this.label.textContent = task?.label && task.label !== this.title ? task.label : '';
    this.count.textContent = task?.items > 1 ? `${task.item} de ${task.items}` : '';
    const share = task ? doneShare(task) : null;
    this.bar.classList.toggle('is-unknown', share === null);
    if (share === null) {
      this.bar.removeAttribute('aria-valuenow');
    } else {
      this.fill.style.width = `${share * 100}%`;
      this.bar.setAttribute('aria-valuenow', String(Math.floor(share * 100)));
    }
    const figures = task?.items > 1 ? batchFigures(task, share, this.startedAt) : singleFigures(task, share);
    if (figures.length === 0) figures.push(elapsedText(this.startedAt));
    this.figures.textContent = figures.join(' · ');
    this.bar.setAttribute('aria-valuetext', figures.join(', '));
  }

  // The button stays focusable while the cancel goes through, so that the
  // focus can move on to the result.
  async askCancel() {
    if (this.cancel.getAttribute('aria-disabled') === 'true') return;
    this.cancel.setAttribute('aria-disabled', 'true');
    this.cancel.textContent = 'Cancelando…';
    try {
      await post('/api/cancel', { task_id: this.id }, { accept: [404] });
    } catch {
      // The request's own reply tells how it ended.
    }
  }

  // The work ended: the card holds its result, which closes with it. A
  // keyboard user on the card's button lands on the result.
  finish(box) {
    const hadFocus = this.element.contains(document.activeElement);
    this.element.classList.add('is-ended');
    this.element.removeAttribute('aria-labelledby');
    box.querySelector('.message-close')?.addEventListener('click', () => this.element.remove());
    this.element.replaceChildren(box);
    placeBelowRunning(this.element);
    if (hadFocus) {
      box.tabIndex = -1;
      box.focus();
    }
  }
}

// Work still running stays on top of its place: an ended card goes below the
// running ones, above the results that ended before it.
function placeBelowRunning(element) {
  const running = element.parentElement?.querySelectorAll(':scope > .task-card:not(.is-ended)') ?? [];
  const last = running[running.length - 1];
  if (last && element.compareDocumentPosition(last) & Node.DOCUMENT_POSITION_FOLLOWING) last.after(element);
}

const cancelledMessage = (download, title) =>
  message('info', download ? 'Download cancelado.' : 'Análise cancelada.', { text: title });

// The end of work this page did not ask for: its reply went to whoever did,
// so the card says only how it ended, as the list tells.
function endFollowed(card, task) {
  running.delete(card.id);
  const download = DOWNLOADS.has(card.task.kind);
  const text = card.task.label;
  if (task?.outcome === 'cancelled') {
    card.finish(cancelledMessage(download, text));
  } else if (task?.outcome === 'ok') {
    card.finish(message('ok', download ? 'Download concluído.' : 'Análise concluída.', { text }));
  } else if (task?.outcome === 'error') {
    card.finish(message('error', download ? 'O download não foi concluído.' : 'A análise não foi concluída.', { text }));
  } else {
    card.finish(message('info', 'O serviço não acompanha mais esta tarefa.', { text }));
  }
}

// One poll at a time; it goes on while a card runs.
async function poll() {
  while (running.size > 0) {
    try {
      const reply = await api('/api/tasks');
      const listed = new Map((reply.tasks ?? []).map((task) => [task.id, task]));
      for (const card of [...running.values()]) {
        const task = listed.get(card.id);
        if (task) card.update(task);
        else card.render();
        if (card.followed && (!task || task.ended)) endFollowed(card, task);
      }
    } catch {
      // The page's own status check reports a lost service.
    }
    await new Promise((resolve) => { setTimeout(resolve, POLL_MS); });
  }
  polling = false;
}

// Closing the program's window (Edge, on Windows) ends the program and the
// work it runs: while work runs, the page has the browser ask first.
window.addEventListener('beforeunload', (event) => {
  if (running.size === 0) return;
  event.preventDefault();
  event.returnValue = '';
});

function track(card) {
  running.set(card.id, card);
  if (!polling) {
    polling = true;
    setTimeout(poll, POLL_MS);
  }
}

// Asked on the first download, for the notice at the end of long ones.
function askToNotify() {
  if ('Notification' in window && Notification.permission === 'default') {
    Promise.resolve(Notification.requestPermission()).catch(() => {});
  }
}

function notifyEnd(startedAt, title, body) {
  if (Date.now() - startedAt <= NOTIFY_AFTER_MS || document.hasFocus()) return;
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  try {
    new Notification(title, { body });
  } catch {
    // A notice is a courtesy; the card shows the result anyway.
  }
}

// Posts `body` to `path` as a task whose card goes first in `container`,
// titled `title`. With `result` (reply → message box) the card ends holding
// that box, the failure or the cancellation, and the reply (or undefined) is
// given back. Without it the card goes away at the end, except for a
// cancellation, which it keeps saying: the reply is given back, a failure is
// thrown and a cancellation gives null. `download` marks a download, which
// asks leave to notify and is announced when long. `onUpdate` sees each
// state of the task. With `retry`, a card that ends failed or cancelled
// offers "Tentar de novo", which calls it.
export async function runTask(container, title, path, body, { result, download = false, onUpdate, retry } = {}) {
  const id = newTaskId();
  const card = new TaskCard(id, title, { onUpdate });
  container.prepend(card.element);
  // A narrow window may show the place of the results below the fold.
  card.element.scrollIntoView({ block: 'nearest' });
  if (download) askToNotify();
  track(card);
  let reply;
  let failure;
  try {
    reply = await post(path, { ...body, task_id: id });
  } catch (error) {
    failure = error;
  }
  running.delete(id);
  if (isCancelled(failure)) {
    card.finish(withRetry(cancelledMessage(download, title), retry));
    return null;
  }
  if (download) {
    if (failure) notifyEnd(card.startedAt, 'Download não concluído', `${title}: ${failure.message}`);
    else notifyEnd(card.startedAt, 'Download concluído', title);
  }
  if (!result) {
    card.element.remove();
    if (failure) throw failure;
    return reply;
  }
  card.finish(failure
    ? withRetry(message('error', failure.message, { text: title, technical: failure.technical }), retry)
    : result(reply));
  return failure ? undefined : reply;
}

// "Tentar de novo": `again` starts the work anew; the result box (and the
// card holding it) makes way for the new card.
export function retryButton(again, box) {
  return h('button', {
    type: 'button', class: 'secondary retry',
    onclick: () => {
      (box?.closest('.task-card') ?? box)?.remove();
      again();
    },
  }, 'Tentar de novo');
}

function withRetry(box, again) {
  if (again) box.append(h('div', { class: 'open-buttons' }, retryButton(again, box)));
  return box;
}

// Work already running when the page opens (started before a reload, or in
// another window) gets a card as well, which follows it and can stop it.
export async function followRunningTasks() {
  let reply;
  try {
    reply = await api('/api/tasks');
  } catch {
    return; // the page's own status check reports a lost service
  }
  for (const task of reply.tasks ?? []) {
    const place = document.querySelector(PLACES[task.kind]);
    if (task.ended || running.has(task.id) || !place) continue;
    const card = new TaskCard(task.id, DOWNLOADS.has(task.kind) ? 'Download em andamento' : 'Análise em andamento',
      { followed: true, startedAt: task.started_at * 1000 });
    card.update(task);
    place.prepend(card.element);
    track(card);
  }
}

// The folder a file path sits in.
const folderOf = (file) => file.replace(/[\\/][^\\/]*$/, '');

// Opens a file or folder this run of the service wrote; `select` shows the
// file selected in its folder. The service's refusal is said beside the buttons.
function opener(path, select, said) {
  return async (event) => {
    const button = event.currentTarget;
    button.disabled = true;
    said.replaceChildren();
    try {
      await post('/api/open-path', { path, select });
    } catch (failure) {
      said.textContent = failure.message;
    } finally {
      button.disabled = false;
    }
  };
}

// "Abrir pasta" and "Mostrar arquivo" for a saved file.
export function fileButtons(file) {
  const said = h('span', { class: 'open-failure', role: 'status' });
  return h('div', { class: 'open-buttons' },
    h('button', { type: 'button', class: 'secondary', onclick: opener(folderOf(file), false, said) }, 'Abrir pasta'),
    h('button', { type: 'button', class: 'ghost', onclick: opener(file, true, said) }, 'Mostrar arquivo'),
    said);
}

// One "Abrir pasta" per folder the files went to, each named by its place
// below `root` when there are several.
export function folderButtons(files, root) {
  const folders = [...new Set(files.map(folderOf))];
  if (folders.length === 0) return null;
  const said = h('span', { class: 'open-failure', role: 'status' });
  const below = (folder) => (folder.startsWith(root) ? folder.slice(root.length).replace(/^[\\/]/, '') : folder);
  return h('div', { class: 'open-buttons' },
    folders.map((folder) => h('button', { type: 'button', class: 'secondary', onclick: opener(folder, false, said) },
      folders.length > 1 ? `Abrir ${below(folder)}` : 'Abrir pasta')),
    said);
}
