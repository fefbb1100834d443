#include "core/config.h"

#include <gtest/gtest.h>

#include <map>

#include "core/base64.h"
#include "test_support.h"

namespace mellora::host {
namespace {

struct Sources {
  std::vector<std::string> args;
  std::map<std::string, std::string> env{{"HOME", "/home/u"}};
  std::map<std::string, std::string> files;

  Result<HostConfig> Load(const ConfigDefaults& defaults = {"http://127.0.0.1:8080", "", ""}) const {
    ConfigSources s;
    s.args = args;
    s.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    s.read_file = [this](const std::filesystem::path& p) -> std::optional<std::string> {
      auto it = files.find(p.string());
      return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    return LoadConfig(s, defaults);
  }
};

TEST(Config, Defaults) {
  auto config = Sources{}.Load();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().service_origin, "http://127.0.0.1:8080");
  EXPECT_EQ(config.value().update_manifest_url, "http://127.0.0.1:8080/downloads/latest.json");
  EXPECT_EQ(config.value().update_public_key, "");
  EXPECT_FALSE(config.value().update_key.has_value());
  EXPECT_EQ(config.value().data_dir, "/home/u/.local/share/com.mellora.desktop.poc");
  EXPECT_EQ(config.value().cache_dir, "/home/u/.cache/com.mellora.desktop.poc");
  EXPECT_FALSE(config.value().test_mode);
}

TEST(Config, FlagBeatsEnvironmentBeatsFileBeatsDefault) {
  Sources s;
  s.files["/home/u/.config/com.mellora.desktop.poc/config.json"] =
      R"({"service_origin":"https://file.example","update_manifest_url":"https://file.example/m.json"})";
  auto from_file = s.Load();
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  EXPECT_EQ(from_file.value().service_origin, "https://file.example");
  EXPECT_EQ(from_file.value().update_manifest_url, "https://file.example/m.json");

  s.env["MELLORA_SERVICE_ORIGIN"] = "https://env.example/";
  EXPECT_EQ(s.Load().value().service_origin, "https://env.example");

  s.args = {"--service-origin", "https://flag.example:8443"};
  EXPECT_EQ(s.Load().value().service_origin, "https://flag.example:8443");
  s.args = {"--service-origin=https://flag2.example"};
  EXPECT_EQ(s.Load().value().service_origin, "https://flag2.example");
}

TEST(Config, DataDirectories) {
  Sources s;
  s.env["XDG_DATA_HOME"] = "/xdg/data";
  s.env["XDG_CACHE_HOME"] = "/xdg/cache";
  auto xdg = s.Load();
  EXPECT_EQ(xdg.value().data_dir, "/xdg/data/com.mellora.desktop.poc");
  EXPECT_EQ(xdg.value().cache_dir, "/xdg/cache/com.mellora.desktop.poc");
  s.args = {"--data-dir", "/tmp/profile"};
  auto flag = s.Load();
  EXPECT_EQ(flag.value().data_dir, "/tmp/profile");
  EXPECT_EQ(flag.value().cache_dir, "/tmp/profile/cache");
}

TEST(Config, UpdatePublicKeyIsParsed) {
  testing::TempDir dir;
  auto keys = testing::MinisignKeys::Generate(dir.path(), "k");
  Sources s;
  s.args = {"--update-pubkey", EncodeBase64(keys.PublicKeyFile())};
  auto config = s.Load();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(config.value().update_key.has_value());
  auto with_default = Sources{}.Load({"http://127.0.0.1:8080", "", EncodeBase64(keys.PublicKeyFile())});
  ASSERT_TRUE(with_default.ok());
  EXPECT_TRUE(with_default.value().update_key.has_value());
}

TEST(Config, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown argument: --bogus"},
      {{"--service-origin"}, "--service-origin needs a value"},
      {{"--service-origin", "ftp://x"}, "service origin must be http(s)://host[:port]: ftp://x"},
      {{"--service-origin", "https://x/api"}, "service origin must be http(s)://host[:port]: https://x/api"},
      {{"--update-manifest-url", "http://updates.example.com/latest.json"},
       "update manifest address must be https (plain http only on loopback): http://updates.example.com/latest.json"},
      {{"--update-pubkey", "bogus"}, "update public key: malformed public key: Invalid input length."},
      {{"--test-script", "/tmp/x.js"}, "--test-script requires --test-mode"},
      {{"--config", "/nope.json"}, "cannot read config file /nope.json"},
  };
  for (const auto& c : cases) {
    Sources s;
    s.args = c.args;
    auto config = s.Load();
    ASSERT_FALSE(config.ok()) << c.message;
    EXPECT_EQ(config.error(), c.message);
  }
  Sources bad_file;
  bad_file.env["MELLORA_HOST_CONFIG"] = "/etc/m.json";
  bad_file.files["/etc/m.json"] = "[1]";
  EXPECT_EQ(bad_file.Load().error(), "config file /etc/m.json is not a JSON object");
}

TEST(Config, TestFlagsWithTestMode) {
  Sources s;
  s.args = {"--test-mode", "--test-script", "/t/a.js", "--test-output=/t/out.jsonl", "--test-save-dir", "/t/save"};
  auto config = s.Load();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(config.value().test_mode);
  EXPECT_EQ(config.value().test_script, "/t/a.js");
  EXPECT_EQ(config.value().test_output, "/t/out.jsonl");
  EXPECT_EQ(config.value().test_save_dir, "/t/save");
}

}  // namespace
}  // namespace mellora::host
