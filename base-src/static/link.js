// Paste a link: analyse it, then download it as video (with a height and, for
// YouTube, a speed or quality mode) or as MP3. Downloads run side by side,
// each with its own card and result; a new analysis leaves them alone.
import { outputDir } from './folder.js';
import { fileButtons, runTask } from './tasks.js';
import {
  $, facts, formatBytes, formatDuration, h, kindName, message, platformName, preview, show, withBusy,
} from './ui.js';

let analysed = null;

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
  $('#link-height').replaceChildren(...heightOptions(heights));
  $('#link-mode').hidden = item.platform !== 'youtube';
  $('#link-options').hidden = false;
  updateFormat();
}

function updateFormat() {
  const audio = $('#link-format-audio').checked;
  $('#link-height').disabled = audio;
  for (const input of document.querySelectorAll('input[name=link-mode]')) input.disabled = audio;
  $('#link-download').textContent = audio ? 'Baixar MP3' : 'Baixar vídeo';
}

async function analyse(button) {
  const url = $('#link-url').value.trim();
  analysed = null;
  $('#link-options').hidden = true;
  $('#link-summary').replaceChildren();
  const messages = $('#link-messages');
  show(messages);
  const reply = await withBusy(button, 'Analisando', messages,
    () => runTask(messages, url, '/api/social/analyze', { url }));
  if (!reply) return;
  analysed = reply.item;
  renderSummary(analysed);
}

// The options are those of the moment the download was asked for.
async function download() {
  if (!analysed) return;
  const audio = $('#link-format-audio').checked;
  const body = {
    url: analysed.url,
    quality: $('#link-height').value,
    audio_only: audio,
    speed_mode: $('#link-mode-speed').checked,
    output_dir: outputDir(),
  };
  const title = `${analysed.title || 'Mídia'}${audio ? ' (MP3)' : ''}`;
  await runTask($('#link-result'), title, '/api/social/download', body, {
    download: true,
    result: (reply) => message('ok', 'Download concluído.', {
      children: [
        facts([['Arquivo', reply.filename], ['Caminho', reply.path], ['Tamanho', formatBytes(reply.size)]]),
        fileButtons(reply.path),
      ],
    }),
  });
}

export function initLink() {
  $('#link-form').addEventListener('submit', (event) => {
    event.preventDefault();
    analyse($('#link-analyse'));
  });
  // Options describe the analysed link only; editing the link drops them.
  $('#link-url').addEventListener('input', () => {
    if (!analysed) return;
    analysed = null;
    $('#link-options').hidden = true;
  });
  for (const input of document.querySelectorAll('input[name=link-format]')) input.addEventListener('change', updateFormat);
  $('#link-download').addEventListener('click', download);
}
