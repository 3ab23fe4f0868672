// Debian's chromium driven by playwright-core; no browser is ever downloaded.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function chromiumPath() {
  return process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// A page whose uncaught errors and console errors are recorded as faults.
// The browser also reports every failed load on the console ("Failed to
// load resource"), refused API calls included; a test that drives a flow
// ending in such a reply names the address with `expectFailedLoad`, and
// every other failed load stays a fault.
export function watchPage(page) {
  const errors = [];
  const expected = [];
  page.on('pageerror', (error) => errors.push({ text: `uncaught: ${error.message}` }));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push({ text: `console: ${message.text()}`, url: message.location().url });
  });
  return {
    page,
    expectFailedLoad: (address) => expected.push(address),
    faults: () => errors.filter((error) => !(error.text.startsWith('console: Failed to load resource')
      && expected.some((address) => error.url === address || error.url?.startsWith(`${address}?`))))
      .map((error) => (error.url ? `${error.text} (${error.url})` : error.text)),
  };
}

// The links a page made to anything but a web address (in-page ones aside):
// the page links http and https addresses only.
export const linksOutsideTheWeb = (page) => page.$$eval('a[href]', (links) => links
  .map((link) => link.getAttribute('href')).filter((href) => !/^(https?:\/\/|#)/i.test(href)));

export async function openPage(browser, url, viewport = { width: 1100, height: 720 }) {
  const watched = watchPage(await browser.newPage({ viewport }));
  await watched.page.goto(url);
  return watched;
}

export const launchBrowser = () => chromium.launch({ executablePath: chromiumPath(), headless: true });

// The unpacked extension in a persistent profile, with the social hosts
// mapped to the local HTTPS fixture.
export async function launchWithExtension(extensionDir, hosts, port) {
  const profile = mkdtempSync(path.join(tmpdir(), 'plumora-profile-'));
  // Developer mode, as for an unpacked install; it also keeps the
  // extension's errors for chrome://extensions.
  mkdirSync(path.join(profile, 'Default'));
  writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify({ extensions: { ui: { developer_mode: true } } }));
  const rules = hosts.map((host) => `MAP ${host} 127.0.0.1:${port}`).join(', ');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    ignoreDefaultArgs: ['--disable-extensions'],
    ignoreHTTPSErrors: true,
    args: [
      `--disable-extensions-except=${extensionDir}`,
      `--load-extension=${extensionDir}`,
      `--host-resolver-rules=${rules}`,
      '--ignore-certificate-errors',
    ],
  });
  // Errors the background worker logs, across restarts of the worker.
  const workerFaults = [];
  const watchWorker = (worker) => worker.on('console', (message) => {
    if (message.type() === 'error') workerFaults.push(message.text());
  });
  const started = context.serviceWorkers()[0];
  if (started) watchWorker(started);
  context.on('serviceworker', watchWorker);
  const worker = started ?? await context.waitForEvent('serviceworker');
  return {
    context,
    worker,
    workerFaults,
    extensionId: new URL(worker.url()).host,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The toolbar popup, opened for real over the active tab. Playwright does not
// see it as a page, so scripts run in it through the browser's own protocol.
export async function openPopup(extension) {
  const cdp = await extension.context.browser().newBrowserCDPSession();
  // Headless windows are never focused by themselves; the popup needs one.
  await extension.worker.evaluate(async () => {
    const [window] = await chrome.windows.getAll();
    await chrome.windows.update(window.id, { focused: true });
    await chrome.action.openPopup({ windowId: window.id });
  });
  let target;
  for (let attempt = 0; attempt < 50 && !target; attempt += 1) {
    target = (await cdp.send('Target.getTargets')).targetInfos
      .find((info) => info.url === `chrome-extension://${extension.extensionId}/popup.html`);
    if (!target) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (!target) throw new Error('the popup did not open');
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId: target.targetId, flatten: false });
  const waiting = new Map();
  let last = 0;
  cdp.on('Target.receivedMessageFromTarget', (event) => {
    const reply = JSON.parse(event.message);
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  return {
    // Runs `expression` in the popup and gives its value.
    async evaluate(expression) {
      last += 1;
      const id = last;
      const reply = new Promise((resolve) => waiting.set(id, resolve));
      await cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({
        id, method: 'Runtime.evaluate', params: { expression, returnByValue: true, awaitPromise: true },
      }) });
      const { result } = await reply;
      if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? 'popup script failed');
      return result.result.value;
    },
    close: () => cdp.detach(),
  };
}
