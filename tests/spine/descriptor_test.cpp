// The descriptor's reads, as the rest of the program relies on them.
#include <gtest/gtest.h>

#include "config/descriptor.h"
#include "shell/app.h"

namespace {

const zen::shell::Descriptor& descriptor() {
  static const auto d = zen::config::build_descriptor(zen::config::kBuildSettings);
  return d.value();
}

TEST(Descriptor, Identity) {
  const auto& d = descriptor();
  EXPECT_EQ(d.product_name, "Zentrova");
  EXPECT_EQ(d.version, "1.0.0");
  EXPECT_EQ(d.semver, (zen::shell::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(d.identifier, ZEN_APP_IDENTIFIER);
  EXPECT_EQ(d.package_name, "zentrova-desktop");
  EXPECT_EQ(d.description, "Zentrova desktop app");
  EXPECT_EQ(d.publisher, ZEN_PUBLISHER);
  EXPECT_TRUE(d.trusted_certificates.empty()) << "the shipped build trusts nothing extra";
}

TEST(Descriptor, AssetLookup) {
  struct Case {
    const char* path;
    std::optional<std::size_t> size;
  } cases[] = {
      {"/splash.html", 3450},
      {"splash.html", 3450},
      {"/index.html", 442},
      {"/logo.png", 142907},
      {"/Splash.html", {}},
      {"/missing", {}},
      {"", {}},
      {"/", {}},
      {"//splash.html", {}},
  };
  for (const auto& c : cases) {
    auto bytes = descriptor().asset(c.path);
    EXPECT_EQ(bytes ? std::optional(bytes->size()) : std::nullopt, c.size) << c.path;
  }
  auto png = descriptor().asset("/logo.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(descriptor().asset("/splash.html")->find("Chat with every top AI model"),
            std::string::npos);
}

TEST(Descriptor, ServiceSettings) {
  const auto& d = descriptor();
  for (const char* service : {"notification", "window-state", "opener", "single-instance"}) {
    EXPECT_EQ(d.settings(service), nullptr) << service;
  }
  const auto* deep_link = d.settings("deep-link");
  ASSERT_NE(deep_link, nullptr);
  EXPECT_EQ(*deep_link, nlohmann::json::parse(R"({"desktop":{"schemes":["zentrova"]}})"));
}

TEST(Descriptor, WindowIconIsOpaque32x32) {
  const auto& icon = descriptor().window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    ASSERT_EQ(static_cast<unsigned char>(icon.rgba[i]), 255) << "pixel " << i / 4;
  }
}

TEST(Descriptor, SecurityAndPackaging) {
  const auto& d = descriptor();
  EXPECT_FALSE(d.security.content_security_policy);
  EXPECT_FALSE(d.security.freeze_prototype || d.security.asset_protocol || d.security.isolation ||
               d.security.global_script_library);
  EXPECT_TRUE(d.security.asset_protocol_scope.empty());
  EXPECT_EQ(
      d.packaging.icon_files,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(d.packaging.minimum_system_version, "10.13");
}

TEST(SemVer, Parse) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.0.0", true},   {"0.1.2-alpha.1+build.5", true},
               {"1.0", false},    {"01.0.0", false},
               {"1.0.0-", false}, {"1.0.0.0", false},
               {"a.b.c", false},  {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(zen::shell::SemVer::parse(c.text).ok(), c.ok) << c.text;
}

}  // namespace
