#include "shell/descriptor.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <brotli/decode.h>

namespace zen::shell {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != core.npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) return Error{"invalid build metadata"};
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != core.npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return Error{"invalid pre-release"};
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == core.npos)) return Error{"expected major.minor.patch"};
    auto n = parse_number(core.substr(0, dot));
    if (!n) return Error{"invalid version number"};
    *parts[i] = *n;
    core = dot == core.npos ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

std::optional<std::string> Descriptor::asset(std::string_view path) const {
  std::string key;
  if (path.empty() || path.front() != '/') key = "/";
  key += path;
  auto it =
      std::lower_bound(assets.begin(), assets.end(), key,
                       [](const EmbeddedAsset& a, const std::string& k) { return a.path < k; });
  if (it == assets.end() || it->path != key) return std::nullopt;
  std::string out(it->size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(it->compressed.size(),
                                    reinterpret_cast<const std::uint8_t*>(it->compressed.data()),
                                    &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->size) return std::nullopt;
  return out;
}

const nlohmann::json* Descriptor::settings(std::string_view service) const {
  auto it = service_settings.find(service);
  return it == service_settings.end() ? nullptr : &it->second;
}

}  // namespace zen::shell
