// Fuzz target for the hand-off message reader (what another process writes to the running
// instance's socket) and its writer.
//
// The properties: the reader takes a message exactly when it is UTF-8; what it reads, written
// again, reads back the same; whatever the writer is given, it writes a message the reader
// takes. Ordinary builds link it with replay_main.cpp, a main() that runs the same check over
// corpus files, so the ordinary test run covers the corpus.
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
