// Where the capture extension's folder lies, and opening it for installation.
import { api, post } from './api.js';
import { $, h, message, show, showFailure, withBusy } from './ui.js';

async function loadInfo() {
  const status = $('#extension-status');
  try {
    const info = await api('/api/extension/info', { accept: [200] });
    $('#extension-path').textContent = info.path;
    $('#extension-open').disabled = !info.ok;
    status.replaceChildren(info.ok
      ? h('span', { class: 'pill pill-ok' }, 'Pasta da extensão encontrada')
      : h('span', { class: 'pill pill-error' }, 'Pasta da extensão não encontrada'));
  } catch (failure) {
    status.replaceChildren(h('span', { class: 'pill pill-error' }, 'Sem informação'));
    showFailure($('#extension-messages'), failure);
  }
}

async function openFolder(button) {
  const messages = $('#extension-messages');
  const reply = await withBusy(button, 'Abrindo', messages, () => post('/api/extension/open-folder'));
  if (reply) show(messages, message('ok', 'Abrindo a pasta da extensão no gerenciador de arquivos.', { text: reply.path }));
}

export function initExtensionPanel() {
  $('#extension-open').addEventListener('click', (event) => openFolder(event.currentTarget));
  $('#extension-copy').addEventListener('click', async () => {
    const path = $('#extension-path').textContent;
    try {
      await navigator.clipboard.writeText(path);
      show($('#extension-messages'), message('ok', 'Caminho copiado.'));
    } catch {
      // Without clipboard access the path stays selectable by hand.
      window.getSelection()?.selectAllChildren($('#extension-path'));
    }
  });
  loadInfo();
}
