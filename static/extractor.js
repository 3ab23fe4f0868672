// Which yt-dlp the service runs, its age, and the install, update and
// rollback the user may ask for. With none installed (a fresh Windows
// install) the panel says so and offers "Instalar extrator"; the first
// analysis installs it as well. Install and update run as a task, with a
// card that shows the download and can stop it.
import { api, post } from './api.js';
import { runTask } from './tasks.js';
import { $, message, show, showFailure, withBusy } from './ui.js';

const TITLE = 'Extrator de mídia (yt-dlp)';
let installed = true;

function render(extractor) {
  installed = extractor.installed !== false;
  const line = $('#extractor-line');
  line.textContent = installed ? `Extrator: yt-dlp ${extractor.version} (${extractor.source})` : 'Extrator: não instalado';
  line.title = extractor.path ?? '';
  const warning = $('#extractor-warning');
  const said = installed
    ? extractor.warning
    : 'O extrator de mídia ainda não está instalado. Ele é baixado e verificado na primeira análise, ou agora, em "Instalar extrator".';
  warning.textContent = said ?? '';
  warning.hidden = !said;
  $('#extractor-update').textContent = installed ? 'Atualizar extrator' : 'Instalar extrator';
  $('#extractor-rollback').hidden = !extractor.can_roll_back;
}

// Asks the service again, after work that may have installed a copy.
export async function refreshExtractor() {
  if (installed) return;
  try {
    render(await api('/api/extractor'));
  } catch {
    // The line keeps what it said; the page's own status check reports a lost service.
  }
}

async function load() {
  try {
    render(await api('/api/extractor'));
  } catch (failure) {
    $('#extractor-line').textContent = 'Extrator: indisponível';
    showFailure($('#extractor-messages'), failure);
  }
}

function outcome(reply, wasInstalled) {
  if (!wasInstalled) return message('ok', `Extrator instalado: yt-dlp ${reply.extractor.version}.`);
  return reply.updated
    ? message('ok', `Extrator atualizado para a versão ${reply.extractor.version}.`)
    : message('info', `O extrator já está na versão mais recente (${reply.extractor.last_check?.version ?? reply.extractor.version}).`);
}

async function update(button) {
  const messages = $('#extractor-messages');
  const wasInstalled = installed;
  show(messages);
  const reply = await withBusy(button, wasInstalled ? 'Atualizando' : 'Instalando', messages,
    () => runTask(messages, TITLE, '/api/extractor/update', {}, { result: (done) => outcome(done, wasInstalled) }));
  if (reply) render(reply.extractor);
}

async function rollBack(button) {
  const messages = $('#extractor-messages');
  const reply = await withBusy(button, 'Voltando', messages, () => post('/api/extractor/rollback'));
  if (!reply) return;
  render(reply.extractor);
  show(messages, reply.extractor.installed === false
    ? message('ok', 'O extrator instalado foi removido.')
    : message('ok', `Extrator de volta à versão ${reply.extractor.version}.`));
}

export function initExtractor() {
  $('#extractor-update').addEventListener('click', (event) => update(event.currentTarget));
  $('#extractor-rollback').addEventListener('click', (event) => rollBack(event.currentTarget));
  load();
}
