// Which yt-dlp the service runs, its age, and the update and rollback the
// user may ask for.
import { api, post } from './api.js';
import { $, message, show, showFailure, withBusy } from './ui.js';

function render(extractor) {
  $('#extractor-line').textContent = `Extrator: yt-dlp ${extractor.version} (${extractor.source})`;
  $('#extractor-line').title = extractor.path;
  const warning = $('#extractor-warning');
  warning.textContent = extractor.warning ?? '';
  warning.hidden = !extractor.warning;
  $('#extractor-rollback').hidden = !extractor.can_roll_back;
}

async function load() {
  try {
    render(await api('/api/extractor'));
  } catch (failure) {
    $('#extractor-line').textContent = 'Extrator: indisponível';
    showFailure($('#extractor-messages'), failure);
  }
}

async function update(button) {
  const messages = $('#extractor-messages');
  const reply = await withBusy(button, 'Atualizando', messages, () => post('/api/extractor/update'));
  if (!reply) return;
  render(reply.extractor);
  show(messages, reply.updated
    ? message('ok', `Extrator atualizado para a versão ${reply.extractor.version}.`)
    : message('info', `O extrator já está na versão mais recente (${reply.extractor.last_check?.version ?? reply.extractor.version}).`));
}

async function rollBack(button) {
  const messages = $('#extractor-messages');
  const reply = await withBusy(button, 'Voltando', messages, () => post('/api/extractor/rollback'));
  if (!reply) return;
  render(reply.extractor);
  show(messages, message('ok', `Extrator de volta à versão ${reply.extractor.version}.`));
}

export function initExtractor() {
  $('#extractor-update').addEventListener('click', (event) => update(event.currentTarget));
  $('#extractor-rollback').addEventListener('click', (event) => rollBack(event.currentTarget));
  load();
}
