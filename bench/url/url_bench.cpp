// Parses every input of urltestdata.json, with its base, and reports URLs per second
// (items_per_second) and input bytes per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/url.h"

namespace {

using zen::web::Url;

struct Case {
  std::string input;
  std::optional<std::string> base_text;
  std::optional<Url> base;  // parsed once, outside the timed loop
};

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = [] {
    const std::string path = std::string(ZEN_WPT_DIR) + "/urltestdata.json";
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<Case> result;
    for (const auto& entry : nlohmann::json::parse(text.str())) {
      if (!entry.is_object()) continue;
      Case c;
      c.input = entry.at("input").get<std::string>();
      if (entry.contains("base") && entry.at("base").is_string()) {
        c.base_text = entry.at("base").get<std::string>();
        if (auto base = Url::parse(*c.base_text)) c.base = std::move(*base);
      }
      result.push_back(std::move(c));
    }
    return result;
  }();
  return kCases;
}

std::int64_t input_bytes() {
  std::int64_t n = 0;
  for (const Case& c : cases())
    n += static_cast<std::int64_t>(c.input.size());
  return n;
}

// Against an already parsed base URL, as a caller that resolves many links on one page does.
void BM_ParseWithParsedBase(benchmark::State& state) {
  const auto& all = cases();
  for (auto _ : state) {
    for (const Case& c : all) {
      auto url = Url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
  state.SetBytesProcessed(state.iterations() * input_bytes());
}
BENCHMARK(BM_ParseWithParsedBase);

// As the URL constructor does: the base, when there is one, is parsed each time too.
void BM_ParseWithBaseText(benchmark::State& state) {
  const auto& all = cases();
  for (auto _ : state) {
    for (const Case& c : all) {
      auto url = c.base_text ? Url::parse(c.input, *c.base_text) : Url::parse(c.input);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
  state.SetBytesProcessed(state.iterations() * input_bytes());
}
BENCHMARK(BM_ParseWithBaseText);

}  // namespace

BENCHMARK_MAIN();
