// Pages compiled into the stand-in (generated from pages/ by embed.cmake).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zen::standin {

struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

std::span<const EmbeddedFile> embedded_files();

inline std::optional<std::string_view> embedded_file(std::string_view name) {
  for (const auto& file : embedded_files()) {
    if (file.name == name) return file.data;
  }
  return std::nullopt;
}

}  // namespace zen::standin
