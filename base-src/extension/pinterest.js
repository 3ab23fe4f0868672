// Pinterest: the Pin of a Pin page and every Pin card of boards, profiles and
// feeds. A Pin with a direct video file is sent as a video; one that shows a
// video only as a stream or a badge is sent as "pending" with its Pin link,
// for the service's classification to resolve.
(() => {
  const { absoluteHttp, bestImage, cleanText, directVideoUrl, looksLikeMedia, quality, start } = globalThis.PlumoraCapture;
  // Slug links ("/pin/some-title--784541197597093985/") end in the id.
  const PIN_PATH = /\/pin\/(?:[A-Za-z0-9_-]*?-)?(\d+)(?=[/?#]|$)/;
  const VIDEO_SIGNS = '[data-test-id*="video" i], [aria-label*="vídeo" i], [aria-label*="video" i]';
  const DURATION = /^\d{1,2}:\d{2}$/;

  const pinIdOf = (href) => PIN_PATH.exec(href || '')?.[1] ?? '';
  const pinUrl = (id) => `https://www.pinterest.com/pin/${id}/`;

  function largestImage(root) {
    let best = null;
    let bestArea = 0;
    for (const img of root.querySelectorAll('img')) {
      if (!looksLikeMedia(img, 60)) continue;
      const box = img.getBoundingClientRect();
      const area = Math.max(box.width * box.height, (img.naturalWidth || 0) * (img.naturalHeight || 0));
      if (area > bestArea) {
        best = img;
        bestArea = area;
      }
    }
    return best;
  }

  function showsVideo(root) {
    if (root.querySelector(VIDEO_SIGNS)) return true;
    return [...root.querySelectorAll('div, span')].some((node) => node.childElementCount === 0
      && DURATION.test((node.textContent || '').trim()));
  }

  function authorOf(root) {
    const named = root.querySelector('[data-test-id="creator-profile-name"], [data-test-id="pinner-name"], [itemprop="author"]');
    return cleanText(named?.textContent, 80);
  }

  // A video's still is its poster, else a picture beside it: never the
  // largest image around it, which may be another Pin's (a board cover).
  function videoStill(video) {
    const poster = absoluteHttp(video.getAttribute('poster'));
    if (poster) return { url: poster, width: video.videoWidth || 0, height: video.videoHeight || 0 };
    const img = video.parentElement && largestImage(video.parentElement);
    return img ? bestImage(img) : { url: '', width: 0, height: 0 };
  }

  function pinRow(root, id, titleFallback) {
    const video = root.querySelector('video');
    const img = video ? null : largestImage(root);
    if (!img && !video) return null;
    const image = video ? videoStill(video) : bestImage(img);
    const videoUrl = video ? directVideoUrl(video) : '';
    const title = cleanText(root.querySelector('h1, [data-test-id="pinTitle"]')?.textContent)
      || cleanText(img?.alt) || titleFallback;
    const row = {
      platform: 'pinterest', post_id: id, post_url: pinUrl(id), source_page_url: location.href.split('#')[0],
      slide_index: 1, title, author: authorOf(root),
    };
    if (videoUrl) {
      const width = video.videoWidth;
      const height = video.videoHeight;
      return {
        ...row, media_type: 'video', media_url: videoUrl, download_url: videoUrl, thumbnail: image.url,
        width, height, quality: quality('video', width, height),
      };
    }
    const still = image.url;
    if (!still) return null;
    const kind = video || showsVideo(root) ? 'pending' : 'image';
    return {
      ...row, media_type: kind, media_url: still, download_url: still,
      thumbnail: still, width: image.width, height: image.height,
      quality: kind === 'image' ? quality('image', image.width, image.height) : '',
    };
  }

  function scan() {
    const rows = [];
    const seen = new Set();
    const pagePin = pinIdOf(location.pathname);
    const pageTitle = cleanText(document.title.replace(/\s*\|\s*Pinterest.*$/i, '')) || 'Pinterest';
    if (pagePin) {
      const closeup = document.querySelector('[data-test-id="pin-closeup"], [data-test-id="closeup-body"]')
        ?? document.querySelector('main') ?? document.body;
      const row = pinRow(closeup, pagePin, pageTitle);
      if (row) rows.push(row);
      seen.add(pagePin);
    }
    for (const link of document.querySelectorAll('a[href*="/pin/"]')) {
      const id = pinIdOf(link.getAttribute('href'));
      if (!id || seen.has(id)) continue;
      const card = link.closest('[data-test-id="pin"], [data-grid-item], [role="listitem"]') ?? link;
      const row = pinRow(card, id, 'Pinterest');
      if (!row) continue;
      seen.add(id);
      rows.push(row);
    }
    return rows;
  }

  start(scan);
})();
