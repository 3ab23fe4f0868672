// Small DOM helpers shared by the panels: element building, busy buttons,
// readable messages and Portuguese number formats.

export const $ = (selector, root = document) => root.querySelector(selector);

// Whether `text` is an http or https address, the only kind the page links
// to: a javascript: one would run in the page, and file:, smb: or a custom
// scheme would hand the click to some other program.
export function isWebAddress(text) {
  try {
    return ['http:', 'https:'].includes(new URL(text).protocol);
  } catch {
    return false;
  }
}

// A link that opens `url` outside the page, or `label` as plain text when
// `url` is no web address. Every link to an address the page shows is made here.
export function webLink(url, label = url, attributes = {}) {
  if (!isWebAddress(url)) return label;
  return h('a', { ...attributes, href: url, target: '_blank', rel: 'noopener noreferrer' }, label);
}

// h('div', {class: 'x', onclick: f}, child, 'text', ...). An `href` that is
// no web address is left out, so that no other road makes such a link.
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'href' && !isWebAddress(value)) continue;
    if (name.startsWith('on')) element.addEventListener(name.slice(2), value);
    else if (name === 'class') element.className = value;
    else if (value === true) element.setAttribute(name, '');
    else element.setAttribute(name, String(value));
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children.flat(Infinity)) {
    if (child === undefined || child === null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

const numbers = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });

export function formatBytes(bytes) {
  const value = Number(bytes);
  if (!Number.isFinite(value) || value <= 0) return '—';
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
  let size = value;
  let unit = 0;
  while (size >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? Math.round(size) : numbers.format(size)} ${units[unit]}`;
}

export function formatDuration(seconds) {
  const value = Number(seconds);
  if (!Number.isFinite(value) || value <= 0) return '—';
  const total = Math.round(value);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = String(total % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${rest}` : `${minutes}:${rest}`;
}

export function formatCount(count, singular, plural) {
  return `${count} ${count === 1 ? singular : plural}`;
}

export const PLATFORM_NAMES = {
  instagram: 'Instagram',
  pinterest: 'Pinterest',
  youtube: 'YouTube',
  facebook: 'Facebook',
  tiktok: 'TikTok',
  unknown: 'Outra',
  generic: 'Outro site',
};

export const KIND_NAMES = { image: 'Imagem', video: 'Vídeo', pending: 'Pendente' };

export const platformName = (key) => PLATFORM_NAMES[key] ?? (key ? key[0].toUpperCase() + key.slice(1) : 'Outra');
export const kindName = (kind) => KIND_NAMES[kind] ?? (kind || 'Imagem');

export function durationText(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return `${whole} s`;
  if (whole < 3600) return `${Math.floor(whole / 60)} min ${String(whole % 60).padStart(2, '0')} s`;
  return `${Math.floor(whole / 3600)} h ${String(Math.floor((whole % 3600) / 60)).padStart(2, '0')} min`;
}

export const elapsedText = (startedAt) => durationText((Date.now() - startedAt) / 1000);

// Marks `button` as working on a long request, with a counter of elapsed
// time, until the returned function is called.
export function busy(button, workingLabel) {
  const original = [...button.childNodes].map((node) => node.cloneNode(true));
  const wasDisabled = button.disabled;
  const startedAt = Date.now();
  // A disabled button loses the focus; a keyboard user gets it back at the end.
  const hadFocus = document.activeElement === button;
  const label = h('span', {}, workingLabel);
  const clock = h('span', { class: 'elapsed' }, '0 s');
  button.replaceChildren(h('span', { class: 'spinner', 'aria-hidden': 'true' }), label, clock);
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.classList.add('is-busy');
  const timer = setInterval(() => { clock.textContent = elapsedText(startedAt); }, 1000);
  return () => {
    clearInterval(timer);
    button.replaceChildren(...original);
    button.disabled = wasDisabled;
    button.removeAttribute('aria-busy');
    button.classList.remove('is-busy');
    const focus = document.activeElement;
    if (hadFocus && button.isConnected && !button.disabled && (!focus || focus === document.body)) button.focus();
  };
}

// Runs `work` with `button` busy; a failure is shown in `messages`.
export async function withBusy(button, workingLabel, messages, work) {
  const done = busy(button, workingLabel);
  try {
    return await work();
  } catch (failure) {
    showFailure(messages, failure);
    return undefined;
  } finally {
    done();
  }
}

// One message box: tone is 'ok', 'info', 'warn' or 'error'. `technical`
// goes into a collapsed block so long traces stay readable. Every box can be
// closed, so that results do not crowd the list out of a small window.
export function message(tone, title, { text, technical, children = [] } = {}) {
  const box = h('div', { class: `message message-${tone}`, role: tone === 'error' ? 'alert' : 'status' },
    h('p', { class: 'message-title' }, title),
    text ? h('p', { class: 'message-text' }, text) : null,
    children,
    technical ? h('details', { class: 'technical' },
      h('summary', {}, 'Detalhes técnicos'),
      h('pre', {}, technical)) : null);
  box.prepend(h('button', {
    type: 'button', class: 'message-close', 'aria-label': 'Fechar aviso', title: 'Fechar aviso',
    onclick: () => box.remove(),
  }, '×'));
  return box;
}

// A short confirmation that goes away by itself.
export function toast(text) {
  const region = document.getElementById('toasts');
  const note = h('div', { class: 'toast', role: 'status' }, text);
  region.append(note);
  setTimeout(() => note.remove(), 4000);
}

// Per-item failures: each item's name and its reason, with the text the
// reason came from, when the service gave one, in a collapsed block.
export function errorList(errors, labelOf) {
  return errors?.length ? h('ul', { class: 'error-list' }, errors.map((entry) => h('li', {},
    h('strong', {}, `${labelOf(entry)}: `), entry.error,
    entry.technical ? h('details', { class: 'technical' }, h('summary', {}, 'Detalhes técnicos'),
      h('pre', {}, entry.technical)) : null))) : null;
}

// Boxes in place of what `container` shows, save the cards of tasks still
// running there: a message never takes a running task's place.
export function show(container, ...boxes) {
  container.replaceChildren(...container.querySelectorAll(':scope > .task-card:not(.is-ended)'), ...boxes.filter(Boolean));
}

export function showFailure(container, failure) {
  const title = failure?.message || 'Algo deu errado.';
  show(container, message('error', title, { technical: failure?.technical || '' }));
}

// A definition list of label/value pairs, skipping empty values.
export function facts(pairs) {
  return h('dl', { class: 'facts' },
    pairs.filter(([, value]) => value !== undefined && value !== null && value !== '')
      .map(([label, value]) => [h('dt', {}, label), h('dd', {}, value)]));
}

// A preview image that falls back to a platform badge when it cannot load.
export function preview(url, platform, className = 'thumb') {
  const fallback = () => h('div', { class: `${className} thumb-fallback`, 'aria-hidden': 'true' },
    platformName(platform).slice(0, 2));
  if (!isWebAddress(url)) return fallback();
  const image = h('img', {
    class: className, src: url, alt: '', loading: 'lazy', decoding: 'async', referrerpolicy: 'no-referrer',
  });
  image.addEventListener('error', () => image.replaceWith(fallback()), { once: true });
  return image;
}
