// Fuzz target for the hand-off message reader (what another process writes to the running
// instance's socket) and its writer.
//
// The properties: the reader takes a message exactly when it is UTF-8; what it reads, written
// again, reads back the same; whatever the writer is given, it writes a message the reader
// takes. With ZEN_FUZZ_REPLAY_MAIN it gets a main() that runs the same check over corpus
// files, so the ordinary test run covers the corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance.h"

namespace {

using zen::services::decode_handoff;
using zen::services::encode_handoff;

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "handoff_fuzz: %s (%zu input bytes)\n", what, input.size());
  std::abort();
}

void check_reader(std::string_view input) {
  auto read = decode_handoff(input);
  if (read.has_value() != zen::services::is_valid_utf8(input)) {
    fail("the reader's verdict differs from UTF-8 validity", input);
  }
  if (!read) return;
  if (read->args.empty()) fail("no argument list entry", input);
  for (const auto& arg : read->args) {
    if (arg.find('\0') != std::string::npos) fail("an argument holds a NUL", input);
  }
  if (read->cwd.find(std::string_view("\0\0", 2)) != std::string::npos) {
    fail("the directory holds the separator", input);
  }
  auto again = decode_handoff(encode_handoff(read->cwd, read->args));
  if (!again || again->cwd != read->cwd || again->args != read->args) {
    fail("written again, the message reads differently", input);
  }
}

// The input as a launch's working directory and arguments: split at 0x01 bytes, the first
// piece the directory. Any bytes may appear, invalid UTF-8 and NULs included.
void check_writer(std::string_view input) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    auto end = input.find('\x01', start);
    pieces.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string cwd = pieces.front();
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());
  const std::string message = encode_handoff(cwd, args);
  if (!zen::services::is_valid_utf8(message))
    fail("the writer wrote bytes that are not UTF-8", input);
  if (!decode_handoff(message)) fail("the reader drops what the writer wrote", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reader(input);
  check_writer(input);
  return 0;
}

#ifdef ZEN_FUZZ_REPLAY_MAIN

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

// Runs every file under the given files or folders through the check.
int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "handoff_fuzz: no corpus files\n");
    return 1;
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // An exact-size copy, so that the address sanitizer sees reads past the end.
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  }
  std::printf("handoff_fuzz: %zu corpus inputs passed\n", files.size());
  return 0;
}

#endif
