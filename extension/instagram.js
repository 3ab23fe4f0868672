// Instagram: every post on the page (a post page, the feed, a profile's
// opened post), each image at its largest source and each video with a
// direct address, with its slide position inside a carousel.
(() => {
  const { absoluteHttp, bestImage, cleanText, directVideoUrl, looksLikeMedia, quality, start } = globalThis.PlumoraCapture;
  const POST_PATH = /\/(p|reel|reels|tv)\/([A-Za-z0-9_-]+)/;

  function postOf(href) {
    const match = POST_PATH.exec(href || '');
    if (!match) return null;
    const kind = match[1] === 'reels' ? 'reel' : match[1];
    return { id: match[2], url: `https://www.instagram.com/${kind}/${match[2]}/` };
  }

  // Position in the carousel: the slide's list item among those holding media.
  function slideOf(element, container) {
    const item = element.closest('li');
    if (!item || !container.contains(item) || !item.parentElement) return 1;
    const slides = [...item.parentElement.children].filter((child) => child.querySelector('img, video'));
    if (slides.length < 2) return 1;
    const moved = /translateX\((-?\d+(?:\.\d+)?)px\)/.exec(item.style.transform || '');
    const width = item.getBoundingClientRect().width;
    if (moved && width > 0) return Math.round(Number(moved[1]) / width) + 1;
    return slides.indexOf(item) + 1;
  }

  function authorOf(container) {
    for (const link of container.querySelectorAll('header a[href^="/"]')) {
      const name = cleanText(link.textContent, 60);
      if (name && !/\s/.test(name)) return name;
    }
    const meta = document.querySelector('meta[property="og:title"]')?.content ?? '';
    return /\(@([^)]+)\)/.exec(meta)?.[1] ?? '';
  }

  function titleOf(container, fallbackImage) {
    const caption = container.querySelector('h1')?.textContent;
    return cleanText(caption) || cleanText(fallbackImage?.alt) || cleanText(document.title.replace(/\s*•\s*Instagram.*$/, ''));
  }

  // Instagram streams many videos through blob addresses; the page's own data
  // then holds the file address.
  function embeddedVideoUrl() {
    const meta = absoluteHttp(document.querySelector('meta[property="og:video"]')?.content);
    if (meta) return meta;
    for (const script of document.querySelectorAll('script[type="application/json"]')) {
      const match = /"video_versions":\[\{[^\]]*?"url":"((?:[^"\\]|\\.)+)"/.exec(script.textContent || '');
      if (match) {
        try {
          return absoluteHttp(JSON.parse(`"${match[1]}"`));
        } catch {
          // A malformed fragment is skipped like a missing one.
        }
      }
    }
    return '';
  }

  // Media wrapped in a link to another post is that post's preview (the
  // grid of more posts below a post page), not a slide of this one.
  function previewOfOther(element, post) {
    const target = postOf(element.closest('a[href]')?.getAttribute('href'));
    return Boolean(target) && target.id !== post.id;
  }

  function postRows(container, post) {
    const rows = [];
    const author = authorOf(container);
    const images = [...container.querySelectorAll('img')]
      .filter((img) => !img.closest('header') && looksLikeMedia(img) && !img.closest('li')?.querySelector('video')
        && !previewOfOther(img, post));
    const title = titleOf(container, images[0]);
    const base = {
      platform: 'instagram', post_id: post.id, post_url: post.url, source_page_url: location.href.split('#')[0],
      title, author,
    };
    for (const img of images) {
      const image = bestImage(img);
      if (!image.url) continue;
      rows.push({
        ...base, media_url: image.url, download_url: image.url, thumbnail: image.url, media_type: 'image',
        width: image.width, height: image.height, quality: quality('image', image.width, image.height),
        slide_index: slideOf(img, container),
      });
    }
    for (const video of container.querySelectorAll('video')) {
      if (previewOfOther(video, post)) continue;
      const url = directVideoUrl(video) || embeddedVideoUrl();
      if (!url) continue;
      const poster = absoluteHttp(video.getAttribute('poster'));
      const width = video.videoWidth || 0;
      const height = video.videoHeight || 0;
      rows.push({
        ...base, media_url: url, download_url: url, thumbnail: poster || url, media_type: 'video',
        width, height, quality: quality('video', width, height), slide_index: slideOf(video, container),
      });
    }
    return rows;
  }

  function scan() {
    const pagePost = postOf(location.pathname);
    const articles = [...document.querySelectorAll('article')];
    const rows = [];
    for (const article of articles) {
      const link = [...article.querySelectorAll('a[href]')].map((a) => postOf(a.getAttribute('href'))).find(Boolean);
      const post = (articles.length === 1 && pagePost) || link;
      if (post) rows.push(...postRows(article, post));
    }
    // A post page whose layout has no article element.
    if (!articles.length && pagePost) rows.push(...postRows(document.querySelector('main') ?? document.body, pagePost));
    return rows;
  }

  start(scan);
})();
