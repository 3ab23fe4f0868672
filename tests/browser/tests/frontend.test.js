// The front-end page against the real service: the captured list, the output
// folder, link analysis and download, Pinterest analysis, and the cards that
// follow and stop long work.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { launchBrowser, linksOutsideTheWeb, openPage, watchPage } from '../support/browser.js';
import { startHttpFixture, startProxyFixture } from '../support/fixtures.js';
import { makeImage, makeVideo } from '../support/media.js';
import { SERVICE, api, eventually, items, startService, tempFolder } from '../support/service.js';

const ARTIFACTS = path.join(import.meta.dirname, '..', 'artifacts');

let folder;
let media;
let proxy;
let service;
let browser;
let opened = [];
let openerLog; // what the service asked the file manager to open

// A row as the extension sends it, its media on the local fixture.
function capture(overrides = {}) {
  return {
    platform: 'instagram', post_id: 'Cfeira1', post_url: 'https://www.instagram.com/p/Cfeira1/',
    source_page_url: 'https://www.instagram.com/autora.teste/', media_url: `${media.url}/photo-a.jpg`,
    thumbnail: `${media.url}/thumb.jpg`, media_type: 'image', width: 1080, height: 1350,
    slide_index: 1, title: 'Feira de domingo', author: 'autora.teste', ...overrides,
  };
}

async function add(...rows) {
  const reply = await api('/api/add', { items: rows });
  assert.equal(reply.status, 200);
}

async function open(viewport) {
  const opening = await openPage(browser, SERVICE, viewport);
  opened.push(opening);
  return opening.page;
}

// A page whose downloads go to `output`.
async function openSavingTo(output, viewport) {
  const page = await open(viewport);
  await page.evaluate((dir) => localStorage.setItem('plumora.pasta_destino', dir), output);
  await page.reload();
  return page;
}

// The page is meant to meet a refused load here: an error reply that it
// shows (a service path) or a missing image (a full address).
function expectFailedLoad(page, address) {
  opened.find((opening) => opening.page === page).expectFailedLoad(address.startsWith('/') ? SERVICE + address : address);
}

// Rows changed by Pinterest analysis do not move the revision: the page
// must fetch the list again on its own.
const revision = async () => (await api('/api/bridge/state')).body.revision;
const rowWith = (page, text) => page.locator('#items-body tr', { hasText: text });

const rowCount = (page) => page.locator('#items-body tr').count();
const waitRows = (page, count) => eventually(async () => (await rowCount(page)) === count, `${count} listed rows`);

function writeBytes(dir, name, size) {
  const file = path.join(dir, name);
  writeFileSync(file, randomBytes(size));
  return file;
}

const openedPaths = () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8') : '');

function filesBelow(root) {
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true }).map((name) => path.join(root, name))
    .filter((file) => statSync(file).isFile());
}

before(async () => {
  folder = tempFolder('plumora-frontend-');
  mkdirSync(ARTIFACTS, { recursive: true });
  media = await startHttpFixture({
    '/thumb.jpg': makeImage(folder, 'thumb.jpg', 160, 160, '#20C975'),
    '/photo-a.jpg': makeImage(folder, 'photo-a.jpg', 1080, 1350, '#2F6FB0'),
    '/photo-b.jpg': makeImage(folder, 'photo-b.jpg', 1080, 1080, '#B0562F'),
    '/pin.jpg': makeImage(folder, 'pin.jpg', 736, 1104, '#8E2FB0'),
    '/devagar.jpg': { file: path.join(folder, 'photo-a.jpg'), delayMs: 1500 },
    // About 6 s for 2 MB: long enough to see a bar move and to stop it.
    '/grande.jpg': { file: writeBytes(folder, 'grande.bin', 2 * 1024 * 1024), trickleMs: 100 },
  });
  // yt-dlp's generic extractor takes a direct MP4 behind a platform address;
  // the proxy answers for that host, so the platform check passes.
  const clip = makeVideo(folder, 'clip.mp4', 3);
  // Pin pages whose meta tags name their image: the page probe's road.
  const pinPage = (title, image, width, height) => `<!doctype html><html><head><title>Pin</title>
    <meta property="og:title" content="${title}">
    <meta property="og:image" content="${media.url}/${image}">
    <meta property="og:image:width" content="${width}"><meta property="og:image:height" content="${height}">
    </head><body></body></html>`;
  proxy = await startProxyFixture({
    '/plumora/clip.mp4': clip,
    '/plumora/lento.mp4': { file: clip, delayMs: 4000 },
    // About 10 s for 1.1 MB: it still runs while a second link is analysed and downloaded.
    '/plumora/grande.mp4': { file: makeVideo(folder, 'grande.mp4', 20), trickleMs: 300 },
    '/pin/880011/': { type: 'text/html; charset=utf-8', body: pinPage('Salada de verão', 'pin.jpg', 736, 1104) },
    '/pin/880012/': { type: 'text/html; charset=utf-8', body: pinPage('Torta de limão', 'photo-b.jpg', 1080, 1080) },
  });
  // A file manager that only notes what it was asked to show.
  const bin = path.join(folder, 'bin');
  mkdirSync(bin);
  openerLog = path.join(folder, 'opened.log');
  for (const name of ['xdg-open', 'gdbus']) {
    writeFileSync(path.join(bin, name), `#!/bin/sh\necho "${name} $*" >> '${openerLog}'\n`, { mode: 0o755 });
  }
  service = await startService({
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      http_proxy: proxy.url, HTTP_PROXY: proxy.url, https_proxy: proxy.url, HTTPS_PROXY: proxy.url,
      no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost', BROWSER: 'true',
      // No release there: an update fails as it would without a network.
      PLUMORA_TEST_EXTRACTOR_RELEASES: `${media.url}/release/`,
    },
  });
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const { page, faults } of opened) {
    if (!page.isClosed()) assert.deepEqual(await linksOutsideTheWeb(page), [], 'the page links web addresses only');
    await page.close();
    assert.deepEqual(faults(), [], 'the page had no script errors and no unexpected failed loads');
  }
  opened = [];
  if (service) await api('/api/clear', {});
});

after(async () => {
  await browser?.close();
  await service?.stop();
  await media?.close();
  await proxy?.close();
  rmSync(folder, { recursive: true, force: true });
});

describe('captured list', () => {
  test('shows rows added through the API and follows new ones without a reload', async () => {
    await add(capture(), capture({ slide_index: 2, media_url: `${media.url}/photo-b.jpg`, width: 1080, height: 1080 }));
    const page = await open();
    await waitRows(page, 2);
    const first = page.locator('#items-body tr').first();
    assert.match(await first.textContent(), /Feira de domingo.*@autora\.teste · slide 1.*Instagram.*Imagem.*Melhor disponível.*1080 × 1350/s);
    assert.equal(await page.locator('#tab-count').textContent(), '2');
    await eventually(() => first.locator('img.thumb').evaluate((img) => img.complete && img.naturalWidth === 160),
      'the thumbnail from the capture');

    await add(capture({ platform: 'pinterest', post_id: '7001', post_url: 'https://www.pinterest.com/pin/7001/',
      media_url: `${media.url}/pin.jpg`, media_type: 'pending', title: 'Pin novo', author: '' }));
    await waitRows(page, 3);
    assert.match(await page.locator('#items-body tr', { hasText: 'Pin novo' }).textContent(), /Pin novo.*Autor não informado.*Pinterest.*Pendente/s);
  });

  test('a long list draws only the rows in view, searches, selects and follows new rows by changes', async () => {
    const total = 3000;
    const batch = [];
    for (let i = 0; i < total; i += 1) {
      batch.push(capture({
        post_id: `Long${i}`, title: i === 1234 ? 'Pôr do sol na praia' : `Publicação ${i}`,
        platform: i % 3 === 0 ? 'pinterest' : 'instagram', media_type: i % 5 === 0 ? 'video' : 'image',
        media_url: `${media.url}/photo-a.jpg?n=${i}`, thumbnail: '',
      }));
    }
    for (let at = 0; at < total; at += 1000) await add(...batch.slice(at, at + 1000));
    const page = await open();
    const requests = [];
    page.on('request', (request) => requests.push(new URL(request.url()).pathname));
    await eventually(async () => (await page.locator('#tab-count').textContent()) === String(total), 'the whole list');
    const drawn = await rowCount(page);
    assert.ok(drawn > 0 && drawn < 100, `${drawn} rows drawn of ${total}`);

    // The last row comes into view when the list is scrolled to its end.
    const lastTitle = (await items()).at(-1).title;
    assert.equal(await rowWith(page, lastTitle).count(), 0);
    await page.locator('#items-after').evaluate((end) => end.scrollIntoView({ block: 'end' }));
    await eventually(async () => (await page.locator('#items-body tr').last().textContent()).includes(lastTitle),
      'the last row drawn');
    assert.ok(await rowCount(page) < 100);

    // Selection by platform covers every row, drawn or not.
    await page.selectOption('#select-platform', 'pinterest');
    assert.equal(await page.locator('#selection-info').textContent(), `1000 de ${total} mídias selecionadas`);
    await page.click('#select-none');

    // The header's columns, which no search result moves.
    const columns = () => page.locator('#items-table thead th').evaluateAll((cells) => cells.map((cell) => {
      const box = cell.getBoundingClientRect();
      return `${Math.round(box.left)}+${Math.round(box.width)}`;
    }));
    const shownColumns = await columns();
    // The search looks at title (without accents), author and post id.
    for (const [words, expected] of [['por do SOL', 'Pôr do sol na praia'], ['Long2999', 'Publicação 2999'],
      ['autora.teste praia', 'Pôr do sol na praia']]) {
      await page.fill('#search-items', words);
      await waitRows(page, 1);
      assert.match(await page.locator('#items-body tr').textContent(), new RegExp(expected), words);
    }
    await page.click('#select-all');
    assert.equal(await page.locator('#selection-info').textContent(), `1 de ${total} mídias selecionada`,
      'selecting all takes the rows the search shows');
    await page.fill('#search-items', 'nada parecido');
    await waitRows(page, 0);
    assert.equal(await page.locator('#search-empty').isVisible(), true);
    assert.deepEqual(await columns(), shownColumns, 'the header keeps its columns with no row found');
    await page.fill('#search-items', '');

    // A new capture arrives as a change, without fetching the whole list again.
    requests.length = 0;
    await add(capture({ post_id: 'Novo', title: 'Chegou agora', media_url: `${media.url}/photo-b.jpg` }));
    await eventually(async () => (await page.locator('#tab-count').textContent()) === String(total + 1), 'the new row');
    await page.locator('#items-table').evaluate((table) => table.scrollIntoView({ block: 'start' }));
    await eventually(async () => (await rowWith(page, 'Chegou agora').count()) === 1, 'the new row drawn on top');
    assert.ok(requests.includes('/api/items/changes'));
    assert.ok(!requests.includes('/api/items'), 'no full list fetched for an add');
  });

  test('selects by platform and kind, and deletes the selection', async () => {
    await add(capture(), capture({ media_type: 'video', slide_index: 2, media_url: `${media.url}/clip.mp4`, quality: '720p' }),
      capture({ platform: 'pinterest', post_id: '7002', media_url: `${media.url}/pin.jpg` }));
    const page = await open();
    await waitRows(page, 3);
    await page.selectOption('#select-platform', 'pinterest');
    assert.equal(await page.locator('#selection-info').textContent(), '1 de 3 mídias selecionada');
    await page.selectOption('#select-kind', 'video');
    assert.equal(await page.locator('#select-platform').inputValue(), '', 'the platform is no longer the choice');
    assert.equal(await page.locator('#items-body tr.is-selected').count(), 1);
    assert.match(await page.locator('#items-body tr.is-selected').textContent(), /Vídeo.*720p/s);
    await page.click('#delete-selected');
    const ask = page.locator('#confirm-delete');
    assert.match(await ask.textContent(), /Excluir 1 mídia da lista\?/);
    await ask.getByRole('button', { name: 'Cancelar' }).click();
    assert.equal((await items()).length, 3, 'cancelling keeps the rows');
    await page.click('#delete-selected');
    await ask.getByRole('button', { name: 'Excluir', exact: true }).click();
    await waitRows(page, 2);
    assert.match(await page.locator('#captures-messages').textContent(), /1 mídia removida da lista/);
    assert.deepEqual((await items()).map((row) => row.media_type).sort(), ['image', 'image']);

    await page.click('#select-all');
    assert.equal(await page.locator('#check-all').isChecked(), true);
    await page.selectOption('#select-platform', 'instagram');
    await page.selectOption('#select-kind', 'image');
    await page.click('#select-none');
    assert.equal(await page.locator('#items-body tr.is-selected').count(), 0);
    assert.deepEqual([await page.locator('#select-platform').inputValue(), await page.locator('#select-kind').inputValue()],
      ['', ''], 'both selectors back to their placeholders');
    assert.equal(await page.locator('#delete-selected').isDisabled(), true);
  });

  test('links a row to its post only for web addresses', async () => {
    const cases = [
      ['https://www.instagram.com/p/Web1/', true],
      ['http://www.instagram.com/p/Web2/', true],
      ['HTTPS://www.instagram.com/p/Web3/', true],
      ['javascript:alert(1)', false],
      ['JavaScript:alert(1)', false],
      [' javascript:alert(1)', false],
      ['data:text/html,<b>x</b>', false],
      ['file:///etc/passwd', false],
      ['/p/relativo/', false],
    ];
    await add(...cases.map(([post_url], index) => capture({ post_id: `Link${index}`, post_url, title: `Título ${index}` })));
    const page = await open();
    await waitRows(page, cases.length);
    for (const [index, [postUrl, linked]] of cases.entries()) {
      const links = rowWith(page, `Título ${index}`).locator('.row-title a');
      assert.equal(await links.count(), linked ? 1 : 0, postUrl);
      if (linked) assert.equal(await links.getAttribute('href'), postUrl);
    }
  });

  test('a carousel\'s slides come together in slide order, each named by its slide', async () => {
    await add(capture({ post_id: 'Csolo', title: 'Foto única', media_url: `${media.url}/photo-b.jpg` }),
      ...[3, 1, 2].map((slide) => capture({ slide_index: slide, media_url: `${media.url}/photo-a.jpg?s=${slide}` })),
      capture({ post_id: 'Coutro', title: 'Outro post', media_url: `${media.url}/pin.jpg` }));
    const page = await open();
    await waitRows(page, 5);
    const lines = await page.locator('#items-body tr .cell-media').evaluateAll((cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(lines.map((line) => line.replace(/@.*/, '') + (line.match(/slide \d/)?.[0] ?? '')),
      ['Foto única', 'Feira de domingoslide 1', 'Feira de domingoslide 2', 'Feira de domingoslide 3', 'Outro post']);
  });

  test('a click on the title line beside the post link selects the row; the link covers its text', async () => {
    await add(capture());
    const page = await open();
    await waitRows(page, 1);
    const link = page.locator('#items-body .row-title a');
    const line = await page.locator('#items-body .row-title').boundingBox();
    const text = await link.boundingBox();
    assert.ok(text.width < line.width / 2, `the link is ${text.width} px wide on a ${line.width} px line`);
    const popups = [];
    page.context().on('page', (popup) => popups.push(popup));
    await page.mouse.click(text.x + text.width + 40, text.y + text.height / 2);
    assert.equal(await page.locator('#items-body tr.is-selected').count(), 1, 'the row is selected');
    await page.mouse.click(text.x + text.width + 40, text.y + text.height / 2);
    assert.equal(await page.locator('#items-body tr.is-selected').count(), 0, 'a second click unselects it');
    assert.equal(popups.length, 0, 'no post was opened');
  });

  test('looks busy, not empty, until the first list arrives', async () => {
    await add(capture());
    const watched = watchPage(await browser.newPage({ viewport: { width: 1100, height: 720 } }));
    opened.push(watched);
    const { page } = watched;
    const gate = (pattern) => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      page.route(pattern, async (route) => { await held; await route.continue(); });
      return release;
    };
    const releaseScript = gate('**/static/app.js');
    const releaseList = gate('**/api/items');
    // The page's module script runs before DOMContentLoaded; the markup alone shows first.
    await page.goto(SERVICE, { waitUntil: 'commit' });
    await page.locator('#tab-count').waitFor();
    const loading = async (stage) => {
      assert.equal(await page.locator('#items-loading').isVisible(), true, `loading shown ${stage}`);
      assert.equal(await page.locator('#items-empty').isVisible(), false, `no empty list ${stage}`);
      for (const id of ['#download-selected', '#delete-selected', '#clear-all', '#deep-analyze']) {
        assert.equal(await page.locator(id).isDisabled(), true, `${id} off ${stage}`);
      }
      assert.notEqual(await page.locator('#tab-count').textContent(), '0', `no count of 0 ${stage}`);
    };
    await loading('before the script');
    releaseScript();
    await page.locator('#service-status.pill-ok').waitFor();
    await loading('before the list');
    releaseList();
    await waitRows(page, 1);
    assert.equal(await page.locator('#items-loading').isVisible(), false);
    assert.equal(await page.locator('#tab-count').textContent(), '1');
    assert.equal(await page.locator('#clear-all').isEnabled(), true);
  });

  test('a first run says what to do next, with both ways at hand', async () => {
    const page = await open();
    const empty = page.locator('#items-empty');
    await empty.waitFor();
    assert.match(await empty.textContent(), /extensão.*link/s);
    await empty.getByRole('button', { name: 'Instalar a extensão' }).click();
    assert.equal(await page.locator('#painel-extensao').isVisible(), true);
    await page.click('#tab-capturas');
    await empty.getByRole('button', { name: 'Colar um link' }).click();
    assert.equal(await page.locator('#painel-link').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'link-url');
  });

  test('deep analysis is offered only for selected Pins', async () => {
    const page = await open();
    await page.locator('#items-empty').waitFor();
    assert.equal(await page.locator('#deep-analyze').isDisabled(), true, 'off with an empty list');
    await add(capture(), capture({ platform: 'pinterest', post_id: '7003', media_url: `${media.url}/pin.jpg`, title: 'Um Pin' }));
    await waitRows(page, 2);
    assert.equal(await page.locator('#deep-analyze').isDisabled(), true, 'off with nothing selected');
    await page.selectOption('#select-platform', 'instagram');
    assert.equal(await page.locator('#deep-analyze').isDisabled(), true, 'off with no Pin selected');
    await rowWith(page, 'Um Pin').locator('.row-check').check();
    assert.equal(await page.locator('#deep-analyze').isEnabled(), true, 'on with a Pin selected');
  });

  test('clears everything only after a confirmation', async () => {
    await add(capture(), capture({ slide_index: 2, media_url: `${media.url}/photo-b.jpg` }));
    const page = await open();
    await waitRows(page, 2);
    await page.click('#clear-all');
    await page.locator('#confirm-clear').getByRole('button', { name: 'Cancelar' }).click();
    assert.equal((await items()).length, 2, 'cancelling keeps the list');
    // A quick hand asks again before the dialog's closing is told (a busy
    // page takes a key press before that news): the new answer still counts.
    await page.click('#clear-all');
    await page.evaluate(() => {
      document.querySelector('#confirm-clear').close();
      document.querySelector('#clear-all').click();
    });
    await page.locator('#confirm-clear').getByRole('button', { name: 'Limpar tudo' }).click();
    await waitRows(page, 0);
    assert.equal(await page.locator('#items-empty').isVisible(), true);
    assert.equal((await items()).length, 0);
  });
});

describe('download of captured media', () => {
  test('saves the selection into the typed folder and sums up saved, skipped and failed items', async () => {
    const output = tempFolder('plumora-output-');
    await add(capture(), capture({ slide_index: 2, media_url: `${media.url}/photo-b.jpg` }),
      capture({ post_id: 'Csumiu', media_url: `${media.url}/missing.jpg`, thumbnail: `${media.url}/missing.jpg`, title: 'Sumiu' }));
    const page = await open();
    expectFailedLoad(page, `${media.url}/missing.jpg`);
    await waitRows(page, 3);
    await page.click('#folder-more summary');
    await page.fill('#folder-typed', output);
    await page.click('#folder-form button[type=submit]');
    await eventually(async () => (await page.locator('#folder-current').getAttribute('title')) === output, 'the folder choice');

    await page.click('#select-all');
    await page.click('#download-selected');
    assert.equal(await page.locator('#items-body [aria-live], #items-body [role=status]').count(), 0,
      'the rows are no live regions: the batch is announced once');
    const summary = page.locator('#captures-messages .message');
    await summary.waitFor();
    assert.equal(await page.locator('#captures-messages').getAttribute('aria-live'), 'polite');
    assert.match(await summary.textContent(), /2 arquivos baixados · 0 já existiam · 1 erro/);
    // The reason in Portuguese first, the client's own text kept as detail.
    const failed = summary.locator('.error-list li');
    assert.match(await failed.textContent(), /^Sumiu \(Csumiu\) · slide 1: A mídia não foi encontrada no site; pode ter sido removida \(HTTP 404\)\./);
    assert.match(await failed.locator('details.technical pre').textContent(), /^404 Client Error: Not Found for url: .*missing\.jpg$/);
    await page.screenshot({ path: path.join(ARTIFACTS, 'download-resumo-1100x720.png') });
    const saved = filesBelow(path.join(output, 'instagram', 'imagens')).map((file) => path.basename(file)).sort();
    assert.deepEqual(saved, ['Feira de domingo [Cfeira1]_slide_01.jpg', 'Feira de domingo [Cfeira1]_slide_02.jpg']);

    // The choice outlives the page, and a second run skips what exists.
    await page.reload();
    assert.equal(await page.locator('#folder-current').getAttribute('title'), output);
    await waitRows(page, 3);
    await page.click('#select-all');
    await page.click('#download-selected');
    await eventually(async () => /0 arquivos baixados · 2 já existiam · 1 erro/.test(
      await page.locator('#captures-messages').textContent()), 'the second summary');
    // Nothing saved this time, yet the files are there to be seen.
    await page.locator('#captures-messages .message').getByRole('button', { name: 'Abrir pasta' }).click();
    await eventually(() => openedPaths().includes(`xdg-open ${path.join(output, 'instagram', 'imagens')}\n`),
      'the folder of the files that existed');
    rmSync(output, { recursive: true, force: true });
  });

  test('the header names the real default folder', async () => {
    const page = await open();
    const home = path.join(service.home, 'Plumora'); // this home has no Downloads folder
    await eventually(async () => (await page.locator('#folder-current').getAttribute('title')) === home, 'the default folder');
    assert.equal((await page.locator('#folder-current').textContent()).replace(/\u200E/g, ''), home);
    assert.equal(await page.locator('#folder-kind').textContent(), '(padrão)');
  });

  test('suggested folders are offered, and a failed folder chooser is explained', async () => {
    const page = await open();
    await page.click('#folder-more summary');
    const suggestion = page.locator('#folder-defaults button', { hasText: 'Pasta do programa' });
    await suggestion.waitFor();
    assert.equal(await suggestion.getAttribute('title'), path.join(service.home, 'downloads'));
    await suggestion.click();
    await eventually(async () => (await page.locator('#folder-current').getAttribute('title'))
      === path.join(service.home, 'downloads'), 'the suggested folder as the choice');
    assert.equal(existsSync(path.join(service.home, 'downloads')), true, 'the check made the folder');

    // No desktop here: the chooser cannot open, and the page says why.
    expectFailedLoad(page, '/api/select-folder');
    await page.click('#folder-choose');
    await page.locator('#folder-messages .message-error').waitFor({ timeout: 30000 });
    assert.match(await page.locator('#folder-messages').textContent(), /Não foi possível abrir o seletor de pastas\./);
    assert.equal(await page.locator('#folder-messages details.technical').count(), 1, 'the technical text is kept');
  });

  test('a relative folder is refused with the service\'s message', async () => {
    const page = await open();
    await page.click('#folder-more summary');
    await page.fill('#folder-typed', 'downloads');
    expectFailedLoad(page, '/api/validate-output-folder');
    await page.click('#folder-form button[type=submit]');
    await page.locator('#folder-messages .message-error').waitFor();
    assert.match(await page.locator('#folder-messages').textContent(), /Escolha uma pasta real no computador antes de baixar\./);
  });

  test('a folder typed while the suggestions load is kept', async () => {
    const page = await open();
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/api/default-folders', async (route) => { await held; await route.continue(); });
    await page.click('#folder-more summary');
    await page.fill('#folder-typed', '/tmp/digitada');
    release();
    await page.locator('#folder-defaults button.chip').first().waitFor();
    assert.equal(await page.locator('#folder-typed').inputValue(), '/tmp/digitada');
  });
});

describe('paste a link', () => {
  test('analyses a Facebook link and downloads it as video, then as MP3', async () => {
    const output = tempFolder('plumora-link-');
    const page = await openSavingTo(output);
    await page.click('#tab-link');
    await page.fill('#link-url', 'http://www.facebook.com/plumora/clip.mp4');
    await page.click('#link-analyse');
    await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('#link-summary .eyebrow').textContent(), 'Facebook · Vídeo',
      'a direct video file is a video');
    assert.match(await page.locator('#link-summary').textContent(), /clip/);
    assert.equal(await page.locator('#link-mode').isVisible(), false, 'speed/quality is for YouTube only');
    await page.click('#link-download');
    const done = page.locator('#link-result .message-ok');
    await done.waitFor({ timeout: 120000 });
    await page.screenshot({ path: path.join(ARTIFACTS, 'link-baixado-1100x720.png') });
    assert.equal(await page.locator('#link-download').isEnabled(), true, 'the button is back after the reply');
    const files = filesBelow(path.join(output, 'facebook', 'videos'));
    assert.equal(files.length, 1);
    assert.match(await done.textContent(), new RegExp(path.basename(files[0]).replace(/[.[\]()]/g, '\\$&')));
    assert.match(await done.textContent(), /KB|MB/);

    await page.check('#link-format-audio');
    assert.equal(await page.locator('#link-height').isDisabled(), true, 'no height for audio');
    assert.equal(await page.locator('#link-download').textContent(), 'Baixar MP3');
    await page.click('#link-download');
    // The MP3 has a card of its own, above the video's result.
    await eventually(async () => await page.locator('#link-result .message-ok').count() === 2,
      'the MP3 beside the video', 120000);
    const audio = filesBelow(path.join(output, 'facebook', 'audios'));
    assert.equal(audio.length, 1);
    assert.match(path.basename(audio[0]), /\.mp3$/);
    const audioResult = await page.locator('#link-result .task-card').first().textContent();
    assert.ok(audioResult.includes(path.basename(audio[0])) && audioResult.includes(audio[0]), 'the MP3 named with its path');
    assert.equal(await page.locator('#link-download').textContent(), 'Baixar MP3', 'the label is back');
    rmSync(output, { recursive: true, force: true });
  });

  test('a YouTube link offers the speed or quality mode, and the choice goes with the download', async () => {
    const output = tempFolder('plumora-youtube-');
    const page = await openSavingTo(output);
    await page.click('#tab-link');
    await page.fill('#link-url', ' http://youtu.be/plumora/clip.mp4 ');
    await page.click('#link-analyse');
    await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
    assert.match(await page.locator('#link-summary .eyebrow').textContent(), /^YouTube/);
    assert.equal(await page.locator('#link-mode').isVisible(), true);
    assert.equal(await page.locator('#link-mode-speed').isChecked(), true, 'speed mode first');
    await page.check('#link-mode-quality');
    const sent = page.waitForRequest((request) => request.url().endsWith('/api/social/download'));
    await page.click('#link-download');
    const { task_id: taskId, ...choice } = (await sent).postDataJSON();
    assert.deepEqual(choice, {
      url: 'http://youtu.be/plumora/clip.mp4', quality: '0', audio_only: false, speed_mode: false, output_dir: output,
    });
    assert.match(taskId, /^[A-Za-z0-9_-]{1,64}$/, 'a task id the service lists');
    await page.locator('#link-result .message-ok').waitFor({ timeout: 120000 });
    assert.equal(filesBelow(path.join(output, 'youtube', 'videos')).length, 1);
    rmSync(output, { recursive: true, force: true });
  });

  test('a long analysis shows its elapsed time while the list keeps following captures', async () => {
    const page = await open();
    await page.click('#tab-link');
    await page.fill('#link-url', 'http://www.tiktok.com/plumora/lento.mp4');
    await page.click('#link-analyse');
    const button = page.locator('#link-analyse');
    await eventually(async () => /Analisando\s*[1-9]\d* s/.test(await button.textContent()), 'the elapsed seconds');
    assert.equal(await button.isDisabled(), true);
    await add(capture({ title: 'Chegou durante a análise' }));
    await eventually(async () => (await page.locator('#tab-count').textContent()) === '1', 'the new capture counted');
    assert.match(await button.textContent(), /Analisando/, 'the analysis is still running');
    await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
    assert.match(await page.locator('#link-summary').textContent(), /TikTok/);
    assert.equal(await button.textContent(), 'Analisar');
  });

  test('a link pasted into the page or dropped onto it is analysed; one pasted into a field stays there', async () => {
    const page = await open();
    await page.locator('#service-status.pill-ok').waitFor();
    const analysed = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/social/analyze')) analysed.push(request.postDataJSON().url);
    });
    // Events as the browser sends them: a paste with the clipboard's text, a drop with the dragged link.
    const bring = (kind, target, text) => page.evaluate(([how, selector, link]) => {
      const data = new DataTransfer();
      if (how === 'drop') data.setData('text/uri-list', `# arrastado\r\n${link}`);
      data.setData('text/plain', link);
      const event = how === 'paste'
        ? new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
        : new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
      const element = document.querySelector(selector);
      element.focus?.();
      element.dispatchEvent(event);
      return event.defaultPrevented;
    }, [kind, target, text]);
    const cases = [
      ['paste', 'body', 'veja http://www.tiktok.com/plumora/clip.mp4 aqui', 'http://www.tiktok.com/plumora/clip.mp4'],
      ['paste', '#search-items', 'http://www.facebook.com/plumora/clip.mp4', null],
      ['paste', 'body', 'sem link nenhum', null],
      ['drop', '#items-table', 'http://www.facebook.com/plumora/clip.mp4', 'http://www.facebook.com/plumora/clip.mp4'],
    ];
    for (const [kind, target, text, taken] of cases) {
      await page.click('#tab-capturas');
      await page.evaluate(() => document.activeElement?.blur());
      const before = await page.locator('#link-url').inputValue();
      const handled = await bring(kind, target, text);
      const what = `${kind} of "${text}" on ${target}`;
      assert.equal(handled, Boolean(taken), `${what}: taken by the page`);
      if (!taken) {
        assert.equal(await page.locator('#link-url').inputValue(), before, `${what}: the link box unchanged`);
        continue;
      }
      assert.equal(await page.locator('#painel-link').isVisible(), true, `${what}: the link panel shown`);
      assert.equal(await page.locator('#link-url').inputValue(), taken, `${what}: in the link box`);
      await eventually(() => analysed.at(-1) === taken, `${what}: analysed`);
      await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
      await eventually(async () => (await page.locator('#link-analyse').textContent()) === 'Analisar', 'the analysis over');
    }
    assert.equal(analysed.length, 2, 'one analysis per link brought');
  });

  test('a link that is no web address gets the service\'s own message', async () => {
    const page = await open();
    await page.click('#tab-link');
    await page.fill('#link-url', 'ftp://example.org/video');
    expectFailedLoad(page, '/api/social/analyze');
    await page.click('#link-analyse');
    await page.locator('#link-messages .message-error').waitFor();
    assert.match(await page.locator('#link-messages').textContent(), /Link inválido\./);
    assert.equal(await page.locator('#link-analyse').isEnabled(), true, 'the button is back after the reply');
  });
});

describe('extractor', () => {
  test('the link panel names the loaded yt-dlp, says when it is old, and shows a failed update', async () => {
    const { body: extractor } = await api('/api/extractor');
    const page = await open();
    await page.click('#tab-link');
    const line = page.locator('#extractor-line');
    await eventually(async () => (await line.textContent()) === `Extrator: yt-dlp ${extractor.version} (sistema)`,
      'the extractor line');
    const warning = page.locator('#extractor-warning');
    assert.equal(await warning.isVisible(), extractor.age_days > 90);
    if (extractor.age_days > 90) {
      assert.equal(await warning.textContent(),
        `O extrator tem ${extractor.age_days} dias; os sites mudam com frequência. Atualize para continuar baixando.`);
    }
    assert.equal(await page.locator('#extractor-rollback').isVisible(), false, 'no update to go back from');
    expectFailedLoad(page, '/api/extractor/update');
    await page.click('#extractor-update');
    const failure = page.locator('#extractor-messages .message-error');
    await failure.waitFor({ timeout: 60000 });
    assert.match(await failure.textContent(), /Não foi possível baixar a atualização do extrator\./);
    assert.match(await failure.locator('pre').textContent(), /404/);
    assert.equal(await line.textContent(), `Extrator: yt-dlp ${extractor.version} (sistema)`, 'nothing changed');
    await page.screenshot({ path: path.join(ARTIFACTS, 'extrator-1100x720.png') });
  });

  // Only a fresh Windows install has no extractor: the service's replies for
  // that state stand in for the real ones here.
  test('with no extractor installed the panel says so and installs one as a task', async () => {
    const watched = watchPage(await browser.newPage({ viewport: { width: 1100, height: 720 } }));
    opened.push(watched);
    const { page } = watched;
    let installed = false;
    await page.route(`${SERVICE}/api/extractor`, (route) => route.fulfill({
      json: installed
        ? { ok: true, installed: true, version: '2030.01.01', source: 'atualizado', path: 'C:\\yt-dlp.exe', can_roll_back: true }
        : { ok: true, installed: false, version: null, source: null, path: null, can_roll_back: false, last_check: null },
    }));
    let asked;
    await page.route(`${SERVICE}/api/extractor/update`, async (route) => {
      asked = route.request().postDataJSON();
      await new Promise((resolve) => { setTimeout(resolve, 1500); });
      installed = true;
      await route.fulfill({
        json: { ok: true, updated: true, extractor: { installed: true, version: '2030.01.01', source: 'atualizado',
          path: 'C:\\yt-dlp.exe', can_roll_back: true, last_check: { version: '2030.01.01', installed: true } } },
      });
    });
    await page.goto(SERVICE);
    await page.click('#tab-link');
    const line = page.locator('#extractor-line');
    await eventually(async () => (await line.textContent()) === 'Extrator: não instalado', 'the line without extractor');
    assert.match(await page.locator('#extractor-warning').textContent(),
      /O extrator de mídia ainda não está instalado\. Ele é baixado e verificado na primeira análise/);
    const action = page.locator('#extractor-update');
    assert.equal(await action.textContent(), 'Instalar extrator');
    assert.equal(await page.locator('#extractor-rollback').isVisible(), false);
    await page.screenshot({ path: path.join(ARTIFACTS, 'extrator-nao-instalado-1100x720.png') });

    await action.click();
    const card = page.locator('#extractor-messages .task-card');
    await card.waitFor();
    assert.match(await card.textContent(), /Extrator de mídia \(yt-dlp\)/);
    assert.equal(await card.locator('.task-cancel').isVisible(), true, 'the install can be cancelled');
    const done = page.locator('#extractor-messages .message-ok');
    await done.waitFor();
    assert.match(await done.textContent(), /Extrator instalado: yt-dlp 2030\.01\.01\./);
    assert.match(asked?.task_id ?? '', /^t/, 'the install runs as a task of its own');
    assert.equal(await line.textContent(), 'Extrator: yt-dlp 2030.01.01 (atualizado)');
    assert.equal(await action.textContent(), 'Atualizar extrator');
    assert.equal(await page.locator('#extractor-warning').isVisible(), false);
  });
});

describe('Pinterest', () => {
  test('a failed Pin analysis offers the captured Pin, downloads it and shows the diagnostic', async () => {
    const output = tempFolder('plumora-pin-');
    await add(capture({ platform: 'pinterest', post_id: '424242', post_url: 'https://www.pinterest.com/pin/424242/',
      media_url: `${media.url}/pin.jpg`, thumbnail: `${media.url}/pin.jpg`, title: 'Bolo de cenoura', author: '' }));
    const page = await openSavingTo(output);
    await page.click('#tab-pinterest');
    await page.fill('#pin-url', 'https://br.pinterest.com/pin/424242/?utm=x');
    expectFailedLoad(page, '/api/analyze-url');
    await page.click('#pin-analyse');
    await page.locator('#pin-messages .message-warn').waitFor({ timeout: 90000 });
    assert.match(await page.locator('#pin-messages').textContent(),
      /A análise direta falhou, mas encontrei este Pin na captura do navegador\./);
    assert.match(await page.locator('#pin-result').textContent(), /Bolo de cenoura/);
    assert.match(await page.locator('#pin-result').textContent(), /análise híbrida/);
    assert.equal(await page.locator('#pin-messages .message-warn').isVisible(), true);
    assert.ok(await page.evaluate(() => document.querySelector('#pin-messages').getBoundingClientRect().top >= 0),
      'the warning stays in view at the smallest window');

    await page.getByRole('button', { name: 'Baixar a captura' }).click();
    await page.locator('#pin-result .message-ok').waitFor({ timeout: 60000 });
    assert.equal(filesBelow(path.join(output, 'pinterest', 'imagens')).length, 1);

    await page.click('#pin-show-log');
    await page.locator('#pin-log pre').waitFor();
    await page.screenshot({ path: path.join(ARTIFACTS, 'pin-alternativa-1100x720.png'), fullPage: true });
    const log = await page.locator('#pin-log pre').textContent();
    assert.match(log, /URL: https:\/\/www\.pinterest\.com\/pin\/424242\//);
    assert.match(log, /ETAPA: analise-hibrida/);
    rmSync(output, { recursive: true, force: true });
  });

  test('a Pin resolved from its page shows the source and stages, and downloads', async () => {
    const output = tempFolder('plumora-pin-ok-');
    const page = await openSavingTo(output);
    await page.click('#tab-pinterest');
    await page.fill('#pin-url', 'http://www.pinterest.com/pin/880011/');
    await page.click('#pin-analyse');
    await page.locator('#pin-result .media-card').waitFor({ timeout: 90000 });
    const text = await page.locator('#pin-result').textContent();
    assert.match(text, /Resolvido por metadados da página do Pin/);
    assert.match(text, /Salada de verão/);
    assert.match(text, /Qualidade736×1104/);
    assert.match(text, /concluído/);
    assert.match(text, /Falha do extrator/, 'the extractor\'s failure stays visible');
    await page.getByRole('button', { name: 'Adicionar à lista e baixar' }).click();
    await page.locator('#pin-result .message-ok').waitFor({ timeout: 60000 });
    assert.equal(filesBelow(path.join(output, 'pinterest', 'imagens')).length, 1);
    assert.equal((await items()).filter((row) => row.post_id === '880011').length, 1, 'the Pin joined the list');
    rmSync(output, { recursive: true, force: true });
  });

  test('without a captured Pin the failure names the diagnostic file', async () => {
    const page = await open();
    await page.click('#tab-pinterest');
    await page.fill('#pin-url', 'https://www.pinterest.com/pin/5550001/');
    expectFailedLoad(page, '/api/analyze-url');
    await page.click('#pin-analyse');
    await page.locator('#pin-messages .message-error').waitFor({ timeout: 90000 });
    const text = await page.locator('#pin-messages').textContent();
    assert.match(text, /Não consegui obter a mídia pelas estratégias disponíveis\./);
    assert.match(text, /pinterest_analysis\.log/);
  });

  // Pins 880011 and 880012 resolve from their pages; 880099 has no page.
  const pinRow = (id, overrides) => capture({ platform: 'pinterest', post_id: id, post_url: `http://www.pinterest.com/pin/${id}/`,
    source_page_url: 'https://www.pinterest.com/ana/receitas/', media_url: `${media.url}/thumb.jpg?pin=${id}`,
    media_type: 'pending', author: '', ...overrides });

  test('deep analysis of the selected rows updates them in the list and names each Pin that failed', async () => {
    await add(pinRow('880011', { title: 'Pin sem nome' }), pinRow('880099', { title: 'Pin quebrado' }),
      capture({ title: 'Post do Instagram' }));
    const page = await open();
    await waitRows(page, 3);
    const before = await revision();
    await page.click('#select-all');
    await page.click('#deep-analyze');
    await eventually(async () => /Analisando…/.test(await rowWith(page, 'Pin quebrado').textContent()), 'the rows marked busy');
    assert.doesNotMatch(await rowWith(page, 'Post do Instagram').textContent(), /Analisando/, 'only Pins are analysed');
    const summary = page.locator('#captures-messages .message');
    await summary.waitFor({ timeout: 120000 });
    assert.match(await summary.textContent(), /1 Pin atualizado pela análise profunda\./);
    assert.equal(await summary.locator('.error-list li').count(), 1);
    assert.match(await summary.locator('.error-list li').textContent(), /^Pin quebrado: ./);
    const resolved = rowWith(page, 'Salada de verão');
    await resolved.waitFor();
    assert.match(await resolved.textContent(), /Imagem.*736×1104/s);
    assert.equal(await rowWith(page, 'Pin sem nome').count(), 0);
    assert.doesNotMatch(await rowWith(page, 'Pin quebrado').textContent(), /Analisando/, 'the busy mark is gone');
    assert.equal(await revision(), before, 'the list was fetched again without a new revision');
  });

  test('classification resolves only the pending Pins and leaves the others alone', async () => {
    await add(pinRow('880012', { title: 'Pendente bom' }), pinRow('880099', { title: 'Pendente ruim' }),
      pinRow('880011', { title: 'Já é imagem', media_type: 'image' }));
    const page = await open();
    await waitRows(page, 3);
    const before = await revision();
    await page.click('#classify-pending');
    const summary = page.locator('#captures-messages .message');
    await summary.waitFor({ timeout: 120000 });
    assert.match(await summary.textContent(), /1 Pin classificado: 0 vídeos, 1 imagem\./);
    assert.match(await summary.locator('.error-list').textContent(), /^Pendente ruim: ./);
    await rowWith(page, 'Torta de limão').waitFor();
    assert.match(await rowWith(page, 'Torta de limão').textContent(), /Imagem.*1080×1080/s);
    assert.match(await rowWith(page, 'Já é imagem').textContent(), /Imagem/, 'a decided Pin is not probed');
    assert.match(await rowWith(page, 'Pendente ruim').textContent(), /Pendente/);
    assert.equal(await page.locator('#classify-pending').isEnabled(), true, 'one Pin is still pending');
    assert.equal(await revision(), before, 'the list was fetched again without a new revision');
  });

  test('re-analysing a page counts its captures and lists each Pin that failed', async () => {
    const board = 'https://www.pinterest.com/ana/receitas/';
    await add(
      capture({ platform: 'pinterest', post_id: '81', post_url: 'https://www.pinterest.com/pin/81/', source_page_url: board, media_type: 'pending', media_url: `${media.url}/pin.jpg` }),
      capture({ platform: 'pinterest', post_id: '82', post_url: 'https://www.pinterest.com/pin/82/', source_page_url: board, media_url: `${media.url}/photo-a.jpg` }));
    const page = await open();
    await waitRows(page, 2);
    await page.click('#tab-pinterest');
    await page.fill('#context-url', board);
    await page.click('#context-count');
    await page.locator('#context-messages .counters').waitFor();
    assert.match(await page.locator('#context-messages').textContent(), /2capturas.*2Pins únicos.*1imagens.*0vídeos.*1pendentes/s);
    await page.click('#context-analyse');
    await page.locator('#context-messages .error-list').waitFor({ timeout: 120000 });
    assert.match(await page.locator('#context-messages').textContent(), /0 Pins reanalisados de 2/);
    assert.equal(await page.locator('#context-messages .error-list li').count(), 2);
  });
});

describe('long work', () => {
  // A card's figures as the page shows them, and its bar's value.
  // The card of the task just started in `container`, found by its task.
  const runningCard = async (page, container) => {
    const running = page.locator(`${container} .task-card:not(.is-ended)`);
    await running.waitFor();
    return page.locator(`[data-task="${await running.getAttribute('data-task')}"]`);
  };

  const cardState = async (card) => ({
    percent: Number(await card.locator('[role=progressbar]').getAttribute('aria-valuenow')),
    figures: await card.locator('.task-figures').textContent(),
    stage: await card.locator('.task-stage').textContent(),
    count: await card.locator('.task-count').textContent(),
  });

  test('a batch shows which item of how many, its bar moves, and a cancel keeps what was done', async () => {
    const output = tempFolder('plumora-batch-');
    await add(...[['photo-a.jpg', 1], ['grande.jpg', 2], ['photo-b.jpg', 3]]
      .map(([file, slide]) => capture({ slide_index: slide, media_url: `${media.url}/${file}` })),
    capture({ post_id: 'Coutro', title: 'Fora do lote', media_url: `${media.url}/pin.jpg` }));
    const page = await openSavingTo(output, { width: 1280, height: 800 });
    await waitRows(page, 4);
    await page.selectOption('#select-platform', 'instagram');
    await rowWith(page, 'Fora do lote').locator('.row-check').uncheck();
    await page.click('#download-selected');
    const card = page.locator('#captures-messages .task-card');
    const first = await eventually(async () => {
      const state = await cardState(card);
      return state.count === '2 de 3' && state.percent > 33 && / de /.test(state.figures) && state;
    }, 'the second item under way', 30000);
    assert.equal(first.stage, 'Baixando');
    assert.equal(await page.getByRole('progressbar', { name: 'Download de 3 mídias' }).count(), 1);
    // Items counted apart from the bytes of the one under way, each said for what it is.
    assert.match(first.figures, /^1 de 3 itens concluídos · item atual: [\d,]+ (KB|MB) de 2 MB · [\d,]+ (KB|MB)\/s/);
    assert.doesNotMatch(first.figures, /%/, 'no percentage beside an item\'s bytes');
    assert.equal(await card.locator('[role=progressbar]').getAttribute('aria-valuetext'), first.figures.replace(/ · /g, ', '));
    assert.equal(await rowWith(page, 'slide 1').locator('.row-status').textContent(), '', 'the first item is done');
    assert.equal(await rowWith(page, 'slide 2').locator('.row-status').textContent(), 'Baixando…');
    assert.equal(await rowWith(page, 'slide 3').locator('.row-status').textContent(), 'Na fila de download…');
    await eventually(async () => (await cardState(card)).percent > first.percent, 'the bar moving');
    // The remaining time comes from the batch's pace so far.
    const estimate = await eventually(async () => /restam cerca de (\d+) s$/.exec((await cardState(card)).figures),
      'the batch\'s remaining time');
    assert.ok(Number(estimate[1]) < 60, `${estimate[0]} for a batch of a few seconds`);
    await page.screenshot({ path: path.join(ARTIFACTS, 'lote-em-andamento-1280x800.png') });

    // A message of another action comes beside the running card, not in its place.
    await page.click('#select-none');
    await rowWith(page, 'Fora do lote').locator('.row-check').check();
    await page.click('#delete-selected');
    await page.locator('#confirm-delete').getByRole('button', { name: 'Excluir', exact: true }).click();
    await eventually(async () => /1 mídia removida/.test(await page.locator('#captures-messages').textContent()), 'the deletion said');
    assert.equal(await card.count(), 1, 'the batch keeps its card');

    await card.getByRole('button', { name: 'Cancelar' }).focus();
    await page.keyboard.press('Enter');
    const summary = page.locator('#captures-messages .task-card .message');
    await summary.waitFor({ timeout: 5000 });
    assert.equal(await summary.evaluate((box) => box === document.activeElement), true, 'the focus on the result');
    assert.match(await summary.textContent(), /^×?1 arquivo baixado · 0 já existiam · 0 erros · 2 cancelados/);
    assert.ok(await summary.evaluate((box) => box.classList.contains('message-info')), 'a cancel is no failure');
    assert.equal(await page.locator('#items-body .row-status:not(:empty)').count(), 0, 'no row left marked');
    const folderOfFiles = path.join(output, 'instagram', 'imagens');
    assert.deepEqual(readdirSync(folderOfFiles), ['Feira de domingo [Cfeira1]_slide_01.jpg'], 'no partial file');

    const polls = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/tasks')) polls.push(request);
    });
    await summary.getByRole('button', { name: 'Abrir pasta' }).click();
    await eventually(() => openedPaths().includes(`xdg-open ${folderOfFiles}\n`), 'the folder opened');
    await page.waitForTimeout(1000);
    assert.equal(polls.length, 0, 'no polling once no card runs');
    rmSync(output, { recursive: true, force: true });
  });

  test('two link downloads run at once, each with its own card and result, and a cancel says so', async () => {
    const output = tempFolder('plumora-two-');
    const page = await openSavingTo(output, { width: 1280, height: 800 });
    await page.click('#tab-link');
    await page.fill('#link-url', 'http://www.facebook.com/plumora/grande.mp4');
    await page.click('#link-analyse');
    await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
    await page.click('#link-download');
    const slowCard = await runningCard(page, '#link-result');
    const moving = await eventually(async () => {
      const state = await cardState(slowCard);
      return state.percent > 0 && / de .*restam/.test(state.figures) && state;
    }, 'the first download under way', 30000);
    assert.equal(moving.stage, 'Baixando');

    // A second link while the first downloads: the first keeps its card.
    await page.fill('#link-url', 'http://www.tiktok.com/plumora/clip.mp4');
    await page.click('#link-analyse');
    await eventually(async () => /TikTok/.test(await page.locator('#link-summary').textContent()), 'the second summary', 60000);
    await page.screenshot({ path: path.join(ARTIFACTS, 'download-e-resumo-1280x800.png') });
    // In a narrow window the result cards lie below the options: a new one is brought into view.
    await page.setViewportSize({ width: 800, height: 600 });
    await page.locator('#link-download').evaluate((button) => button.scrollIntoView({ block: 'end' }));
    await page.click('#link-download');
    await eventually(async () => await page.locator('#link-result .task-card').count() === 2, 'two cards');
    const fast = page.locator(`[data-task="${await page.locator('#link-result .task-card').first().getAttribute('data-task')}"]`);
    const box = await fast.boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 600, `the new card in view (${box.y}, ${box.height})`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth), 0,
      'the cards fit a narrow window');
    await page.screenshot({ path: path.join(ARTIFACTS, 'dois-downloads-800x600.png') });
    await fast.locator('.message-ok').waitFor({ timeout: 60000 });
    assert.match(await fast.textContent(), /clip/);
    const later = await cardState(slowCard);
    assert.ok(later.percent >= moving.percent && later.stage === 'Baixando', 'the first one goes on, on its own card');
    assert.equal(await slowCard.locator('.message').count(), 0, 'no result under the running card');
    assert.deepEqual(await page.locator('#link-result > .task-card').evaluateAll((cards) => cards.map((card) => card.dataset.task)),
      [await slowCard.getAttribute('data-task'), await fast.getAttribute('data-task')], 'the running card above the ended one');

    const saved = filesBelow(path.join(output, 'tiktok', 'videos'));
    assert.equal(saved.length, 1);
    await fast.getByRole('button', { name: 'Mostrar arquivo' }).click();
    await eventually(() => openedPaths().includes(`file://${encodeURI(saved[0])}`), 'the file shown in its folder');
    rmSync(saved[0]);
    expectFailedLoad(page, '/api/open-path');
    await fast.getByRole('button', { name: 'Abrir pasta' }).click();
    await eventually(() => openedPaths().includes(`xdg-open ${path.dirname(saved[0])}\n`), 'its folder, still there, opened');
    assert.equal(await fast.locator('.open-failure').textContent(), '');
    await fast.getByRole('button', { name: 'Mostrar arquivo' }).click();
    await eventually(async () => (await fast.locator('.open-failure').textContent()) === 'Este caminho não existe mais.',
      'the service\'s refusal');

    expectFailedLoad(page, '/api/social/download');
    await slowCard.getByRole('button', { name: 'Cancelar' }).click();
    const cancelled = slowCard.locator('.message');
    await cancelled.waitFor({ timeout: 5000 });
    assert.ok(await cancelled.evaluate((box) => box.classList.contains('message-info')), 'a cancel is no failure');
    assert.match(await cancelled.textContent(), /Download cancelado\./);
    assert.equal(await cancelled.locator('.technical').count(), 0, 'no technical text');
    assert.deepEqual(filesBelow(path.join(output, 'facebook')), [], 'nothing left of the cancelled download');
    await page.screenshot({ path: path.join(ARTIFACTS, 'downloads-terminados-1280x800.png') });
    rmSync(output, { recursive: true, force: true });
  });

  test('work already running when the page opens gets a card that follows it and can stop it', async () => {
    const output = tempFolder('plumora-follow-');
    await add(capture({ media_url: `${media.url}/grande.jpg`, title: 'Foto grande' }));
    const [row] = await items();
    // As if asked by the page before a reload: the reply goes to that request, not to the new page.
    const asked = api('/api/download', { keys: [row.key], output_dir: output, task_id: 'antes-do-recarregar' });
    await eventually(async () => (await api('/api/tasks')).body.tasks.some((task) => task.id === 'antes-do-recarregar'),
      'the task listed');
    const page = await open();
    const card = page.locator('#captures-messages [data-task="antes-do-recarregar"]');
    await eventually(async () => (await cardState(card)).percent > 0, 'the bar of the running download', 10000);
    assert.equal(await card.locator('.task-title').textContent(), 'Download em andamento');
    assert.equal(await card.locator('.task-label').textContent(), 'Foto grande');
    await card.getByRole('button', { name: 'Cancelar' }).click();
    const said = card.locator('.message-info');
    await said.waitFor({ timeout: 5000 });
    assert.match(await said.textContent(), /Download cancelado\.Foto grande/);
    assert.deepEqual((await asked).body.errors.map((entry) => [entry.error, entry.code]),
      [['Operação cancelada.', 'cancelled']]);
    assert.deepEqual(filesBelow(output), [], 'nothing left of it');
    rmSync(output, { recursive: true, force: true });
  });

  test('a download is announced when it took over 10 s and the window is not focused', async () => {
    const output = tempFolder('plumora-notice-');
    await add(capture({ media_url: `${media.url}/devagar.jpg` }));
    const watched = watchPage(await browser.newPage({ viewport: { width: 1100, height: 720 } }));
    opened.push(watched);
    const { page } = watched;
    // Notices and focus as the test sets them; what is under test is when the page asks for a notice.
    await page.addInitScript(() => {
      const state = { notices: [], asked: 0, focused: true, answer: 'granted' };
      window.testNotices = state;
      window.Notification = class {
        static permission = 'default';

        static async requestPermission() {
          state.asked += 1;
          window.Notification.permission = state.answer;
          return state.answer;
        }

        constructor(title, { body } = {}) {
          state.notices.push(`${title}: ${body}`);
        }
      };
      Document.prototype.hasFocus = () => state.focused;
    });
    await page.clock.install();
    await page.goto(SERVICE);
    await page.evaluate((dir) => localStorage.setItem('plumora.pasta_destino', dir), output);
    await page.reload();
    await waitRows(page, 1);
    await page.click('#select-all');
    await page.check('#overwrite');
    // The first download asks leave, granted here; the last runs with leave refused.
    for (const [focused, takesMs, permission, expected] of [
      [true, 11000, 'default', []],
      [false, 11000, 'granted', ['Download concluído: Download de 1 mídia']],
      [false, 0, 'granted', []],
      [false, 11000, 'denied', []],
    ]) {
      await page.evaluate(([value, state]) => {
        window.testNotices.focused = value;
        window.Notification.permission = state;
      }, [focused, permission]);
      await page.click('#download-selected');
      const card = await runningCard(page, '#captures-messages');
      // The fixture answers after 1.5 s; the page's clock jumps meanwhile.
      if (takesMs) await page.clock.fastForward(takesMs);
      await card.locator('.message-ok').waitFor({ timeout: 15000 });
      assert.deepEqual(await page.evaluate(() => window.testNotices.notices.splice(0)), expected,
        `focused ${focused}, ${takesMs} ms, ${permission}`);
    }
    assert.equal(await page.evaluate(() => window.testNotices.asked), 1, 'leave asked at the first download only');
    rmSync(output, { recursive: true, force: true });
  });
});

// Contrast of an element's text over what is drawn behind it: its own
// background and its ancestors', see-through ones laid over the next.
function textContrast(element) {
  const rgba = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a), g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a), a: 1,
  });
  const layers = [];
  for (let node = element; node; node = node.parentElement) {
    const colour = rgba(getComputedStyle(node).backgroundColor);
    if (colour.a > 0) layers.push(colour);
    if (colour.a === 1) break;
  }
  let behind = { r: 255, g: 255, b: 255, a: 1 };
  for (const layer of layers.reverse()) behind = over(layer, behind);
  const text = over(rgba(getComputedStyle(element).color), behind);
  const luminance = ({ r, g, b }) => [r, g, b].map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }).reduce((sum, c, index) => sum + c * [0.2126, 0.7152, 0.0722][index], 0);
  const [light, dark] = [luminance(text), luminance(behind)].sort((a, b) => b - a);
  return { ratio: (light + 0.05) / (dark + 0.05), background: luminance(behind) };
}

describe('layout and keyboard', () => {
  test('the search field is drawn as the other fields', async () => {
    const page = await open();
    const look = (selector) => page.locator(selector).evaluate((field) => {
      const style = getComputedStyle(field);
      return [style.backgroundColor, style.borderTopColor, style.borderTopWidth, style.borderRadius, style.minHeight,
        style.color].join(' ');
    });
    assert.equal(await look('#search-items'), await look('#folder-typed'));
  });

  test('follows the system\'s light or dark preference, each at today\'s contrast', async () => {
    await add(capture(), capture({ platform: 'pinterest', post_id: '9', media_url: `${media.url}/pin.jpg`, media_type: 'pending' }),
      capture({ slide_index: 2, media_type: 'video', media_url: `${media.url}/photo-b.jpg` }));
    const page = await open();
    await waitRows(page, 3);
    await page.locator('#items-body .row-check').first().check();
    const samples = ['body', '.row-title', '.row-author', '.media-table thead th', '#selection-info', '.badge-instagram',
      '.badge-pinterest', '.kind-image', '.kind-video', '.kind-pending', '#download-selected', '.tab-count',
      '[role=tab]:not([aria-selected=true])', '#service-status', '.cell-quality'];
    const measured = {};
    for (const scheme of ['dark', 'light']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(400); // the buttons' colour transitions
      measured[scheme] = {};
      for (const selector of samples) {
        measured[scheme][selector] = await page.locator(selector).first().evaluate(textContrast);
      }
      await page.screenshot({ path: path.join(ARTIFACTS, `tema-${scheme}-1100x720.png`) });
    }
    assert.ok(measured.dark.body.background < 0.05 && measured.light.body.background > 0.8, 'a dark page and a light one');
    for (const selector of samples) {
      const { dark, light } = { dark: measured.dark[selector].ratio, light: measured.light[selector].ratio };
      assert.ok(dark >= 4.5, `${selector}: ${dark.toFixed(2)}:1 in the dark theme`);
      assert.ok(light >= Math.min(dark, 7) - 0.05, `${selector}: ${light.toFixed(2)}:1 in the light theme, ${dark.toFixed(2)}:1 in the dark`);
    }
  });

  // 800 px: a browser window beside another; the desktop window is never below 1100.
  test('fits a narrow browser window, the smallest desktop window and the default one', async () => {
    await add(capture(), capture({ slide_index: 2, media_url: `${media.url}/photo-b.jpg`, media_type: 'video', quality: '1080p' }),
      capture({ platform: 'pinterest', post_id: '9', media_url: `${media.url}/pin.jpg`, media_type: 'pending', title: 'Um título bem longo de Pin para ver como a linha se comporta quando não cabe inteira' }));
    for (const [width, height] of [[800, 600], [1100, 720], [1500, 930]]) {
      const page = await open({ width, height });
      await waitRows(page, 3);
      // The page, the shown panel and the list each fit their width.
      const sideways = () => page.evaluate(() => [document.documentElement, document.querySelector('.panel:not([hidden])'),
        document.querySelector('.list-wrap')].map((box) => box.scrollWidth - box.clientWidth).filter((extra) => extra > 0));
      assert.deepEqual(await sideways(), [], `no sideways scrolling at ${width} × ${height}`);
      await page.screenshot({ path: path.join(ARTIFACTS, `capturas-${width}x${height}.png`) });
      for (const tab of ['link', 'pinterest', 'extensao']) {
        await page.click(`#tab-${tab}`);
        assert.deepEqual(await sideways(), [], `no sideways scrolling in ${tab} at ${width} × ${height}`);
        await page.screenshot({ path: path.join(ARTIFACTS, `${tab}-${width}x${height}.png`) });
      }
    }
  });

  test('the main actions work from the keyboard alone', async () => {
    const output = tempFolder('plumora-keys-');
    await add(capture(), capture({ slide_index: 2, media_url: `${media.url}/photo-b.jpg` }));
    const page = await openSavingTo(output);
    await waitRows(page, 2);
    const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent.trim());

    await page.locator('#items-body .row-check').first().focus();
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#selection-info').textContent(), '1 de 2 mídias selecionada');
    await page.focus('#select-all');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#selection-info').textContent(), '2 de 2 mídias selecionadas');

    await page.focus('#download-selected');
    await page.keyboard.press('Enter');
    await page.locator('#captures-messages .message').waitFor();
    assert.match(await page.locator('#captures-messages').textContent(), /2 arquivos baixados/);
    await eventually(async () => (await focused()) === 'download-selected', 'the focus back on the button after the work');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'delete-selected', 'Tab goes on to the next action');

    await page.focus('#clear-all');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#confirm-clear').isVisible(), true);
    assert.equal(await focused(), 'Cancelar', 'the safe choice has the focus');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#confirm-clear').isVisible(), false);
    assert.equal((await items()).length, 2, 'Escape keeps the list');
    assert.equal(await focused(), 'clear-all');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Limpar tudo');
    await page.keyboard.press('Enter');
    await waitRows(page, 0);

    await page.focus('#tab-capturas');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'link-url', 'the link field follows its tab');
    expectFailedLoad(page, '/api/social/analyze');
    await page.keyboard.type('https://example.org/video');
    await page.keyboard.press('Enter');
    await page.locator('#link-messages .message-error').waitFor();
    rmSync(output, { recursive: true, force: true });
  });

  test('tabs follow the arrow keys, and the extension panel shows its folder', async () => {
    const page = await open();
    await page.focus('#tab-capturas');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-link');
    assert.equal(await page.locator('#painel-link').isVisible(), true);
    await page.keyboard.press('End');
    assert.equal(await page.locator('#painel-extensao').isVisible(), true);
    await eventually(async () => /extension$/.test(await page.locator('#extension-path').textContent()), 'the folder path');
    assert.match(await page.locator('#extension-status').textContent(), /Pasta da extensão encontrada/);
  });
});

describe('what the page lets through', () => {
  test('only http and https addresses become links, whatever road makes them', async () => {
    const page = await open();
    const made = await page.evaluate(async () => {
      const { h, webLink } = await import('/static/ui.js');
      const cases = ['https://www.pinterest.com/pin/1/', 'HTTP://example.org/a', 'javascript:alert(1)',
        ' JavaScript:alert(1)', 'file:///etc/passwd', 'data:text/html,<b>x</b>', 'smb://servidor/pasta',
        'ms-settings:privacy', 'vscode://file/etc', 'mailto:a@b.c', '/static/app.js', ''];
      return cases.map((url) => {
        const link = webLink(url, 'texto');
        const built = h('a', { href: url }, 'texto');
        return [url, link instanceof Node ? link.getAttribute('href') : null, built.getAttribute('href')];
      });
    });
    for (const [url, linked, built] of made) {
      const web = /^https?:/i.test(url);
      assert.equal(linked, web ? url : null, `webLink ${url}`);
      assert.equal(built, web ? url : null, `h('a') ${url}`);
    }
  });

  test('a captured Pin offered as the fallback shows a media address of another scheme as text', async () => {
    const hostile = 'javascript:alert(document.domain)';
    await add(capture({ platform: 'pinterest', post_id: '515151', post_url: 'https://www.pinterest.com/pin/515151/',
      media_url: `${media.url}/pin.jpg`, download_url: hostile, thumbnail: `${media.url}/pin.jpg`,
      title: 'Pão de queijo', author: '' }));
    const page = await open();
    await page.click('#tab-pinterest');
    await page.fill('#pin-url', 'https://br.pinterest.com/pin/515151/');
    expectFailedLoad(page, '/api/analyze-url');
    await page.click('#pin-analyse');
    await page.locator('#pin-messages .message-warn').waitFor({ timeout: 90000 });
    assert.match(await page.locator('#pin-result').textContent(), /Pão de queijo/);
    assert.match(await page.locator('#pin-result').textContent(), /javascript:alert/);
    assert.deepEqual(await linksOutsideTheWeb(page), []);
  });

  test('the page runs under its policy: no inline script, no calls elsewhere', async () => {
    // Refusals are logged as console errors, so this page is watched apart.
    const page = await browser.newPage();
    try {
      await page.goto(SERVICE);
      await page.locator('#service-status.pill-ok').waitFor();
      const outcome = await page.evaluate(async (elsewhere) => {
        const refused = [];
        document.addEventListener('securitypolicyviolation', (event) => refused.push(event.violatedDirective));
        const inline = document.createElement('script');
        inline.textContent = 'window.inlineRan = true;';
        document.body.append(inline);
        const handler = document.createElement('img');
        handler.setAttribute('onerror', 'window.handlerRan = true;');
        handler.src = 'data:,';
        document.body.append(handler);
        let fetched = true;
        try {
          await fetch(elsewhere);
        } catch {
          fetched = false;
        }
        await new Promise((resolve) => setTimeout(resolve, 300));
        return { inline: window.inlineRan === true, handler: window.handlerRan === true, fetched, refused };
      }, `${media.url}/thumb.jpg`);
      assert.deepEqual([outcome.inline, outcome.handler, outcome.fetched], [false, false, false]);
      assert.ok(outcome.refused.some((directive) => directive.startsWith('script-src')), outcome.refused.join());
      assert.ok(outcome.refused.some((directive) => directive.startsWith('connect-src')), outcome.refused.join());
      // The page's own images and those of the sites it shows still load.
      assert.equal(await page.evaluate(() => document.querySelector('#brand-logo').naturalWidth > 0), true);
    } finally {
      await page.close();
    }
  });
});

// Last, since it ends the service.
describe('service gone', () => {
  test('the page says plainly that the service does not answer', async () => {
    const page = await open();
    await page.locator('#service-status.pill-ok').waitFor();
    expectFailedLoad(page, '/api/bridge/state');
    expectFailedLoad(page, '/api/items'); // the list may be on its way when the service ends
    await service.stop();
    await page.locator('#offline-banner').waitFor({ timeout: 10000 });
    assert.match(await page.locator('#offline-banner').textContent(), /O serviço do Plumora não respondeu/);
    assert.match(await page.locator('#service-status').textContent(), /Serviço sem resposta/);
    service = null;
  });
});
