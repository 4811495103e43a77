// Strict JSON reading speed on a document of the size of the larger tables.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.hpp"

static std::string sample_document() {
  std::string text = "{\"rows\":[";
  for (int i = 0; i < 20000; ++i) {
    if (i) text += ',';
    text += "{\"id\":" + std::to_string(i) + ",\"x\":" + std::to_string(i * 0.25) + ",\"name\":\"строка\"}";
  }
  return text + "]}";
}

static void BM_StrictParse(benchmark::State& state) {
  const std::string text = sample_document();
  for (auto _ : state) benchmark::DoNotOptimize(pel::base::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictParse);
