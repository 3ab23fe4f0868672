"""The page probe's reading of a Pin page in Python's re, json and html,
for comparison with the C++ reader. Prints the median time in ms over the
runs and the resolved URL, or "-" for a page without media.

Usage: pinterest_page_reference.py PAGE_FILE PIN_URL RUNS
"""
import html
import json
import re
import statistics
import sys
import time

CDN = "pinimg.com"
ORIGINALS = "/originals/"


def meta_value(page, name):
    n = re.escape(name)
    for pattern in (r'<meta[^>]+(?:property|name)=["\']' + n + r'["\'][^>]+content=["\']([^"\']+)["\']',
                    r'<meta[^>]+content=["\']([^"\']+)["\'][^>]+(?:property|name)=["\']' + n + r'["\']'):
        match = re.search(pattern, page, re.IGNORECASE)
        if match:
            return html.unescape(match.group(1)).replace("&amp;", "&")
    return ""


def first_meta(page, *names):
    for name in names:
        value = meta_value(page, name)
        if value:
            return value
    return ""


def whole(value):
    try:
        return int(value or 0)
    except (TypeError, ValueError):
        return 0


def best_image(data):
    best = {"url": "", "width": 0, "height": 0, "area": 0}

    def walk(value):
        nonlocal best
        if isinstance(value, dict):
            url = str(value.get("url") or value.get("src") or value.get("original") or "")
            if url.startswith("http") and CDN in url:
                width, height = whole(value.get("width")), whole(value.get("height"))
                area = width * height
                if (area > best["area"] or (url and not best["url"])
                        or (ORIGINALS in url and ORIGINALS not in best["url"])):
                    best = {"url": url, "width": width, "height": height, "area": area}
            for child in value.values():
                walk(child)
        elif isinstance(value, list):
            for child in value:
                walk(child)

    walk(data)
    return best


def direct_video(data):
    found = []

    def walk(value):
        if isinstance(value, dict):
            for key, child in value.items():
                if isinstance(child, str) and child.startswith("http"):
                    low, low_key = child.lower(), str(key).lower()
                    if (".mp4" in low or ".m3u8" in low or "video_list" in low_key
                            or low_key in ("video", "video_url", "content_url")):
                        found.append(child)
                walk(child)
        elif isinstance(value, list):
            for child in value:
                walk(child)

    walk(data)
    found.sort(key=lambda url: (".mp4" not in url.lower(), -len(url)))
    return found[0] if found else ""


def read_page(body, url):
    page = body.decode("utf-8", "replace")
    title = first_meta(page, "og:title", "twitter:title") or "Pinterest"
    image = first_meta(page, "og:image", "twitter:image")
    video = first_meta(page, "og:video:secure_url", "og:video:url", "og:video", "twitter:player:stream")
    width = whole(first_meta(page, "og:image:width"))
    height = whole(first_meta(page, "og:image:height"))
    documents = []
    for script in re.findall(r'<script[^>]+type=["\']application/(?:ld\+)?json["\'][^>]*>(.*?)</script>',
                             page, re.IGNORECASE | re.DOTALL):
        try:
            documents.append(json.loads(html.unescape(script).strip()))
        except Exception:
            pass
    for script in re.findall(r'<script[^>]*>(\{.*?"pin".*?\})</script>', page, re.IGNORECASE | re.DOTALL):
        text = html.unescape(script).strip()
        if len(text) > 2000000:
            continue
        try:
            documents.append(json.loads(text))
        except Exception:
            pass
    best = {"url": "", "width": 0, "height": 0, "area": 0}
    json_video = ""
    for document in documents:
        candidate = best_image(document)
        if candidate["area"] > best["area"] or (
                candidate["url"] and ORIGINALS in candidate["url"] and ORIGINALS not in best["url"]):
            best = candidate
        if not json_video:
            json_video = direct_video(document)
    if best["url"] and (best["area"] >= width * height or not image or ORIGINALS in best["url"]):
        image, width, height = best["url"], best["width"] or width, best["height"] or height
    video = video or json_video
    match = re.search(r"/pin/([^/?#]+)", url)
    post_id = match.group(1) if match else "pin"
    if video.startswith("http"):
        return {"media_type": "video", "download_url": video, "title": title, "post_id": post_id}
    if image.startswith("http"):
        return {"media_type": "image", "download_url": image, "width": width, "height": height,
                "title": title, "post_id": post_id}
    raise RuntimeError("no media")


def main():
    path, url, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, "rb") as page_file:
        body = page_file.read()
    times = []
    resolved = "-"
    for _ in range(runs):
        start = time.perf_counter()
        try:
            resolved = read_page(body, url)["download_url"]
        except RuntimeError:
            resolved = "-"
        times.append((time.perf_counter() - start) * 1000)
    print("%.3f %s" % (statistics.median(times), resolved))


if __name__ == "__main__":
    main()
