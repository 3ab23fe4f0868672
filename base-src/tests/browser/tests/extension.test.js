// The capture extension, loaded unpacked in Chromium, on pages shaped like an
// Instagram carousel post and a Pinterest board served for the real hosts.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import linter from 'addons-linter';
import { launchWithExtension, openPopup, watchPage } from '../support/browser.js';
import { makeCertificate, startHttpsFixture } from '../support/fixtures.js';
import { makeImage, makeVideo } from '../support/media.js';
import { api, buildDir, eventually, items, startService, tempFolder } from '../support/service.js';

const FIXTURES = path.join(import.meta.dirname, '..', 'fixtures');
const HOSTS = ['www.instagram.com', 'www.pinterest.com', 'br.pinterest.com'];
const POST_PAGE = 'https://www.instagram.com/p/CxFeira123/';
const BARE_POST_PAGE = 'https://www.instagram.com/p/CxPao456/';
const BOARD_PAGE = 'https://br.pinterest.com/ana/receitas/';
const VIDEO_POST_PAGE = 'https://www.instagram.com/p/CxVideo789/';
const PHOTO_POST_PAGE = 'https://www.instagram.com/p/CxFoto321/';
const VIDEO_PIN_PAGE = 'https://www.pinterest.com/pin/bolo-no-pote--2001/';

const IMAGES = [
  ['avatar', 64, 64], ['slide1-320', 320, 400], ['slide1-640', 640, 800], ['slide1-1080', 1080, 1350],
  ['slide2-640', 640, 800], ['slide2-1080', 1080, 1350], ['slide3-poster', 640, 800],
  ['pin1001-236', 236, 354], ['pin1001-474', 474, 711], ['pin1001-736', 736, 1104], ['pin1002-poster', 236, 420],
  ['pin1003-236', 236, 300], ['pin1004-236', 236, 300], ['pin1004-736', 736, 936],
  ['ig-video-poster', 640, 800], ['pin2001-poster', 736, 1308], ['pin3001-474', 474, 711],
];

let folder;
let fixture;
let service;
let browser;

const extensionDir = () => path.join(buildDir(), 'extension');

// A page of the browser with the extension, whose script errors fail the test.
async function visit(url) {
  const watched = watchPage(await browser.context.newPage());
  await watched.page.goto(url);
  return {
    page: watched.page,
    async close() {
      await watched.page.close();
      assert.deepEqual(watched.faults(), [], `no script errors on ${url}`);
    },
  };
}

const byPost = (rows, platform, postId) => rows.filter((row) => row.platform === platform && row.post_id === postId);
const rowsOf = async (platform) => (await items()).filter((row) => row.platform === platform);

before(async () => {
  folder = tempFolder('plumora-extension-');
  const routes = { '/p/CxFeira123/': path.join(FIXTURES, 'instagram-post.html'),
    '/p/CxPao456/': path.join(FIXTURES, 'instagram-post-page.html'),
    '/ana/receitas/': path.join(FIXTURES, 'pinterest-board.html'),
    '/p/CxVideo789/': path.join(FIXTURES, 'instagram-video-post.html'),
    '/p/CxFoto321/': path.join(FIXTURES, 'instagram-photo-post.html'),
    '/pin/bolo-no-pote--2001/': path.join(FIXTURES, 'pinterest-video-pin.html') };
  for (const [name, width, height] of IMAGES) {
    routes[`/media/${name}.jpg`] = makeImage(folder, `${name}.jpg`, width, height, '#2F6FB0');
  }
  routes['/media/slide3.mp4'] = makeVideo(folder, 'slide3.mp4', 1);
  routes['/media/pin1002.mp4'] = makeVideo(folder, 'pin1002.mp4', 1);
  routes['/media/ig-video.mp4'] = makeVideo(folder, 'ig-video.mp4', 1);
  fixture = await startHttpsFixture(routes, makeCertificate(folder, HOSTS));
  service = await startService({ env: { BROWSER: 'true' } });
  browser = await launchWithExtension(extensionDir(), HOSTS, fixture.port);
});

after(async () => {
  await browser?.close();
  await service?.stop();
  await fixture?.close();
  rmSync(folder, { recursive: true, force: true });
});

describe('Instagram carousel post', () => {
  test('every slide arrives with its largest source, position, post and author', async () => {
    const visited = await visit(POST_PAGE);
    const rows = await eventually(async () => {
      const found = byPost(await rowsOf('instagram'), 'instagram', 'CxFeira123');
      return found.length === 3 && found;
    }, 'three slides of the post');
    const slides = Object.fromEntries(rows.map((row) => [row.slide_index, row]));
    const common = {
      platform: 'instagram', post_id: 'CxFeira123', post_url: POST_PAGE, source_page_url: POST_PAGE,
      title: 'Feira de domingo 🍊', author: 'autora.teste',
    };
    const cases = [
      [1, { ...common, media_type: 'image', media_url: 'https://www.instagram.com/media/slide1-1080.jpg', width: 1080, height: 1350,
        quality: '1080×1350' }],
      [2, { ...common, media_type: 'image', media_url: 'https://www.instagram.com/media/slide2-1080.jpg', width: 1080, height: 1350,
        quality: '1080×1350' }],
      [3, { ...common, media_type: 'video', media_url: 'https://www.instagram.com/media/slide3.mp4',
        thumbnail: 'https://www.instagram.com/media/slide3-poster.jpg' }],
    ];
    for (const [slide, expected] of cases) {
      for (const [member, value] of Object.entries(expected)) {
        assert.equal(slides[slide]?.[member], value, `slide ${slide}: ${member}`);
      }
      assert.equal(slides[slide].download_url, slides[slide].media_url, `slide ${slide}: download_url`);
    }
    assert.ok(!rows.some((row) => row.media_url.includes('avatar')), 'the profile picture is no post media');
    await visited.close();
  });
});

describe('Instagram post page without an article', () => {
  test('gives the post\'s own media, not the previews of other posts below it', async () => {
    const visited = await visit(BARE_POST_PAGE);
    // Rows of one scan travel together, so the first arrival shows them all.
    const rows = await eventually(async () => {
      const found = (await rowsOf('instagram')).filter((row) => row.post_url === BARE_POST_PAGE);
      return found.length > 0 && found;
    }, 'the post\'s media');
    assert.deepEqual(rows.map((row) => row.media_url), ['https://www.instagram.com/media/slide2-1080.jpg']);
    const [row] = rows;
    const expected = { post_id: 'CxPao456', slide_index: 1, media_type: 'image', title: 'Pão de fermentação natural',
      author: 'autora.teste', width: 1080, height: 1350 };
    for (const [member, value] of Object.entries(expected)) assert.equal(row[member], value, member);
    assert.equal((await rowsOf('instagram')).filter((item) => /CxOutra/.test(item.post_id)).length, 0);
    await visited.close();
  });
});

describe('Pinterest board', () => {
  test('image, video and undecided Pins arrive, and so do Pins loaded by scrolling', async () => {
    const visited = await visit(BOARD_PAGE);
    await eventually(async () => (await rowsOf('pinterest')).length === 3, 'the three Pins first shown');
    await visited.page.mouse.wheel(0, 1200);
    const rows = await eventually(async () => {
      const found = await rowsOf('pinterest');
      return found.length === 4 && found;
    }, 'the Pin added while scrolling');
    const pins = Object.fromEntries(rows.map((row) => [row.post_id, row]));
    const cases = [
      ['1001', 'image', 'https://br.pinterest.com/media/pin1001-736.jpg', 'Bolo de cenoura'],
      ['1002', 'video', 'https://br.pinterest.com/media/pin1002.mp4', null],
      ['1003', 'pending', 'https://br.pinterest.com/media/pin1003-236.jpg', 'Pão caseiro em vídeo'],
      ['1004', 'image', 'https://br.pinterest.com/media/pin1004-736.jpg', 'Torta de limão'],
    ];
    for (const [id, kind, mediaUrl, title] of cases) {
      const row = pins[id];
      assert.ok(row, `Pin ${id} captured`);
      assert.equal(row.media_type, kind, `Pin ${id}: kind`);
      assert.equal(row.media_url, mediaUrl, `Pin ${id}: media_url`);
      assert.equal(row.post_url, `https://www.pinterest.com/pin/${id}/`, `Pin ${id}: post_url`);
      assert.equal(row.source_page_url, BOARD_PAGE, `Pin ${id}: source_page_url`);
      assert.equal(row.slide_index, 1, `Pin ${id}: slide_index`);
      if (title) assert.equal(row.title, title, `Pin ${id}: title`);
    }
    assert.equal(pins['1002'].thumbnail, 'https://br.pinterest.com/media/pin1002-poster.jpg');
    assert.equal(pins['1004'].width, 736);
    assert.equal(pins['1003'].quality, 'Melhor disponível', 'an undecided Pin claims no quality');
    await visited.close();
  });
});

// Shapes of the real sites: each page, the one row it must give.
describe('pages as the sites draw them', () => {
  const cases = [
    ['an Instagram video post whose poster is drawn beside the video', VIDEO_POST_PAGE, 'instagram', {
      post_id: 'CxVideo789', media_type: 'video', media_url: 'https://www.instagram.com/media/ig-video.mp4',
      thumbnail: 'https://www.instagram.com/media/ig-video-poster.jpg?tp=1', title: 'Café passado na hora ☕',
      author: 'autora.teste' }],
    ['an Instagram photo whose srcset has no blanks and whose alt text is generated', PHOTO_POST_PAGE, 'instagram', {
      post_id: 'CxFoto321', media_type: 'image', media_url: 'https://www.instagram.com/media/slide1-1080.jpg',
      width: 1080, height: 1350, title: 'Bolo de fubá cremoso', author: 'autora.teste' }],
    ['a video Pin by its slug link, beside a small board cover of another Pin', VIDEO_PIN_PAGE, 'pinterest', {
      post_id: '2001', post_url: 'https://www.pinterest.com/pin/2001/', media_type: 'pending',
      media_url: 'https://www.pinterest.com/media/pin2001-poster.jpg', title: 'Bolo no pote' }],
  ];
  for (const [name, url, platform, expected] of cases) {
    test(name, async () => {
      const visited = await visit(url);
      const rows = await eventually(async () => {
        const found = (await rowsOf(platform)).filter((row) => row.source_page_url === url);
        return found.length > 0 && found;
      }, `the rows of ${url}`);
      // Rows of one scan travel together: a second row would be here too.
      assert.equal(rows.length, 1, `one row: ${rows.map((row) => row.media_url).join(' ')}`);
      for (const [member, value] of Object.entries(expected)) assert.equal(rows[0][member], value, member);
      await visited.close();
    });
  }
});

describe('revisiting', () => {
  test('adds nothing new, though the pages are sent again', async () => {
    const before = (await api('/api/bridge/state')).body;
    for (const url of [POST_PAGE, BOARD_PAGE]) {
      const revision = (await api('/api/bridge/state')).body.revision;
      const visited = await visit(url);
      await eventually(async () => (await api('/api/bridge/state')).body.revision > revision, `a send from ${url}`);
      await visited.page.mouse.wheel(0, 1200);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await visited.close();
    }
    const now = (await api('/api/bridge/state')).body;
    assert.equal(now.count, before.count);
    assert.ok(now.revision > before.revision);
  });
});

describe('manifest', () => {
  test('passes Mozilla\'s add-on checks, the service worker being the one key Firefox leaves aside', async () => {
    const instance = linter.createInstance({
      config: { _: [extensionDir()], logLevel: 'fatal', output: 'none', boring: true, pretty: false, stack: false,
        metadata: false, warningsAsErrors: false, selfHosted: false },
      runAsBinary: false,
    });
    const report = await instance.run();
    assert.deepEqual(report.errors.map((entry) => `${entry.code}: ${entry.message}`), []);
    assert.deepEqual(report.warnings.map((entry) => entry.code), ['BACKGROUND_SERVICE_WORKER_IGNORED']);
  });

  test('both browsers get a background, and only the background reaches the service', () => {
    const manifest = JSON.parse(readFileSync(path.join(extensionDir(), 'manifest.json'), 'utf8'));
    assert.equal(manifest.manifest_version, 3);
    assert.equal(manifest.background.service_worker, 'background.js', 'Chromium');
    assert.deepEqual(manifest.background.scripts, ['service.js', 'background.js'], 'Firefox, the service calls first');
    assert.match(manifest.browser_specific_settings.gecko.id, /^[^@\s]+@[^@\s]+$/);
    assert.deepEqual(manifest.host_permissions, ['http://127.0.0.1:8765/*']);
    const contentFiles = [...new Set(manifest.content_scripts.flatMap((entry) => entry.js))];
    assert.deepEqual(contentFiles.sort(), ['capture.js', 'instagram.js', 'pinterest.js']);
    for (const file of contentFiles) {
      const source = readFileSync(path.join(extensionDir(), file), 'utf8');
      for (const call of [/\bfetch\(/, /XMLHttpRequest/, /WebSocket/, /127\.0\.0\.1|8765/, /callService/]) {
        assert.doesNotMatch(source, call, `${file} leaves the service to the background`);
      }
    }
  });
});

// Before the report below, and after the rest, since it ends the service.
describe('popup', () => {
  test('shows the service and what the tab sent, and captures the page again on demand', async () => {
    const revision = (await api('/api/bridge/state')).body.revision;
    const visited = await visit(POST_PAGE);
    await eventually(async () => (await api('/api/bridge/state')).body.revision > revision, 'the page\'s own send');
    await visited.page.bringToFront();
    const popup = await openPopup(browser);
    const text = (id) => popup.evaluate(`document.getElementById('${id}').textContent`);
    await eventually(async () => (await text('service')) === 'Plumora conectado · v11.7', 'the service shown as answering');
    await eventually(async () => (await text('sent')) === '3', 'the three slides counted for the tab');
    assert.equal(await text('added'), '0', 'the slides were in the list already');

    const capture = async () => {
      await popup.evaluate("document.getElementById('capture').click()");
      return eventually(async () => {
        const result = await popup.evaluate("document.querySelector('#result.ok, #result.error')?.textContent ?? ''");
        return !(await popup.evaluate("document.getElementById('capture').disabled")) && result;
      }, 'the capture\'s result');
    };
    assert.equal(await capture(), '3 mídias encontradas; todas já estavam na lista do Plumora.');
    // After the list was cleared, an explicit capture brings the page back.
    await api('/api/clear', {});
    assert.equal(await capture(), '3 mídias encontradas; 3 novas na lista do Plumora.');
    assert.equal(byPost(await items(), 'instagram', 'CxFeira123').length, 3);
    assert.equal(await text('sent'), '3', 'rows sent again are not counted twice');
    assert.equal(await text('added'), '3');
    await popup.close();

    await service.stop();
    service = null;
    const offline = await openPopup(browser);
    await eventually(async () => /não está respondendo/.test(await offline.evaluate("document.getElementById('service').textContent")),
      'the service shown as silent');
    assert.equal(await offline.evaluate("document.getElementById('service').className"), 'pill error');
    await offline.close();
    await visited.close();
  });
});

// After every visit above, so that errors raised by the worker, the content
// scripts or the popup on the way show up in Chromium's own report.
describe('Chromium\'s report', () => {
  test('the unpacked extension loaded without warnings, and its worker logged no errors', async () => {
    const page = await browser.context.newPage();
    await page.goto('chrome://extensions/');
    const report = await page.evaluate(() => new Promise((resolve) => {
      chrome.developerPrivate.getExtensionsInfo({ includeDisabled: true, includeTerminated: true }, resolve);
    }));
    const ours = report.find((entry) => entry.id === browser.extensionId);
    assert.equal(ours?.state, 'ENABLED');
    assert.deepEqual(ours.installWarnings, []);
    assert.deepEqual(ours.manifestErrors.map((error) => error.message), []);
    assert.deepEqual(browser.workerFaults, [], 'the background worker logged no errors');
    await page.close();
  });
});
