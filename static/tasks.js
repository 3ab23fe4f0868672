// Long requests as tasks: each runs with a task id of its own and gets a card
// with its stage, a progress bar, size, speed, remaining time, "k de n" for
// batches and a cancel button, fed by polling /api/tasks while it runs.
import { api, post } from './api.js';
import { elapsedText, formatBytes, h } from './ui.js';

const POLL_MS = 500;
// A download that took longer than this is announced when the window is not looked at.
const NOTIFY_AFTER_MS = 10000;

const running = new Map(); // task id → card
let poller = null;

export function newTaskId(prefix) {
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

function remainingText(seconds) {
  const value = Math.max(0, Math.round(seconds));
  return `restam ${elapsedText(Date.now() - value * 1000)}`;
}

// Share of the whole job done, from 0 to 1; null when unknown. A batch counts
// its finished items and the share of the one under way.
function doneShare(task) {
  const part = task.bytes_total ? Math.min(task.bytes_done / task.bytes_total, 1) : null;
  if (task.items > 1) return ((task.item - 1) + (part ?? 0)) / task.items;
  return part;
}

class TaskCard {
  constructor(id, title) {
    this.id = id;
    this.title = h('strong', { class: 'task-title' }, title);
    this.stage = h('span', { class: 'task-stage' }, 'Iniciando…');
    this.count = h('span', { class: 'task-count' });
    this.fill = h('div', { class: 'task-fill' });
    this.bar = h('div', {
      class: 'task-bar is-unknown', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-label': title,
    }, this.fill);
    this.percent = h('span', { class: 'task-percent' });
    this.size = h('span', { class: 'task-size' });
    this.speed = h('span', { class: 'task-speed' });
    this.eta = h('span', { class: 'task-eta' });
    this.cancel = h('button', { type: 'button', class: 'ghost danger task-cancel', onclick: () => this.askCancel() }, 'Cancelar');
    this.result = h('div', { class: 'task-result' });
    this.element = h('article', { class: 'task-card', 'data-task': id, 'aria-live': 'polite' },
      h('div', { class: 'task-head' }, this.title, this.count, this.stage),
      this.bar,
      h('div', { class: 'task-figures' }, this.percent, this.size, this.speed, this.eta),
      h('div', { class: 'task-actions' }, this.cancel),
      this.result);
  }

  update(task) {
    if (task.stage) this.stage.textContent = task.stage[0].toUpperCase() + task.stage.slice(1);
    this.count.textContent = task.items > 1 ? `${task.item} de ${task.items}` : '';
    const share = doneShare(task);
    this.bar.classList.toggle('is-unknown', share === null);
    if (share === null) {
      this.bar.removeAttribute('aria-valuenow');
      this.percent.textContent = '';
    } else {
      const percent = Math.floor(share * 100);
      this.fill.style.width = `${share * 100}%`;
      this.bar.setAttribute('aria-valuenow', String(percent));
      this.percent.textContent = `${percent}%`;
    }
    this.size.textContent = task.bytes_total
      ? `${formatBytes(task.bytes_done)} de ${formatBytes(task.bytes_total)}`
      : task.bytes_done > 0 ? formatBytes(task.bytes_done) : '';
    this.speed.textContent = task.speed > 0 && !task.ended ? `${formatBytes(task.speed)}/s` : '';
    this.eta.textContent = task.eta !== null && task.eta !== undefined && !task.ended ? remainingText(task.eta) : '';
  }

  async askCancel() {
    this.cancel.disabled = true;
    this.cancel.textContent = 'Cancelando…';
    try {
      await post('/api/cancel', { task_id: this.id }, { accept: [404] });
    } catch {
      // The request's own reply tells how it ended.
    }
  }

  // The work ended: no more figures, and the result in their place.
  finish(...result) {
    this.element.classList.add('is-ended');
    this.cancel.remove();
    this.speed.textContent = '';
    this.eta.textContent = '';
    this.result.replaceChildren(...result.filter(Boolean));
  }
}

async function poll() {
  let reply;
  try {
    reply = await api('/api/tasks');
  } catch {
    return; // the page's own status check reports a lost service
  }
  for (const task of reply.tasks ?? []) running.get(task.id)?.update(task);
}

function track(card) {
  running.set(card.id, card);
  poller ??= setInterval(poll, POLL_MS);
}

function untrack(card) {
  running.delete(card.id);
  if (running.size === 0 && poller !== null) {
    clearInterval(poller);
    poller = null;
  }
}

// Asked once, on the first download, for the notice at the end of long ones.
function askToNotify() {
  if ('Notification' in window && Notification.permission === 'default') {
    Notification.requestPermission().catch(() => {});
  }
}

function notifyEnd(title, text, startedAt) {
  if (Date.now() - startedAt <= NOTIFY_AFTER_MS || document.hasFocus()) return;
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  try {
    new Notification(title, { body: text }); // eslint-disable-line no-new
  } catch {
    // A notice is a courtesy; the card shows the result anyway.
  }
}

// Posts `body` to `path` as a task whose card goes first in `container`.
// Resolves with { reply, card } or rejects with the request's failure (the
// card then still stands, for the caller to finish). `download` asks for a
// notice at the end of a long run.
export async function runTask(container, title, path, body, { accept = [], download = false } = {}) {
  const id = newTaskId(path.split('/').pop());
  const card = new TaskCard(id, title);
  container.prepend(card.element);
  if (download) askToNotify();
  track(card);
  const startedAt = Date.now();
  try {
    const reply = await post(path, { ...body, task_id: id }, { accept });
    if (download) notifyEnd(title, 'Download concluído.', startedAt);
    return { reply, card };
  } catch (failure) {
    if (download) notifyEnd(title, failure.message, startedAt);
    failure.card = card;
    throw failure;
  } finally {
    untrack(card);
  }
}

// "Abrir pasta" and, for a file, "Mostrar arquivo": through the service,
// which opens only what it wrote.
export function openButtons(file, { folder } = {}) {
  const said = h('span', { class: 'open-failure', role: 'status' });
  const open = (path, select) => async (event) => {
    const button = event.currentTarget;
    button.disabled = true;
    said.textContent = '';
    try {
      await post('/api/open-path', { path, select });
    } catch (failure) {
      said.textContent = failure.message;
    } finally {
      button.disabled = false;
    }
  };
  const where = folder ?? file.replace(/[\\/][^\\/]*$/, '');
  return h('div', { class: 'open-buttons' },
    h('button', { type: 'button', class: 'secondary', onclick: open(where, false) }, 'Abrir pasta'),
    file ? h('button', { type: 'button', class: 'ghost', onclick: open(file, true) }, 'Mostrar arquivo') : null,
    said);
}
