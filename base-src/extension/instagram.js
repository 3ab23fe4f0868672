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

  const metaContent = (name) => document.querySelector(`meta[property="${name}"], meta[name="${name}"]`)?.content ?? '';

  // The profile name a link leads to ("/name/" or its full address).
  function profileOf(href) {
    try {
      const url = new URL(href, location.href);
      return /^\/([A-Za-z0-9._]+)\/?$/.exec(url.pathname)?.[1] ?? '';
    } catch {
      return '';
    }
  }

  // The post header's profile link, else the page's tags, which name the
  // author as "(@name)" or "@name posted".
  function authorOf(container, pageOwn) {
    for (const link of container.querySelectorAll('header a[href]')) {
      const name = cleanText(link.textContent, 60);
      if (name && name === profileOf(link.getAttribute('href'))) return name;
    }
    if (!pageOwn) return '';
    for (const text of [metaContent('twitter:title'), metaContent('og:title'), metaContent('og:description')]) {
      const name = /\(@([A-Za-z0-9._]+)\)/.exec(text)?.[1] ?? /(?:^|\s)@([A-Za-z0-9._]+) posted\b/.exec(text)?.[1];
      if (name) return name;
    }
    return '';
  }

  // Instagram writes "Photo by … on May 29, 2021. May be an image of …"
  // into images without a description: no title.
  const GENERATED_ALT = /^(?:Photo|Video)(?: shared)? by .+ on |May be an image/;

  // The caption: a heading (current layouts), else the author's own first
  // comment (older ones), else the quoted caption of the page's tags.
  // Captions break lines with <br>, which only the drawn text keeps.
  const shownText = (element) => cleanText(element?.innerText || element?.textContent);

  function titleOf(container, author, fallbackImage, pageOwn) {
    const heading = shownText(container.querySelector('h1'));
    if (heading) return heading;
    for (const name of container.querySelectorAll('h2, h3')) {
      if (author && !name.closest('header') && cleanText(name.textContent).startsWith(author)) {
        const caption = shownText(name.nextElementSibling);
        if (caption) return caption;
      }
    }
    if (pageOwn) {
      const quoted = /[“"]([^”"]+)[”"]\s*$/.exec(metaContent('og:title'))?.[1];
      if (cleanText(quoted)) return cleanText(quoted);
    }
    const alt = cleanText(fallbackImage?.alt);
    if (alt && !GENERATED_ALT.test(alt)) return alt;
    return cleanText(document.title.replace(/\s*•\s*Instagram.*$/, ''));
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

  // A video's poster drawn as an image beside it (or in its carousel slide)
  // is the video's own still, not a slide of its own.
  function posterOfVideo(img, container) {
    const holder = img.closest('li') ?? img.parentElement;
    if (holder && container.contains(holder) && holder.querySelector('video')) return true;
    const address = (url) => (absoluteHttp(url) || '').split('?')[0];
    const own = address(img.getAttribute('src'));
    return Boolean(own) && [...container.querySelectorAll('video[poster]')]
      .some((video) => address(video.getAttribute('poster')) === own);
  }

  function postRows(container, post, pageOwn) {
    const rows = [];
    const author = authorOf(container, pageOwn);
    const images = [...container.querySelectorAll('img')]
      .filter((img) => !img.closest('header') && looksLikeMedia(img) && !posterOfVideo(img, container)
        && !previewOfOther(img, post));
    const title = titleOf(container, author, images[0], pageOwn);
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
      if (post) rows.push(...postRows(article, post, Boolean(pagePost) && post.id === pagePost.id));
    }
    // A post page whose layout has no article element.
    if (!articles.length && pagePost) {
      rows.push(...postRows(document.querySelector('main') ?? document.body, pagePost, true));
    }
    return rows;
  }

  start(scan);
})();
