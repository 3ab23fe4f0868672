// Links of other sites and lists on the page, against the real service and
// yt-dlp: a feed's entries chosen and downloaded as one task, "Tentar de
// novo" on what failed, and the history panel.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { launchBrowser, linksOutsideTheWeb, openPage } from '../support/browser.js';
import { startHttpFixture } from '../support/fixtures.js';
import { makeVideo } from '../support/media.js';
import { SERVICE, api, eventually, startService, tempFolder } from '../support/service.js';

let folder;
let output;
let clip;
let routes;
let media;
let service;
let browser;
let opened = [];
let openerLog;

function feed(count) {
  const items = Array.from({ length: count }, (_, index) => `<item><title>Episódio ${index}</title>
    <enclosure url="${media.url}/ep-${index}.mp4" type="video/mp4" length="1000"/></item>`).join('');
  return `<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Rádio teste</title>
    <link>${media.url}/</link>${items}</channel></rss>`;
}

async function open() {
  const opening = await openPage(browser, SERVICE);
  opened.push(opening);
  await opening.page.evaluate((dir) => localStorage.setItem('plumora.pasta_destino', dir), output);
  await opening.page.reload();
  return opening;
}

async function analyse(page, link) {
  await page.click('#tab-link');
  await page.fill('#link-url', link);
  await page.click('#link-analyse');
}

before(async () => {
  folder = tempFolder('plumora-sites-');
  output = path.join(folder, 'saida');
  mkdirSync(output);
  clip = makeVideo(folder, 'clip.mp4', 3);
  routes = {
    '/solo.mp4': clip,
    // A little slow, so that the list's card shows which entry is under way.
    '/ep-0.mp4': { file: clip, delayMs: 800 },
    '/ep-2.mp4': { file: clip, delayMs: 800 },
    '/ep-3.mp4': clip,
  };
  media = await startHttpFixture(routes);
  routes['/feed.xml'] = { type: 'application/rss+xml', body: feed(4) };
  const bin = path.join(folder, 'bin');
  mkdirSync(bin);
  openerLog = path.join(folder, 'opened.log');
  // A file manager that only notes what it was asked to show.
  for (const name of ['xdg-open', 'gdbus']) {
    writeFileSync(path.join(bin, name), `#!/bin/sh\necho "${name} $*" >> '${openerLog}'\n`, { mode: 0o755 });
  }
  service = await startService({ env: { PATH: `${bin}:${process.env.PATH}`, no_proxy: '127.0.0.1,localhost' } });
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const { page, faults } of opened) {
    if (!page.isClosed()) assert.deepEqual(await linksOutsideTheWeb(page), [], 'the page links web addresses only');
    await page.close();
    assert.deepEqual(faults(), [], 'the page had no script errors and no unexpected failed loads');
  }
  opened = [];
});

after(async () => {
  await browser?.close();
  await service?.stop();
  await media?.close();
});

describe('other sites and lists', () => {
  test('a direct file is another site; a failed download offers Tentar de novo with the same choices', async () => {
    const { page, expectFailedLoad } = await open();
    await analyse(page, `${media.url}/solo.mp4`);
    await page.locator('#link-summary .media-card').waitFor({ timeout: 60000 });
    assert.match(await page.locator('#link-summary .eyebrow').textContent(), /^Outro site · Vídeo/);
    const served = routes['/solo.mp4'];
    delete routes['/solo.mp4'];
    expectFailedLoad(`${SERVICE}/api/social/download`);
    await page.click('#link-download');
    const failed = page.locator('#link-result .message-error');
    await failed.waitFor({ timeout: 60000 });
    routes['/solo.mp4'] = served;
    await failed.getByRole('button', { name: 'Tentar de novo' }).click();
    await page.locator('#link-result .message-ok').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('#link-result .message-error').count(), 0, 'the failed card made way');
    assert.ok(existsSync(path.join(output, 'generic', 'videos', 'solo [solo].mp4')));
  });

  test('a feed lists its entries to choose; the chosen ones download as one task and a failed one is retried',
    async () => {
      const { page } = await open();
      await analyse(page, `${media.url}/feed.xml`);
      const entries = page.locator('#list-entries li');
      await eventually(async () => (await entries.count()) === 4, 'the four entries');
      assert.match(await page.locator('#link-summary').textContent(), /Rádio teste/);
      const count = page.locator('#list-count');
      assert.equal(await count.textContent(), '4 de 4 selecionados');
      await page.click('#list-none');
      assert.equal(await count.textContent(), '0 de 4 selecionados');
      assert.equal(await page.locator('#link-download').isDisabled(), true);
      for (const index of [0, 1, 2]) await entries.nth(index).locator('input').check();
      assert.equal(await count.textContent(), '3 de 4 selecionados');
      await page.click('#list-all');
      assert.equal(await count.textContent(), '4 de 4 selecionados');
      await entries.nth(3).locator('input').uncheck();
      assert.equal(await page.locator('#link-download').textContent(), 'Baixar selecionados');

      await page.click('#link-download');
      const seen = new Set();
      const card = page.locator('#link-result .task-card:not(.is-ended) .task-count');
      const summary = page.locator('#link-result .message').first();
      await eventually(async () => {
        const text = await card.first().textContent({ timeout: 100 }).catch(() => '');
        if (text) seen.add(text);
        return (await summary.count()) > 0 && !(await page.locator('#link-result .task-card:not(.is-ended)').count());
      }, 'the list download to end', 90000);
      assert.ok([...seen].some((text) => /^[12] de 3$/.test(text)), `the card counted the entries: ${[...seen]}`);
      assert.match(await summary.locator('.message-title').textContent(), /^2 baixados · 1 erro$/);
      assert.match(await summary.locator('.error-list').textContent(), /Episódio 1/);

      routes['/ep-1.mp4'] = clip;
      await summary.getByRole('button', { name: 'Tentar de novo' }).click();
      await eventually(async () => /^1 baixado$/.test(
        await page.locator('#link-result .message .message-title').first().textContent()), 'the retry', 60000);
      const saved = readdirSync(path.join(output, 'generic', 'Rádio teste')).sort();
      assert.deepEqual(saved, ['ep-0 [ep-0].mp4', 'ep-1 [ep-1].mp4', 'ep-2 [ep-2].mp4']);
    });
});

describe('retry of a batch', () => {
  test('a batch summary with a failed item offers Tentar de novo for exactly that one', async () => {
    const row = (id, file) => ({
      platform: 'instagram', post_id: id, post_url: `https://www.instagram.com/p/${id}/`, media_url: `${media.url}/${file}`,
      thumbnail: '', media_type: 'video', slide_index: 1, title: `Vídeo ${id}`,
    });
    assert.equal((await api('/api/add', { items: [row('Cok', 'solo.mp4'), row('Cdepois', 'depois.mp4')] })).status, 200);
    const { page } = await open();
    await page.locator('#items-body tr').nth(1).waitFor();
    await page.click('#select-all');
    await page.click('#download-selected');
    const summary = page.locator('#captures-messages .message').first();
    await summary.waitFor({ timeout: 60000 });
    assert.match(await summary.locator('.message-title').textContent(), /1 arquivo baixado · 0 já existiam · 1 erro/);
    routes['/depois.mp4'] = clip;
    await summary.getByRole('button', { name: 'Tentar de novo' }).click();
    await eventually(async () => /^1 arquivo baixado · 0 já existiam · 0 erros$/.test(
      await page.locator('#captures-messages .message .message-title').first().textContent()),
    'the retried item, alone: the saved one would count as already there', 60000);
    await api('/api/clear', {});
  });
});

describe('history', () => {
  test('lists what was downloaded, searches, opens the folder, retries a failed entry and clears', async () => {
    // One entry that fails, asked for straight from the service.
    const failed = await api('/api/social/download-list', {
      url: `${media.url}/feed.xml`, site: 'generic', title: 'Avulsos', output_dir: output,
      entries: [{ id: 'nunca', title: 'Nunca houve', link: `${media.url}/nunca.mp4` }],
    });
    assert.equal(failed.body.failed, 1);
    const { page } = await open();
    await page.click('#tab-historico');
    const rows = page.locator('#history-list .history-entry');
    await eventually(async () => (await rows.count()) >= 6, 'the downloads so far');
    const newest = rows.first();
    assert.match(await newest.textContent(), /Nunca houve/);
    assert.match(await newest.textContent(), /Falhou/);
    assert.match(await page.locator('#history-count').textContent(), /downloads/);

    await page.fill('#history-search', 'episódio 1');
    await eventually(async () => {
      const texts = await rows.allTextContents();
      return texts.length === 2 && texts.every((text) => text.includes('ep-1') || text.includes('Episódio 1'));
    }, 'the failed and the retried entry of episode 1');

    await page.fill('#history-search', 'solo');
    await eventually(async () => {
      const texts = await rows.allTextContents();
      return texts.length === 2 && texts.every((text) => text.includes('solo'));
    }, 'the failed and the done solo download');
    const done = page.locator('#history-list .history-entry[data-outcome=done]').first();
    await done.getByRole('button', { name: 'Abrir pasta' }).click();
    const soloFolder = path.join(output, 'generic', 'videos');
    await eventually(() => existsSync(openerLog) && readFileSync(openerLog, 'utf8').includes(`xdg-open ${soloFolder}\n`),
      `the folder opened (${await done.textContent()})`);

    await page.fill('#history-search', '');
    await eventually(async () => /Nunca houve/.test(await rows.first().textContent()), 'the whole history again');
    routes['/nunca.mp4'] = clip;
    await rows.first().getByRole('button', { name: 'Tentar de novo' }).click();
    await eventually(async () => (await rows.first().getAttribute('data-outcome')) === 'done', 'the retried entry', 60000);
    assert.ok(existsSync(path.join(output, 'generic', 'Avulsos', 'nunca [nunca].mp4')));

    await page.click('#history-clear');
    await page.locator('#confirm-history-clear').getByRole('button', { name: 'Limpar histórico' }).click();
    await page.locator('#history-empty').waitFor();
    assert.equal(await rows.count(), 0);
    assert.equal(await page.locator('#history-empty').textContent(), 'Nenhum download ainda.');
    assert.ok(existsSync(path.join(output, 'generic', 'Avulsos', 'nunca [nunca].mp4')), 'the files stay');
  });
});
