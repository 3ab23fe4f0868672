// Pinterest in depth: one Pin link with its diagnostic and captured fallback,
// re-analysis of the captured Pins of a page, deep analysis of selected rows
// and classification of pending ones. These calls change rows without moving
// the collection's revision, so the list is fetched again after each.
import { api, post } from './api.js';
import {
  allRows, onRowsChanged, onSelectionChanged, refreshItems, selectedRows, setRowStatus,
} from './captures.js';
import { noteOutputRoot, outputDir } from './folder.js';
import { CANCELLED, fileButtons, runTask, splitCancelled } from './tasks.js';
import {
  $, busy, errorList, facts, formatBytes, formatCount, h, kindName, message, preview, show, showFailure, webLink,
  withBusy,
} from './ui.js';

const SOURCE_NAMES = {
  'yt-dlp': 'extrator de mídia (yt-dlp)',
  'pinterest-html': 'metadados da página do Pin',
  'captura-do-navegador': 'captura do navegador',
};
const STAGE_NAMES = {
  normalizacao: 'normalização do link',
  'analise-hibrida': 'análise híbrida (extrator e página)',
  concluido: 'concluído',
};

const sourceName = (source) => SOURCE_NAMES[source] ?? (source || 'não informada');

async function refreshQuietly(messages) {
  try {
    await refreshItems();
  } catch (failure) {
    showFailure(messages, failure);
  }
}

// Image qualities are often the size itself ("736×1104"); it is not repeated.
function dimensions(item) {
  if (!(item.width && item.height)) return '';
  return String(item.quality).replace(/\s/g, '') === `${item.width}×${item.height}` ? '' : `${item.width} × ${item.height}`;
}

function mediaCard(item, eyebrow) {
  return h('div', { class: 'media-card' },
    preview(item.thumbnail || item.media_url, 'pinterest', 'card-thumb'),
    h('div', { class: 'media-card-body' },
      h('p', { class: 'eyebrow' }, eyebrow),
      h('h3', { class: 'media-card-title' }, item.title || 'Pinterest'),
      facts([
        ['Tipo', kindName(item.media_type)],
        ['Qualidade', item.quality],
        ['Dimensões', dimensions(item)],
        ['Pin', item.post_id],
        ['Endereço da mídia', webLink(item.download_url || item.media_url || '')],
      ])));
}

function diagnosticFacts(diagnostic = {}) {
  return h('details', { class: 'technical', open: true },
    h('summary', {}, 'Etapas da análise'),
    facts([
      ['Link recebido', diagnostic.original_url],
      ['Link normalizado', diagnostic.normalized_url],
      ['Etapa', STAGE_NAMES[diagnostic.stage] ?? diagnostic.stage],
      ['Versão do yt-dlp', diagnostic.yt_dlp_version],
      ['Fonte', diagnostic.analysis_source ? sourceName(diagnostic.analysis_source) : ''],
      ['Falha do extrator', diagnostic.yt_dlp_error],
      ['Falha da página', diagnostic.html_error],
      ['Tipo de erro', diagnostic.error_type],
      ['Alternativa', diagnostic.fallback ? sourceName(diagnostic.fallback) : ''],
    ]),
    diagnostic.traceback ? h('details', { class: 'technical' },
      h('summary', {}, 'Rastreamento da falha'),
      h('pre', {}, diagnostic.traceback)) : null);
}

// The stored row that a reply describes; rows carry no key until listed.
function findListedRow(item) {
  const same = (row) => row.platform === item.platform && String(row.post_id) === String(item.post_id)
    && (Number(row.slide_index) || 1) === (Number(item.slide_index) || 1) && row.media_url === item.media_url;
  return allRows().find(same);
}

function pinDownloadResult(reply) {
  const file = reply.files?.[0];
  if (file) {
    return message('ok', 'Download concluído.', {
      children: [
        facts([['Arquivo', file.path.split(/[\\/]/).pop()], ['Caminho', file.path], ['Tamanho', formatBytes(file.size)]]),
        fileButtons(file.path),
      ],
    });
  }
  if (reply.skipped) return message('info', 'O arquivo já existe na pasta de destino.', { text: reply.output });
  const failure = reply.errors?.[0];
  if (failure?.code === CANCELLED) return message('info', 'Download cancelado.');
  return message('error', 'Não consegui baixar esta mídia.', { technical: failure?.error });
}

async function downloadKeys(keys, title, result) {
  const reply = await runTask(result, title, '/api/download', { keys, output_dir: outputDir() },
    { download: true, result: pinDownloadResult });
  if (reply) noteOutputRoot(reply.output);
}

// The fallback is already in the list; download it by its key.
async function downloadFallback(button, item, result) {
  await withBusy(button, 'Baixando', result, async () => {
    await refreshItems();
    const row = findListedRow(item);
    if (!row) throw new Error('Esta captura não está mais na lista.');
    await downloadKeys([row.key], item.title || 'Pin', result);
  });
}

// A resolved Pin joins the list, so that the batch download can fetch it.
async function addAndDownload(button, item, result) {
  await withBusy(button, 'Baixando', result, async () => {
    const row = {
      platform: 'pinterest', post_id: item.post_id, post_url: item.post_url, source_page_url: item.post_url,
      media_url: item.media_url || item.download_url, download_url: item.download_url, thumbnail: item.thumbnail,
      media_type: item.media_type, width: item.width, height: item.height, quality: item.quality,
      slide_index: 1, title: item.title, author: item.author,
    };
    await post('/api/add', { items: [row] });
    await refreshItems();
    const listed = findListedRow(row);
    if (!listed) throw new Error('O Pin não pôde ser colocado na lista para download.');
    await downloadKeys([listed.key], item.title || 'Pin', result);
  });
}

async function showDiagnosticLog(button) {
  const box = $('#pin-log');
  await withBusy(button, 'Lendo diagnóstico', box, async () => {
    const reply = await api('/api/pinterest-diagnostic');
    box.replaceChildren(h('div', { class: 'log' },
      h('p', { class: 'message-text' }, 'Arquivo: ', h('code', {}, reply.path)),
      reply.content ? h('pre', { class: 'log-content', tabindex: '0' }, reply.content)
        : h('p', { class: 'muted' }, 'O diagnóstico ainda está vazio.')));
  });
}

async function analysePin(button) {
  const url = $('#pin-url').value.trim();
  const messages = $('#pin-messages');
  const result = $('#pin-result');
  show(messages);
  result.replaceChildren();
  $('#pin-log').replaceChildren();
  const done = (reply) => {
    const downloadResult = h('div', { class: 'messages', 'aria-live': 'polite' });
    result.replaceChildren(
      mediaCard(reply.item, `Resolvido por ${sourceName(reply.diagnostic?.analysis_source || reply.item.analysis_source)}`),
      h('div', { class: 'actions' },
        h('button', {
          type: 'button', class: 'primary', onclick: (event) => addAndDownload(event.currentTarget, reply.item, downloadResult),
        }, 'Adicionar à lista e baixar')),
      downloadResult,
      diagnosticFacts(reply.diagnostic));
  };
  try {
    await withBusyOrThrow(button, 'Analisando Pin', async () => {
      const reply = await runTask(messages, url, '/api/analyze-url', { url });
      if (reply) done(reply);
    });
  } catch (failure) {
    const body = failure.body ?? {};
    const downloadResult = h('div', { class: 'messages', 'aria-live': 'polite' });
    show(messages, message(body.fallback_available ? 'warn' : 'error', failure.message, {
      technical: failure.technical,
      children: body.diagnostic_file
        ? h('p', { class: 'message-text' }, 'O diagnóstico foi gravado em ', h('code', {}, body.diagnostic_file), '.') : null,
    }));
    result.replaceChildren(...[
      body.fallback_available && body.fallback_item ? [
        mediaCard(body.fallback_item, 'Alternativa: captura do navegador'),
        h('div', { class: 'actions' },
          h('button', {
            type: 'button', class: 'primary',
            onclick: (event) => downloadFallback(event.currentTarget, body.fallback_item, downloadResult),
          }, 'Baixar a captura')),
        downloadResult,
      ] : [],
      body.diagnostic ? diagnosticFacts(body.diagnostic) : []].flat());
  }
}

// Like withBusy, but the failure goes to the caller, which needs its body.
async function withBusyOrThrow(button, label, work) {
  const finish = busy(button, label);
  try {
    return await work();
  } finally {
    finish();
  }
}

function counters(pairs) {
  return h('ul', { class: 'counters' }, pairs.map(([label, value]) => h('li', {},
    h('span', { class: 'counter-value' }, String(value ?? 0)), h('span', { class: 'counter-label' }, label))));
}

async function countContext(button) {
  const messages = $('#context-messages');
  const url = $('#context-url').value.trim();
  const reply = await withBusy(button, 'Contando', messages, () => post('/api/pinterest/profile-context', { url }));
  if (!reply) return;
  show(messages, message('info', reply.url ? `Capturas ligadas a ${reply.url}` : 'Todas as capturas do Pinterest', {
    children: counters([['capturas', reply.captured], ['Pins únicos', reply.unique_pins], ['imagens', reply.images],
      ['vídeos', reply.videos], ['pendentes', reply.pending]]),
  }));
  setContextCount(reply.captured ?? 0);
}

// Re-analysis follows a count of the same page, so the user sees what it
// covers; `captured` is null while the typed page has not been counted.
function setContextCount(captured) {
  $('#context-analyse').disabled = !captured;
  $('#context-hint').hidden = captured !== null;
}

const summaryTone = (failed, cancelled) => (failed.length ? 'warn' : cancelled.length ? 'info' : 'ok');

const cancelledNote = (cancelled) => (cancelled.length
  ? h('p', { class: 'message-text' }, `Cancelado antes de ${formatCount(cancelled.length, 'Pin', 'Pins')}.`) : null);

function contextSummary(reply) {
  const [failed, cancelled] = splitCancelled(reply.errors);
  return message(summaryTone(failed, cancelled),
    `${formatCount(reply.analyzed, 'Pin reanalisado', 'Pins reanalisados')} de ${reply.pins_found}`, {
      children: [
        counters([['Pins encontrados', reply.pins_found], ['vídeos', reply.videos], ['imagens', reply.images],
          ['falhas', failed.length]]),
        cancelledNote(cancelled),
        errorList(failed, (entry) => entry.post_url),
      ],
    });
}

async function analyseContext(button) {
  const messages = $('#context-messages');
  const url = $('#context-url').value.trim();
  const reply = await withBusy(button, 'Reanalisando Pins', messages, () => runTask(messages,
    url ? `Reanálise dos Pins de ${url}` : 'Reanálise de todos os Pins capturados',
    '/api/pinterest/analyze-captured-page', { url }, { result: contextSummary }));
  if (reply) await refreshQuietly(messages);
}

function titleOfKey(key) {
  return allRows().find((row) => row.key === key)?.title ?? key;
}

const selectedPins = () => selectedRows().filter((row) => row.platform === 'pinterest');

// Deep analysis works on the selected Pins only; without one it is off.
function updateDeepAnalyse() {
  const button = $('#deep-analyze');
  if (button.classList.contains('is-busy')) return;
  const count = selectedPins().length;
  button.disabled = count === 0;
  button.title = count ? formatCount(count, 'Pin selecionado', 'Pins selecionados') : 'Selecione Pins do Pinterest na lista';
}

async function deepAnalyse(button) {
  const messages = $('#captures-messages');
  const keys = selectedPins().map((row) => row.key);
  setRowStatus(keys, { text: 'Analisando…', tone: 'busy' });
  const summary = (reply) => {
    const [failed, cancelled] = splitCancelled(reply.errors);
    return message(summaryTone(failed, cancelled),
      `${formatCount(reply.updated, 'Pin atualizado', 'Pins atualizados')} pela análise profunda.`, {
        children: [cancelledNote(cancelled), errorList(failed, (entry) => titleOfKey(entry.key))],
      });
  };
  const reply = await withBusy(button, 'Analisando Pins', messages, () => runTask(messages,
    `Análise profunda de ${formatCount(keys.length, 'Pin', 'Pins')}`, '/api/deep-analyze', { keys }, { result: summary }));
  setRowStatus(keys, null);
  if (reply) await refreshQuietly(messages);
}

async function classifyPending(button) {
  const messages = $('#captures-messages');
  const pending = allRows().filter((row) => row.platform === 'pinterest' && row.media_type === 'pending');
  setRowStatus(pending.map((row) => row.key), { text: 'Classificando…', tone: 'busy' });
  const summary = (reply) => {
    const [failed, cancelled] = splitCancelled(reply.errors);
    return message(summaryTone(failed, cancelled),
      reply.analyzed || reply.errors?.length
        ? `${formatCount(reply.analyzed, 'Pin classificado', 'Pins classificados')}: ${reply.videos} vídeo${reply.videos === 1 ? '' : 's'}, ${reply.images} image${reply.images === 1 ? 'm' : 'ns'}.`
        : 'Nenhum Pin pendente para classificar.', {
        children: [cancelledNote(cancelled), errorList(failed, (entry) => titleOfKey(entry.key))],
      });
  };
  const reply = await withBusy(button, 'Classificando', messages, () => runTask(messages,
    `Classificação de ${formatCount(pending.length, 'Pin pendente', 'Pins pendentes')}`, '/api/classify-pinterest',
    { mode: 'pending' }, { result: summary }));
  setRowStatus(pending.map((row) => row.key), null);
  if (reply) await refreshQuietly(messages);
}

// Pages the extension scanned, offered as contexts.
function fillContexts(rows) {
  const pages = new Set(rows.filter((row) => row.platform === 'pinterest' && row.source_page_url)
    .map((row) => row.source_page_url));
  $('#context-pages').replaceChildren(...[...pages].map((page) => h('option', { value: page })));
  const pending = rows.filter((row) => row.platform === 'pinterest' && row.media_type === 'pending').length;
  const classify = $('#classify-pending');
  // A running classification keeps its button disabled whatever the list holds.
  if (!classify.classList.contains('is-busy')) classify.disabled = pending === 0;
  classify.title = pending ? formatCount(pending, 'Pin pendente', 'Pins pendentes') : 'Nenhum Pin pendente';
}

export function initPinterest() {
  $('#pin-form').addEventListener('submit', (event) => {
    event.preventDefault();
    analysePin($('#pin-analyse'));
  });
  $('#pin-show-log').addEventListener('click', (event) => showDiagnosticLog(event.currentTarget));
  $('#context-form').addEventListener('submit', (event) => {
    event.preventDefault();
    countContext($('#context-count'));
  });
  $('#context-analyse').addEventListener('click', (event) => analyseContext(event.currentTarget));
  $('#context-url').addEventListener('input', () => setContextCount(null));
  $('#deep-analyze').addEventListener('click', (event) => deepAnalyse(event.currentTarget));
  $('#classify-pending').addEventListener('click', (event) => classifyPending(event.currentTarget));
  onRowsChanged(fillContexts);
  onSelectionChanged(updateDeepAnalyse);
}
