/*
 * Runs load_config against in-memory arguments, environment variables and files, so no test here
 * depends on the real machine's settings. Sources holds the three inputs and turns them into the
 * callbacks that load_config takes; a test fills in the maps, calls load and compares the
 * resulting HostConfig or the exact error text. The cases cover precedence between sources, values
 * derived from other values, and refusals. Sources can be changed between loads, and several tests
 * do so to lay a stronger source over a weaker one that stays set.
 */
#include "core/config.h"

#include "core/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>

namespace mellora::host {
namespace {

// HOME is preset because the default config, data and cache paths are built from it. A test that
// adds variables must add to env, not assign a whole new map, or it loses HOME.
struct Sources {
  std::vector<std::string> args;
  std::map<std::string, std::string> env{{"HOME", "/home/u"}};
  std::map<std::string, std::string> files;

  // Builds new ConfigSources on each call, so a later load sees whatever the test has changed
  // since. The lambdas capture this, which holds because load_config returns before load does,
  // even for a temporary Sources{}.
  Result<HostConfig> load(const ConfigDefaults& defaults = {"http://127.0.0.1:8080", "", ""}) const {
    ConfigSources s;
    s.args = args;
    // An absent name gives nullopt, which keeps "not set" apart from "set to an empty value".
    s.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    // Files are found by the exact path string, so a key in files must be spelled just as
    // load_config builds the path, such as /home/u/.config/com.mellora.desktop.poc/config.json.
    s.read_file = [this](const std::filesystem::path& p) -> std::optional<std::string> {
      auto it = files.find(p.string());
      return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    return load_config(s, defaults);
  }
};

TEST(Config, Defaults) {
  auto config = Sources{}.load();
  ASSERT_TRUE(config.ok()) << config.status().message();
  EXPECT_EQ(config.value().service_origin, "http://127.0.0.1:8080");
  // With no manifest address given, it is derived from the service origin by appending
  // /downloads/latest.json.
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
      R"({"update_manifest_url":"https://file.example/m.json","data_dir":"/file/profile"})";
  auto from_file = s.load();
  ASSERT_TRUE(from_file.ok()) << from_file.status().message();
  EXPECT_EQ(from_file.value().update_manifest_url, "https://file.example/m.json");
  EXPECT_EQ(from_file.value().data_dir, "/file/profile");

  // The config file stays in place, so this passes only if the environment outranks it. The flags
  // below are in turn tried with both the file and the variable still set.
  s.env["MELLORA_UPDATE_MANIFEST_URL"] = "https://env.example/m.json";
  EXPECT_EQ(s.load().value().update_manifest_url, "https://env.example/m.json");

  s.args = {"--update-manifest-url", "https://flag.example:8443/m.json"};
  EXPECT_EQ(s.load().value().update_manifest_url, "https://flag.example:8443/m.json");
  // A flag's value may follow as the next argument or after an equals sign; both spellings must
  // outrank the environment.
  s.args = {"--update-manifest-url=https://flag2.example/m.json"};
  EXPECT_EQ(s.load().value().update_manifest_url, "https://flag2.example/m.json");
}

// The embedded client calls the origin it was built for; a setting may only
// repeat it, from any source, and anything else stops the start naming both.
TEST(Config, ServiceOriginMustBeTheEmbeddedClients) {
  const ConfigDefaults built{"https://notes.example:8443", "", ""};
  Sources same;
  same.args = {"--service-origin", "https://notes.example:8443/"};
  auto accepted = same.load(built);
  ASSERT_TRUE(accepted.ok()) << accepted.status().message();
  EXPECT_EQ(accepted.value().service_origin, "https://notes.example:8443");
  EXPECT_EQ(accepted.value().update_manifest_url, "https://notes.example:8443/downloads/latest.json");
  EXPECT_EQ(Sources{}.load(built).value().service_origin, "https://notes.example:8443");

  // One row per source, all giving the same foreign origin. The source field is the wording
  // expected in the message, so the user can tell which setting to remove.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string file;
    std::string source;
  };
  const Case cases[] = {
      {{"--service-origin", "http://127.0.0.1:9000"}, {}, "", "--service-origin"},
      {{}, {{"MELLORA_SERVICE_ORIGIN", "http://127.0.0.1:9000"}}, "", "environment MELLORA_SERVICE_ORIGIN"},
      {{}, {}, R"({"service_origin":"http://127.0.0.1:9000"})", "config file key service_origin"},
  };
  for (const auto& c : cases) {
    Sources s;
    s.args = c.args;
    // Merged into the existing map to keep HOME, without which the config file row would not find
    // its file under /home/u.
    for (const auto& [k, v] : c.env) s.env[k] = v;
    if (!c.file.empty()) s.files["/home/u/.config/com.mellora.desktop.poc/config.json"] = c.file;
    auto refused = s.load(built);
    ASSERT_FALSE(refused.ok()) << c.source;
    EXPECT_EQ(refused.status().message(),
              "service origin http://127.0.0.1:9000 (from " + c.source +
                  ") differs from https://notes.example:8443, the origin this program's client was built for; "
                  "build the desktop program for http://127.0.0.1:9000 (host/README.md, \"Another service\")");
  }

  // The built-in origin is checked as well, with its own wording, even when no source sets an
  // origin.
  auto broken = Sources{}.load({"", "", ""});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.status().message(), "the embedded client's service origin must be http(s)://host[:port]: ");
}

TEST(Config, DataDirectories) {
  Sources s;
  s.env["XDG_DATA_HOME"] = "/xdg/data";
  s.env["XDG_CACHE_HOME"] = "/xdg/cache";
  auto xdg = s.load();
  EXPECT_EQ(xdg.value().data_dir, "/xdg/data/com.mellora.desktop.poc");
  EXPECT_EQ(xdg.value().cache_dir, "/xdg/cache/com.mellora.desktop.poc");
  // An explicit data directory is used as it stands, without the application's name appended. It
  // also takes the cache with it, to /tmp/profile/cache, although XDG_CACHE_HOME is still set.
  s.args = {"--data-dir", "/tmp/profile"};
  auto flag = s.load();
  EXPECT_EQ(flag.value().data_dir, "/tmp/profile");
  EXPECT_EQ(flag.value().cache_dir, "/tmp/profile/cache");
}

TEST(Config, UpdatePublicKeyIsParsed) {
  testing::TempDir dir;
  auto keys = testing::MinisignKeys::Generate(dir.path(), "k");
  Sources s;
  // The whole public key file, comment line included, is wrapped in base64 to fit in one argument.
  s.args = {"--update-pubkey", encode_base64(keys.public_key_file())};
  auto config = s.load();
  ASSERT_TRUE(config.ok()) << config.status().message();
  EXPECT_TRUE(config.value().update_key.has_value());
  // The same key arriving as a built-in default must be parsed too, not just one given by flag.
  auto with_default = Sources{}.load({"http://127.0.0.1:8080", "", encode_base64(keys.public_key_file())});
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
    auto config = s.load();
    ASSERT_FALSE(config.ok()) << c.message;
    EXPECT_EQ(config.status().message(), c.message);
  }
  Sources bad_file;
  // The variable moves the config file away from its place under HOME. The content is valid JSON
  // but an array, so this reaches the object check, not a syntax error.
  bad_file.env["MELLORA_HOST_CONFIG"] = "/etc/m.json";
  bad_file.files["/etc/m.json"] = "[1]";
  EXPECT_EQ(bad_file.load().status().message(), "config file /etc/m.json is not a JSON object");
}

TEST(Config, TestFlagsWithTestMode) {
  Sources s;
  // Mixes both flag spellings in one command line. --test-mode has to be there, since
  // --test-script without it is refused.
  s.args = {"--test-mode", "--test-script", "/t/a.js", "--test-output=/t/out.jsonl", "--test-save-dir", "/t/save"};
  auto config = s.load();
  ASSERT_TRUE(config.ok()) << config.status().message();
  EXPECT_TRUE(config.value().test_mode);
  EXPECT_EQ(config.value().test_script, "/t/a.js");
  EXPECT_EQ(config.value().test_output, "/t/out.jsonl");
  EXPECT_EQ(config.value().test_save_dir, "/t/save");
}

}  // namespace
}  // namespace mellora::host
