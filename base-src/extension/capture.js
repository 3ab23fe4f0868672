// Shared capture machinery for the site scripts: finding the largest image
// source, queueing rows for the background worker, and rescanning as the
// page grows (infinite scroll, carousels, client-side navigation).
(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const SCAN_DELAY_MS = 700;
  const SEND_DELAY_MS = 400;

  const sent = new Set(); // rows already handed to the worker from this page
  let queue = new Map(); // identity → row waiting to be sent
  let queuedFresh = 0;
  let sendTimer = null;
  let scanTimer = null;
  let scanner = null;

  const identity = (row) => [row.platform, row.post_id, row.slide_index, row.media_url].join('\n');

  function absoluteHttp(url) {
    if (!url) return '';
    try {
      const resolved = new URL(url, location.href);
      return resolved.protocol === 'https:' || resolved.protocol === 'http:' ? resolved.href : '';
    } catch {
      return '';
    }
  }

  // A srcset by the HTML rules: candidates split at commas, blanks optional
  // around them (Instagram writes none); a URL is a run of non-blanks, its
  // trailing commas ending the candidate; then "1080w" or "2x" descriptors.
  function parseSrcset(srcset) {
    const text = srcset || '';
    const candidates = [];
    let pos = 0;
    while (pos < text.length) {
      while (pos < text.length && /[\s,]/.test(text[pos])) pos += 1;
      const start = pos;
      while (pos < text.length && !/\s/.test(text[pos])) pos += 1;
      let url = text.slice(start, pos);
      let descriptors = '';
      if (/,$/.test(url)) {
        url = url.replace(/,+$/, '');
      } else {
        const end = text.indexOf(',', pos);
        descriptors = text.slice(pos, end < 0 ? text.length : end);
        pos = end < 0 ? text.length : end + 1;
      }
      if (!url) continue;
      let width = 0;
      let density = 0;
      for (const descriptor of descriptors.trim().split(/\s+/)) {
        const value = parseFloat(descriptor);
        if (/^\d+w$/.test(descriptor)) width = value;
        else if (/^\d*\.?\d+(?:e[+-]?\d+)?x$/i.test(descriptor)) density = value;
      }
      candidates.push({ url, width, density: width ? 0 : density || 1 });
    }
    return candidates;
  }

  // The largest source of an image, with its size in pixels where known.
  // With a srcset the browser scales naturalWidth to the layout, so sizes
  // come from the descriptors and only the aspect ratio from the image.
  function bestImage(img) {
    const candidates = parseSrcset(img.getAttribute('srcset'));
    for (const source of img.closest('picture')?.querySelectorAll('source[srcset]') ?? []) {
      candidates.push(...parseSrcset(source.getAttribute('srcset')));
    }
    const naturalWidth = img.naturalWidth || Number(img.getAttribute('width')) || 0;
    const naturalHeight = img.naturalHeight || Number(img.getAttribute('height')) || 0;
    const ratio = naturalWidth && naturalHeight ? naturalHeight / naturalWidth : 0;
    let url = img.currentSrc || img.getAttribute('src') || '';
    let width = naturalWidth;
    let best = 0;
    for (const candidate of candidates) {
      const size = candidate.width || candidate.density * (naturalWidth || 1);
      if (size > best) {
        best = size;
        url = candidate.url;
        width = Math.round(candidate.width || candidate.density * naturalWidth);
      }
    }
    if (!candidates.length) return { url: absoluteHttp(url), width: naturalWidth, height: naturalHeight };
    return { url: absoluteHttp(url), width, height: ratio && width ? Math.round(width * ratio) : 0 };
  }

  // The element is drawn large enough to be media rather than an icon.
  function looksLikeMedia(element, minimum = 120) {
    const box = element.getBoundingClientRect();
    const shown = Math.max(box.width, box.height);
    const natural = Math.max(element.naturalWidth || element.videoWidth || 0, Number(element.getAttribute('width')) || 0);
    return shown >= minimum || natural >= minimum * 2;
  }

  function directVideoUrl(video) {
    const candidates = [video.currentSrc, video.getAttribute('src'),
      ...[...video.querySelectorAll('source')].map((source) => source.getAttribute('src'))];
    for (const candidate of candidates) {
      const url = absoluteHttp(candidate);
      if (url && !/\.m3u8(\?|$)/i.test(url)) return url;
    }
    return '';
  }

  const cleanText = (text, limit = 160) => (text || '').replace(/\s+/g, ' ').trim().slice(0, limit);

  function quality(kind, width, height) {
    if (kind === 'video') return height ? `${height}p` : '';
    return width && height ? `${width}×${height}` : '';
  }

  // `fresh` counts the rows new to this page, for the tab's counter; rows
  // sent again by an explicit capture are not counted twice.
  function send(rows, fresh) {
    if (!rows.length) return Promise.resolve({ ok: true, added: 0 });
    return ext.runtime.sendMessage({ type: 'plumora:add', rows, fresh }).then((reply) => {
      // Rows the service did not take are tried again on the next scan.
      if (!reply?.ok) for (const row of rows) sent.delete(identity(row));
      return reply ?? { ok: false, error: 'sem resposta' };
    }, (failure) => {
      for (const row of rows) sent.delete(identity(row));
      return { ok: false, error: String(failure?.message ?? failure) };
    });
  }

  function flush() {
    clearTimeout(sendTimer);
    sendTimer = null;
    const rows = [...queue.values()];
    const fresh = queuedFresh;
    queue = new Map();
    queuedFresh = 0;
    return send(rows, fresh);
  }

  // Queues rows not sent yet from this page, or, for an explicit capture,
  // every row found: the list may have been cleared since, and the service
  // keeps only rows it does not hold. Returns how many were new to this page.
  function offer(rows, { again = false } = {}) {
    let fresh = 0;
    for (const row of rows) {
      if (!row.media_url) continue;
      const id = identity(row);
      const known = sent.has(id);
      if (known && !again) continue;
      if (!known) fresh += 1;
      sent.add(id);
      queue.set(id, row);
    }
    queuedFresh += fresh;
    if (queue.size && !sendTimer) sendTimer = setTimeout(flush, SEND_DELAY_MS);
    return fresh;
  }

  function scanNow() {
    try {
      return scanner();
    } catch (failure) {
      console.debug('Plumora: falha ao ler a página', failure);
      return [];
    }
  }

  // At most one scan per delay: a page that keeps changing (autoplay,
  // endless feeds) must not postpone the scan for ever.
  function scheduleScan() {
    if (scanTimer) return;
    scanTimer = setTimeout(() => {
      scanTimer = null;
      offer(scanNow());
    }, SCAN_DELAY_MS);
  }

  function start(scan) {
    scanner = scan;
    scheduleScan();
    new MutationObserver(scheduleScan).observe(document.documentElement, {
      childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'srcset', 'poster', 'href'],
    });
    addEventListener('popstate', scheduleScan);
    ext.runtime.onMessage.addListener((message, _sender, sendResponse) => {
      if (message?.type !== 'plumora:capture-now') return false;
      const rows = scanNow();
      const fresh = offer(rows, { again: true });
      flush().then((reply) => sendResponse({ found: rows.length, fresh, ...reply }));
      return true;
    });
  }

  globalThis.PlumoraCapture = { absoluteHttp, bestImage, cleanText, directVideoUrl, looksLikeMedia, quality, start };
})();
