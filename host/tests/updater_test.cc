#include "core/updater.h"

#include "core/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace mellora::host {
namespace {

using testing::MinisignKeys;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Serves fixed bodies by URL, in chunks.
class FakeHttp final : public HttpClient {
 public:
  std::map<std::string, std::string> bodies;
  std::vector<std::string> requested;
  bool send_length = true;

  Result<std::string> Get(const std::string& url, std::size_t max_bytes) override {
    requested.push_back(url);
    auto it = bodies.find(url);
    if (it == bodies.end()) return Fail("server answered HTTP 404");
    if (it->second.size() > max_bytes) return Fail("too large");
    return it->second;
  }

  Status Download(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& started,
                  const std::function<bool(const char*, std::size_t)>& sink) override {
    requested.push_back(url);
    auto it = bodies.find(url);
    if (it == bodies.end()) return Fail("server answered HTTP 404");
    started(send_length ? std::optional<std::uint64_t>(it->second.size()) : std::nullopt);
    for (std::size_t at = 0; at < it->second.size(); at += 1000) {
      const auto n = std::min<std::size_t>(1000, it->second.size() - at);
      if (!sink(it->second.data() + at, n)) return Fail("transfer aborted");
    }
    return Ok();
  }
};

constexpr char kManifestUrl[] = "https://updates.example.com/downloads/latest.json";
constexpr char kPackageUrl[] = "https://updates.example.com/downloads/mellora-0.1.23";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = MinisignKeys::Generate(dir_.path(), "release");
    other_ = MinisignKeys::Generate(dir_.path(), "other");
    install_dir_ = dir_ / "install";
    std::filesystem::create_directories(install_dir_);
    program_ = install_dir_ / "mellora";
    WriteFile(program_, "old program 0.1.22");
    ::chmod(program_.c_str(), 0755);
    package_ = std::string(5000, 'n') + "new program 0.1.23";
    WriteFile(dir_ / "package", package_);
    http_.bodies[kPackageUrl] = package_;
  }

  void ServeManifest(const std::string& version, const std::string& signature_text) {
    http_.bodies[kManifestUrl] =
        R"({"version":")" + version +
        R"(","notes":"notes","pub_date":"2026-01-05T08:00:00Z","platforms":{"linux-x86_64":{"url":")" + kPackageUrl +
        R"(","signature":")" + EncodeBase64(signature_text) + R"("}}})";
  }

  Updater MakeUpdater(const MinisignKeys* trusted) {
    UpdaterSettings settings;
    settings.manifest_url = kManifestUrl;
    if (trusted) settings.key = ParseMinisignPublicKey(EncodeBase64(trusted->PublicKeyFile())).value();
    settings.running_version = "0.1.22";
    settings.install_path = program_;
    return Updater(settings, http_);
  }

  std::size_t InstallDirEntries() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(install_dir_), {}));
  }

  TempDir dir_;
  MinisignKeys keys_, other_;
  std::filesystem::path install_dir_, program_;
  std::string package_;
  FakeHttp http_;
};

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.1.23", true}, {"0.1.22", false}, {"0.1.21", false}, {"0.1.23-beta.1", true}};
  for (const auto& c : cases) {
    ServeManifest(c.version, "unused");
    auto updater = MakeUpdater(&keys_);
    auto result = updater.Check();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().has_value(), c.offered) << c.version;
    if (c.offered) {
      EXPECT_EQ(result.value()->version, c.version);
      EXPECT_EQ(result.value()->notes, "notes");
      EXPECT_EQ(result.value()->pub_date, "2026-01-05T08:00:00Z");
    }
  }
}

TEST_F(UpdaterTest, CheckFailures) {
  ServeManifest("0.1.23", "unused");
  auto no_key = MakeUpdater(nullptr).Check();
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), "updater public key is not configured");

  http_.bodies.erase(kManifestUrl);
  auto missing = MakeUpdater(&keys_).Check();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not fetch update manifest: server answered HTTP 404");
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgress) {
  ServeManifest("0.1.23", keys_.Sign(dir_ / "package"));
  auto updater = MakeUpdater(&keys_);
  auto offer = updater.Check();
  ASSERT_TRUE(offer.ok() && offer.value());

  std::vector<std::string> log;
  std::size_t total = 0;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    log.push_back("Started " + (length ? std::to_string(*length) : std::string("?")));
  };
  events.progress = [&](std::size_t n) { total += n; };
  events.finished = [&] { log.push_back("Finished " + std::to_string(total)); };
  auto status = updater.DownloadAndInstall(*offer.value(), events);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(log, (std::vector<std::string>{"Started " + std::to_string(package_.size()),
                                           "Finished " + std::to_string(package_.size())}));
  EXPECT_EQ(ReadFile(program_), package_);
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(InstallDirEntries(), 1u);  // nothing staged is left behind
}

TEST_F(UpdaterTest, RefusesUnverifiedPackagesAndKeepsTheRunningVersion) {
  auto tampered_package = package_;
  tampered_package.back() = '4';
  struct Case {
    std::string name;
    std::string signature;  // signature text served in the manifest
    std::string body;       // package bytes served
    std::string error_prefix;
    bool downloads;
  } cases[] = {
      {"tampered package", keys_.Sign(dir_ / "package"), tampered_package,
       "update signature verification failed: signature verification failed", true},
      {"signed by another key", other_.Sign(dir_ / "package"), package_,
       "update signature verification failed: signature was made with another key", true},
      {"unsigned", "", package_, "update signature is invalid: malformed signature", false},
  };
  for (const auto& c : cases) {
    ServeManifest("0.1.23", c.signature);
    if (c.signature.empty()) {
      http_.bodies[kManifestUrl] = R"({"version":"0.1.23","platforms":{"linux-x86_64":{"url":")" +
                                   std::string(kPackageUrl) + R"(","signature":""}}})";
    }
    http_.bodies[kPackageUrl] = c.body;
    http_.requested.clear();
    auto updater = MakeUpdater(&keys_);
    auto offer = updater.Check();
    ASSERT_TRUE(offer.ok() && offer.value()) << c.name;
    auto status = updater.DownloadAndInstall(*offer.value(), {});
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << status.error();
    EXPECT_EQ(ReadFile(program_), "old program 0.1.22") << c.name;
    EXPECT_EQ(InstallDirEntries(), 1u) << c.name;
    const bool downloaded =
        std::find(http_.requested.begin(), http_.requested.end(), kPackageUrl) != http_.requested.end();
    EXPECT_EQ(downloaded, c.downloads) << c.name;
  }
}

TEST_F(UpdaterTest, RefusesPlainHttpAwayFromLoopback) {
  UpdaterSettings settings;
  settings.manifest_url = "http://updates.example.com/downloads/latest.json";
  settings.key = ParseMinisignPublicKey(EncodeBase64(keys_.PublicKeyFile())).value();
  settings.running_version = "0.1.22";
  settings.install_path = program_;
  Updater updater(settings, http_);
  auto result = updater.Check();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "update manifest address is not https: http://updates.example.com/downloads/latest.json");

  UpdateOffer offer{"0.1.23", "", "", {"http://updates.example.com/p", EncodeBase64(keys_.Sign(dir_ / "package"))}};
  auto status = MakeUpdater(&keys_).DownloadAndInstall(offer, {});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "update download address is not https: http://updates.example.com/p");
}

}  // namespace
}  // namespace mellora::host
