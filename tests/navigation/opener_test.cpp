// The link-opening service's checks of what its requests may open. No page is granted the
// requests, but the checks stand on their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "services/opener.h"

namespace zen::services {
namespace {

TEST(OpenableUrl, WebMailAndPhoneAddressesOnly) {
  struct Case {
    std::string_view input;
    std::string_view opened;  // empty: refused
  };
  constexpr Case kCases[] = {
      {"https://example.org/a?b#c", "https://example.org/a?b#c"},
      {"HTTP://Example.ORG", "http://example.org/"},
      {"  https://example.org/x\n", "https://example.org/x"},
      {"https://user:pw@example.org:8443/", "https://user:pw@example.org:8443/"},
      {"mailto:someone@example.org?subject=hi there",
       "mailto:someone@example.org?subject=hi%20there"},
      {"tel:+15551234567", "tel:+15551234567"},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"data:text/html,hi", ""},
      {"blob:https://example.org/1", ""},
      {"about:blank", ""},
      {"ftp://example.org/", ""},
      {"zentrova-app://localhost/index.html", ""},
      {"zentrova://auth?token=t", ""},
      {"sms:+15551234567", ""},
      {"/relative/path", ""},
      {"example.org", ""},
      {"", ""},
      {"https://exa mple.org/", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto opened = openable_url(c.input);
    if (c.opened.empty()) {
      ASSERT_FALSE(opened.ok()) << opened.value();
      EXPECT_FALSE(opened.error().message.empty());
    } else {
      ASSERT_TRUE(opened.ok()) << opened.error().message;
      EXPECT_EQ(opened.value(), c.opened);
    }
  }
}

class OpenablePath : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zen-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/a #?%\xC3\xA9.txt") << "x";
  }
  void TearDown() override {
    std::remove((dir_ + "/a #?%\xC3\xA9.txt").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(OpenablePath, ExistingAbsolutePathsBecomeFileUrls) {
  auto file = openable_path(dir_ + "/a #?%\xC3\xA9.txt");
  ASSERT_TRUE(file.ok()) << file.error().message;
  // Every byte that would change the URL's meaning is escaped.
  EXPECT_EQ(file.value(), "file://" + dir_ + "/a%20%23%3F%25%C3%A9.txt");
  EXPECT_EQ(openable_path("/").value(), "file:///");
  EXPECT_EQ(openable_path(dir_ + "/").value(), "file://" + dir_ + "/");
}

TEST_F(OpenablePath, RefusesRelativeMissingAndDisguisedPaths) {
  std::string cwd_file = "a #?%\xC3\xA9.txt";
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  for (const std::string& path : {
           std::string(),
           cwd_file,  // exists, but only relative to the process
           "./" + cwd_file,
           "~/" + cwd_file,
           dir_ + "/missing.txt",
           dir_ + "/a #?%\xC3\xA9.txt/",  // a file is not a folder
           // A NUL ends the path the system sees: the check and the launch would name
           // different things.
           dir_ + std::string("\0/missing.txt", 13),
           std::string("/tmp\0/../etc/passwd", 19),
       }) {
    SCOPED_TRACE(path);
    auto result = openable_path(path);
    EXPECT_FALSE(result.ok()) << result.value();
  }
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace zen::services
