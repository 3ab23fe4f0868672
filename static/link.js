// Paste a link: analyse it, then download it as video (with a height and, for
// YouTube, a speed or quality mode) or as MP3. Downloads run side by side,
// each with its own card and result; a new analysis leaves them alone.
import { refreshExtractor } from './extractor.js';
import { outputDir } from './folder.js';
import { chosenEntries, downloadEntries, dropList, listShown, showList } from './list.js';
import { fileButtons, runTask } from './tasks.js';
import {
  $, facts, formatBytes, formatDuration, h, kindName, message, platformName, preview, show, withBusy,
} from './ui.js';

const FIVE_PLATFORMS = { youtube: true, facebook: true, instagram: true, tiktok: true, pinterest: true };

let analysed = null;

// Heights offered for a list, whose entries' formats are not read up front.
const LIST_HEIGHTS = [2160, 1440, 1080, 720, 480, 360];

function heightOptions(heights) {
  if (!heights.length) return [h('option', { value: '0' }, 'Melhor disponível')];
  const preferred = heights.find((height) => height <= 1080) ?? heights[0];
  return heights.map((height) => h('option', { value: String(height), selected: height === preferred },
    `${height}p${height >= 2160 ? ' (4K)' : height >= 1440 ? ' (2K)' : height >= 720 ? ' (HD)' : ''}`));
}

function renderSummary(item) {
  const heights = Array.isArray(item.available_heights) ? item.available_heights : [];
  $('#link-summary').replaceChildren(h('div', { class: 'media-card' },
    preview(item.thumbnail, item.platform, 'card-thumb'),
    h('div', { class: 'media-card-body' },
      h('p', { class: 'eyebrow' }, `${platformName(item.platform)} · ${kindName(item.media_type)}`),
      h('h3', { class: 'media-card-title' }, item.title || 'Mídia'),
      facts([
        ['Autor', item.author || 'não informado'],
        ['Duração', item.duration ? formatDuration(item.duration) : ''],
        ['Qualidade', item.quality],
        ['Dimensões', item.width && item.height ? `${item.width} × ${item.height}` : ''],
        ['Alturas disponíveis', heights.length ? heights.map((value) => `${value}p`).join(', ') : 'não informadas'],
        ['Tamanho estimado', item.filesize ? formatBytes(item.filesize) : 'não informado'],
        ['Áudio separado', item.has_separate_audio ? 'sim (será unido ao vídeo)' : ''],
      ]))));
  showOptions(heights, item.platform);
}

function showOptions(heights, platform) {
  $('#link-height').replaceChildren(...heightOptions(heights));
  $('#link-mode').hidden = platform !== 'youtube';
  $('#link-options').hidden = false;
  updateFormat();
}

function updateFormat() {
  const audio = $('#link-format-audio').checked;
  $('#link-height').disabled = audio;
  for (const input of document.querySelectorAll('input[name=link-mode]')) input.disabled = audio;
  if (listShown()) $('#link-download').textContent = audio ? 'Baixar selecionados (MP3)' : 'Baixar selecionados';
  else $('#link-download').textContent = audio ? 'Baixar MP3' : 'Baixar vídeo';
}

async function analyse(button) {
  const url = $('#link-url').value.trim();
  analysed = null;
  dropList();
  $('#link-options').hidden = true;
  $('#link-summary').replaceChildren();
  const messages = $('#link-messages');
  show(messages);
  const reply = await withBusy(button, 'Analisando', messages,
    () => runTask(messages, url, '/api/social/analyze', { url }));
  // The first analysis installs the extractor when there was none.
  refreshExtractor();
  if (!reply) return;
  if (reply.kind === 'list') {
    analysed = reply;
    showList(reply);
    showOptions(LIST_HEIGHTS, reply.platform);
    return;
  }
  analysed = reply.item;
  renderSummary(analysed);
}

// A link download; a failed or cancelled one offers to run again with the
// same choices.
async function downloadLink(title, body) {
  await runTask($('#link-result'), title, '/api/social/download', body, {
    download: true,
    result: (reply) => message('ok', 'Download concluído.', {
      children: [
        facts([['Arquivo', reply.filename], ['Caminho', reply.path], ['Tamanho', formatBytes(reply.size)]]),
        fileButtons(reply.path),
      ],
    }),
    retry: () => downloadLink(title, body),
  });
}

// The options are those of the moment the download was asked for.
async function download() {
  if (!analysed) return;
  const audio = $('#link-format-audio').checked;
  const choices = {
    quality: $('#link-height').value,
    audio_only: audio,
    speed_mode: $('#link-mode-speed').checked,
    output_dir: outputDir(),
  };
  if (listShown()) {
    const entries = chosenEntries();
    if (entries.length) await downloadEntries(entries, choices);
    return;
  }
  // A site the extractor named goes back with its title, for its folder and the history.
  const other = !(analysed.platform in FIVE_PLATFORMS);
  const body = { url: analysed.url, ...choices, ...(other ? { site: analysed.platform, title: analysed.title } : {}) };
  await downloadLink(`${analysed.title || 'Mídia'}${audio ? ' (MP3)' : ''}`, body);
}

// The first web address in a dropped or pasted text, if any.
function linkIn(text) {
  for (const word of (text ?? '').split(/\s+/)) {
    try {
      const url = new URL(word);
      if (url.protocol === 'http:' || url.protocol === 'https:') return word;
    } catch {
      // Not an address; the next word may be.
    }
  }
  return '';
}

const isField = (element) => element instanceof Element
  && Boolean(element.closest('input, textarea, select, [contenteditable]:not([contenteditable=false])'));

// A link brought to the page, not to one of its fields, goes to the link box
// and is analysed at once.
function takeLink(url) {
  $('#tab-link').click();
  $('#link-url').value = url;
  $('#link-url').dispatchEvent(new Event('input'));
  // While an analysis runs the link waits in the box, as a typed one would.
  if (!$('#link-analyse').disabled) $('#link-form').requestSubmit();
}

function initLinkArrivals() {
  document.addEventListener('paste', (event) => {
    if (isField(event.target) || isField(document.activeElement)) return;
    const url = linkIn(event.clipboardData?.getData('text/plain'));
    if (!url) return;
    event.preventDefault();
    takeLink(url);
  });
  // A drop anywhere but a field would make the browser leave the page for the link.
  document.addEventListener('dragover', (event) => {
    if (isField(event.target) || !event.dataTransfer) return;
    const types = [...event.dataTransfer.types];
    if (types.includes('text/uri-list') || types.includes('text/plain')) {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    }
  });
  document.addEventListener('drop', (event) => {
    if (isField(event.target) || !event.dataTransfer) return;
    const url = linkIn(event.dataTransfer.getData('text/uri-list').split(/\r?\n/).find((line) => !line.startsWith('#')))
      || linkIn(event.dataTransfer.getData('text/plain'));
    if (!url) return;
    event.preventDefault();
    takeLink(url);
  });
}

export function initLink() {
  initLinkArrivals();
  $('#link-form').addEventListener('submit', (event) => {
    event.preventDefault();
    analyse($('#link-analyse'));
  });
  // Options describe the analysed link only; editing the link drops them.
  $('#link-url').addEventListener('input', () => {
    if (!analysed) return;
    analysed = null;
    dropList();
    $('#link-options').hidden = true;
  });
  for (const input of document.querySelectorAll('input[name=link-format]')) input.addEventListener('change', updateFormat);
  $('#link-download').addEventListener('click', download);
}
