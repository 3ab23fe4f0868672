// The output folder sent as `output_dir` to every download. An empty choice
// means the service's own default folder, which it names; the choice is kept
// in the page's local storage.
import { api, post } from './api.js';
import { $, h, message, show, showFailure, toast, withBusy } from './ui.js';

const STORAGE_KEY = 'plumora.pasta_destino';
let chosen = '';
let defaultShown = '';

function readStored() {
  try {
    return localStorage.getItem(STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

function store(path) {
  try {
    if (path) localStorage.setItem(STORAGE_KEY, path);
    else localStorage.removeItem(STORAGE_KEY);
  } catch {
    // Storage can be off in a private window; the choice then lasts for this page only.
  }
}

export const outputDir = () => chosen;

function noteDefault(path) {
  if (path) {
    defaultShown = path;
    render();
  }
}

// Downloads answer the resolved output root, the default folder's included.
export function noteOutputRoot(path) {
  if (!chosen) noteDefault(path);
}

function render() {
  const current = $('#folder-current');
  // The box cuts long paths at their start (right-to-left box); the marks
  // keep the path itself left-to-right.
  current.textContent = `\u200E${chosen || defaultShown || '…'}\u200E`;
  current.title = chosen || defaultShown || '';
  $('#folder-kind').textContent = chosen ? '' : '(padrão)';
  const reset = $('#folder-reset');
  reset.hidden = !chosen;
  reset.textContent = `Voltar à pasta padrão do Plumora${defaultShown ? ` (${defaultShown})` : ''}`;
}

// The typed box changes only with the choice: a reply that arrives while
// someone types must not wipe their text.
function setChosen(path) {
  chosen = path;
  store(path);
  render();
  $('#folder-typed').value = path;
}

// Only a folder the service could write to becomes the choice.
async function useFolder(path) {
  const reply = await post('/api/validate-output-folder', { path });
  setChosen(reply.path);
  show($('#folder-messages'));
  $('#folder-more').open = false;
  toast(`Os downloads vão para ${reply.path}`);
}

async function chooseWithDialog(button) {
  await withBusy(button, 'Aguardando escolha', $('#folder-messages'), async () => {
    const reply = await post('/api/select-folder', chosen ? { initial: chosen } : {});
    if (reply.cancelled) {
      show($('#folder-messages'), message('info', 'Nenhuma pasta foi escolhida; a pasta atual continua valendo.'));
      return;
    }
    await useFolder(reply.path);
  });
}

async function loadDefaults() {
  const list = $('#folder-defaults');
  try {
    const reply = await api('/api/default-folders');
    noteDefault(reply.default);
    list.replaceChildren(...(reply.folders ?? []).map((folder) => h('li', {},
      h('button', {
        type: 'button', class: 'chip', title: folder.path,
        onclick: (event) => withBusy(event.currentTarget, 'Verificando', $('#folder-messages'),
          () => useFolder(folder.path)),
      }, folder.label))));
  } catch (failure) {
    list.replaceChildren();
    showFailure($('#folder-messages'), failure);
  }
}

export function initFolder() {
  chosen = readStored();
  render();
  $('#folder-typed').value = chosen;
  // The header names the real default folder from the start; a failure here
  // shows when the suggestions are opened.
  api('/api/default-folders').then((reply) => noteDefault(reply.default), () => {});
  $('#folder-choose').addEventListener('click', (event) => chooseWithDialog(event.currentTarget));
  $('#folder-reset').addEventListener('click', () => {
    setChosen('');
    show($('#folder-messages'));
    $('#folder-more').open = false;
    toast('Os downloads voltam para a pasta padrão do Plumora.');
  });
  $('#folder-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const button = $('#folder-form button[type=submit]');
    withBusy(button, 'Verificando', $('#folder-messages'), () => useFolder($('#folder-typed').value));
  });
  $('#folder-more').addEventListener('toggle', (event) => {
    if (event.currentTarget.open) loadDefaults();
  });
}
