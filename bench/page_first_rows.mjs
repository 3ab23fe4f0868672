// Time from opening the front-end page in Debian's chromium to its first
// captured row on screen, with 50,000 rows stored, for each build folder
// named (side by side, rounds alternating). Run in a network namespace of its
// own, after `npm ci` in tests/browser:
//   unshare -n sh -c 'ip link set lo up && node bench/page_first_rows.mjs build [other-build]'
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launchBrowser } from '../tests/browser/support/browser.js';

const ROWS = 50000;
const ROUNDS = 5;
const builds = process.argv.slice(2);
if (builds.length === 0) builds.push('build');

function capturedRow(i) {
  return {
    platform: 'instagram',
    post_id: `post${Math.floor(i / 4)}`,
    post_url: `https://www.instagram.com/p/post${Math.floor(i / 4)}/`,
    source_page_url: 'https://www.instagram.com/perfil.exemplo/',
    media_url: `https://scontent.cdninstagram.com/v/t51.2885-15/${i}_n.jpg?stp=dst-jpg`,
    download_url: `https://scontent.cdninstagram.com/v/t51.2885-15/${i}_n.jpg`,
    thumbnail: `https://scontent.cdninstagram.com/v/t51.2885-15/${i}_s.jpg`,
    media_type: i % 5 === 0 ? 'video' : 'image',
    width: 1080,
    height: 1350,
    quality: 'Melhor disponível',
    slide_index: (i % 4) + 1,
    title: `Publicação de exemplo número ${i} com acentuação`,
    author: 'perfil.exemplo',
    captured_at: 1700000000 + i,
  };
}

const home = mkdtempSync(path.join(tmpdir(), 'plumora-page-bench-'));
mkdirSync(path.join(home, '.velkaro', 'plumora'), { recursive: true });
writeFileSync(path.join(home, '.velkaro', 'plumora', 'captured_items.json'),
  JSON.stringify(Array.from({ length: ROWS }, (_, i) => capturedRow(i)), null, 2));

async function startService(build) {
  const child = spawn(path.join(path.resolve(build), 'plumora-service'), [], {
    cwd: home, env: { HOME: home, PATH: '/nonexistent' }, stdio: 'ignore',
  });
  for (;;) {
    try {
      if ((await fetch('http://127.0.0.1:8765/api/health')).ok) return child;
    } catch {
      // Not listening yet.
    }
    await sleep(20);
  }
}

const browser = await launchBrowser();
const times = Object.fromEntries(builds.map((build) => [build, []]));
for (let round = 0; round < ROUNDS; round += 1) {
  for (const build of builds) {
    const service = await startService(build);
    const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    const started = performance.now();
    await page.goto('http://127.0.0.1:8765/');
    await page.locator('.row-title').first().waitFor({ state: 'visible', timeout: 120000 });
    times[build].push(performance.now() - started);
    await page.close();
    service.kill('SIGKILL');
    await new Promise((resolve) => service.once('exit', resolve));
  }
}
await browser.close();
rmSync(home, { recursive: true, force: true });
for (const build of builds) {
  const sorted = [...times[build]].sort((a, b) => a - b);
  const [min, median, max] = [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted[sorted.length - 1]];
  console.log(`| ${build}: page's first rows at ${ROWS} rows, Chromium, ${ROUNDS} rounds | `
    + `min ${min.toFixed(0)} / median ${median.toFixed(0)} / max ${max.toFixed(0)} ms | < 1 s |`);
}
