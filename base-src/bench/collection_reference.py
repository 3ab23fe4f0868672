# The Python reference for the large-collection figures: json.load of the data
# file at start, a json.dump rewrite (with fsync) per add of 10 rows, and a
# listing of copies with their keys, sorted and dumped. Prints "ready" once
# loaded, then one JSON line of figures.
import hashlib
import json
import os
import sys
import time


def rss_kb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def median(values):
    return sorted(values)[len(values) // 2]


def key(row):
    digest = hashlib.sha1(str(row.get("media_url", "")).encode()).hexdigest()[:16]
    return "%s:%s:%s:%s" % (row.get("platform", ""), row.get("post_id", ""), row.get("slide_index", 1), digest)


data_file, batches_file = sys.argv[1], sys.argv[2]
bare = rss_kb()
start = time.perf_counter()
with open(data_file, encoding="utf-8") as f:
    rows = json.load(f)
load_ms = (time.perf_counter() - start) * 1000
print("ready", flush=True)
loaded = rss_kb()

adds = []
with open(batches_file, encoding="utf-8") as f:
    batches = json.load(f)
for batch in batches:
    start = time.perf_counter()
    rows.extend(batch)
    with open(data_file + ".tmp", "w", encoding="utf-8") as out:
        json.dump(rows, out, indent=2, ensure_ascii=False)
        out.flush()
        os.fsync(out.fileno())
    os.replace(data_file + ".tmp", data_file)
    adds.append((time.perf_counter() - start) * 1000)

lists = []
for _ in range(3):
    start = time.perf_counter()
    listed = [dict(row, key=key(row)) for row in rows]
    listed.sort(key=lambda row: (-(row.get("captured_at") or 0), row.get("slide_index") or 0))
    text = json.dumps(listed, ensure_ascii=False)
    lists.append((time.perf_counter() - start) * 1000)
    del listed, text

print(json.dumps({"load_ms": load_ms, "add_ms": median(adds), "list_ms": median(lists),
                  "bytes_per_row": (loaded - bare) * 1024 / max(1, len(rows)), "rss_after_kb": rss_kb()}))
