// The data file's text for collections of the sizes the add figures use.
#include "collection/item.h"
#include "collection/store.h"

#include <benchmark/benchmark.h>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::collection;

namespace {

ItemMap collection_of(int size) {
  ItemMap items("\n");
  for (int i = 0; i < size; ++i) {
    Json incoming = {{"platform", "instagram"},
                     {"post_id", "post" + std::to_string(i / 4)},
                     {"post_url", "https://www.instagram.com/p/post" + std::to_string(i / 4) + "/"},
                     {"media_url", "https://scontent.cdninstagram.com/v/" + std::to_string(i) + "_n.jpg"},
                     {"width", 1080},
                     {"height", 1350},
                     {"slide_index", i % 4 + 1},
                     {"title", "Publicação de exemplo nº " + std::to_string(i)},
                     {"author", "perfil.exemplo"}};
    Json row = form_item(incoming, 1700000000 + i);
    std::string key = item_key(row);
    (void)items.insert(std::move(key), std::move(row));
  }
  return items;
}

void format_collection(benchmark::State& state) {
  ItemMap const items = collection_of(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string const text = format_items(items);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(format_collection)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void key_of_row(benchmark::State& state) {
  ItemMap const items = collection_of(1);
  Json const row = ItemMap::value(*items.begin());
  for (auto _ : state) benchmark::DoNotOptimize(item_key(row));
}
BENCHMARK(key_of_row);

}  // namespace

BENCHMARK_MAIN();
