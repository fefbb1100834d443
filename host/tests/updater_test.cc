/*
 * Drives Updater through a whole update without a network: FakeHttp answers from a map of URLs,
 * while keys, signatures and the installed program are real files. check fetches the manifest and
 * returns an offer if its version is newer; download_and_install takes that offer, fetches the
 * package, verifies it and replaces the program. The fixture puts an old program alone in its own
 * directory, so tests can see both whether it was replaced and whether other files were left
 * there. Failing cases must leave it untouched.
 */
#include "core/updater.h"

#include "core/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace mellora::host {
namespace {

using testing::MinisignKeys;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Serves fixed bodies by URL, in chunks.
class FakeHttp final : public HttpClient {
 public:
  std::map<std::string, std::string> bodies;
  // Addresses asked for, in order, including those answered with 404; tests read it to see whether
  // a download was attempted.
  std::vector<std::string> requested;
  // When false, download reports no length, as a server may leave it out.
  bool send_length = true;

  Result<std::string> get(const std::string& url, std::size_t max_bytes) override {
    requested.push_back(url);
    auto it = bodies.find(url);
    if (it == bodies.end()) return Status::Internal("server answered HTTP 404");
    // Honours the caller's limit by failing, not by returning a shortened body.
    if (it->second.size() > max_bytes) return Status::Internal("too large");
    return it->second;
  }

  // Calls started once before any data, then sink for each piece. An unknown address fails before
  // started is called.
  Status download(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& started,
                  const std::function<bool(const char*, std::size_t)>& sink) override {
    requested.push_back(url);
    auto it = bodies.find(url);
    if (it == bodies.end()) return Status::Internal("server answered HTTP 404");
    started(send_length ? std::optional<std::uint64_t>(it->second.size()) : std::nullopt);
    // The fixture's package of 5018 bytes arrives as five pieces of 1000 and one of 18, so the
    // receiver has to put the pieces together.
    for (std::size_t at = 0; at < it->second.size(); at += 1000) {
      const auto n = std::min<std::size_t>(1000, it->second.size() - at);
      // A sink that returns false stops the transfer, and the download fails.
      if (!sink(it->second.data() + at, n)) return Status::Internal("transfer aborted");
    }
    return Status::Ok();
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
    write_file(program_, "old program 0.1.22");
    ::chmod(program_.c_str(), 0755);
    package_ = std::string(5000, 'n') + "new program 0.1.23";
    // A copy on disk for the minisign tool to sign; it must hold the same bytes as the body served
    // below.
    write_file(dir_ / "package", package_);
    http_.bodies[kPackageUrl] = package_;
  }

  // The arguments are pasted into the JSON without escaping, so version must contain no quotes or
  // backslashes. The signature is wrapped in base64, which makes its several lines fit in one
  // string.
  void serve_manifest(const std::string& version, const std::string& signature_text) {
    http_.bodies[kManifestUrl] =
        R"({"version":")" + version +
        R"(","notes":"notes","pub_date":"2026-01-05T08:00:00Z","platforms":{"linux-x86_64":{"url":")" + kPackageUrl +
        R"(","signature":")" + encode_base64(signature_text) + R"("}}})";
  }

  // Passing null leaves the key unset, as in a program configured without one. The running version
  // is fixed at 0.1.22, against which the tests choose theirs.
  Updater make_updater(const MinisignKeys* trusted) {
    UpdaterSettings settings;
    settings.manifest_url = kManifestUrl;
    if (trusted) settings.key = parse_minisign_public_key(encode_base64(trusted->public_key_file())).value();
    settings.running_version = "0.1.22";
    settings.install_path = program_;
    return Updater(settings, http_);
  }

  // A default-constructed directory_iterator is the end, so the distance is the number of entries.
  // One means the program alone.
  std::size_t install_dir_entries() {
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
    // The pre-release 0.1.23-beta.1 comes before 0.1.23 but after 0.1.22, so it is offered.
    bool offered;
  } cases[] = {{"0.1.23", true}, {"0.1.22", false}, {"0.1.21", false}, {"0.1.23-beta.1", true}};
  for (const auto& c : cases) {
    // The signature is nonsense and the offer is still made: check does not verify it,
    // download_and_install does.
    serve_manifest(c.version, "unused");
    auto updater = make_updater(&keys_);
    auto result = updater.check();
    ASSERT_TRUE(result.ok()) << result.status().message();
    EXPECT_EQ(result.value().has_value(), c.offered) << c.version;
    if (c.offered) {
      EXPECT_EQ(result.value()->version, c.version);
      EXPECT_EQ(result.value()->notes, "notes");
      EXPECT_EQ(result.value()->pub_date, "2026-01-05T08:00:00Z");
    }
  }
}

TEST_F(UpdaterTest, CheckFailures) {
  serve_manifest("0.1.23", "unused");
  // The manifest is in place and newer, so the absent key is the one reason left to fail.
  auto no_key = make_updater(nullptr).check();
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.status().message(), "updater public key is not configured");

  http_.bodies.erase(kManifestUrl);
  auto missing = make_updater(&keys_).check();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "could not fetch update manifest: server answered HTTP 404");
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgress) {
  serve_manifest("0.1.23", keys_.sign(dir_ / "package"));
  auto updater = make_updater(&keys_);
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok() && offer.value());

  std::vector<std::string> log;
  std::size_t total = 0;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    log.push_back("Started " + (length ? std::to_string(*length) : std::string("?")));
  };
  events.progress = [&](std::size_t n) { total += n; };
  // Records the byte count at the moment of the call, so the comparison below also shows that
  // finished came after all progress.
  events.finished = [&] { log.push_back("Finished " + std::to_string(total)); };
  auto status = updater.download_and_install(*offer.value(), events);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(log, (std::vector<std::string>{"Started " + std::to_string(package_.size()),
                                           "Finished " + std::to_string(package_.size())}));
  EXPECT_EQ(read_file(program_), package_);
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  // The new program must be executable like the one it replaces.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(install_dir_entries(), 1u);  // nothing staged is left behind
}

TEST_F(UpdaterTest, RefusesUnverifiedPackagesAndKeepsTheRunningVersion) {
  auto tampered_package = package_;
  // The last character turns from 3 to 4, which keeps the length and spoils just the content.
  tampered_package.back() = '4';
  struct Case {
    std::string name;
    std::string signature;  // signature text served in the manifest
    std::string body;       // package bytes served
    std::string error_prefix;
    // Whether the package should have been requested at all. A signature that cannot be parsed
    // must stop the update before the download; a wrong one is noticed after it.
    bool downloads;
  } cases[] = {
      {"tampered package", keys_.sign(dir_ / "package"), tampered_package,
       "update signature verification failed: signature verification failed", true},
      {"signed by another key", other_.sign(dir_ / "package"), package_,
       "update signature verification failed: signature was made with another key", true},
      {"unsigned", "", package_, "update signature is invalid: malformed signature", false},
  };
  for (const auto& c : cases) {
    serve_manifest("0.1.23", c.signature);
    if (c.signature.empty()) {
      // Replaces the manifest just served with one whose signature field is written directly, and
      // which leaves out the optional notes and date.
      http_.bodies[kManifestUrl] = R"({"version":"0.1.23","platforms":{"linux-x86_64":{"url":")" +
                                   std::string(kPackageUrl) + R"(","signature":""}}})";
    }
    http_.bodies[kPackageUrl] = c.body;
    // Forgets the earlier rows' requests; otherwise their downloads would be counted for the
    // unsigned row, which expects none.
    http_.requested.clear();
    auto updater = make_updater(&keys_);
    auto offer = updater.check();
    ASSERT_TRUE(offer.ok() && offer.value()) << c.name;
    // No callbacks are set, so this also requires the updater to work without them.
    auto status = updater.download_and_install(*offer.value(), {});
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message().rfind(c.error_prefix, 0), 0u) << c.name << ": " << status.message();
    // Together with the entry count below, this shows that a refused package neither replaced the
    // program nor stayed beside it.
    EXPECT_EQ(read_file(program_), "old program 0.1.22") << c.name;
    EXPECT_EQ(install_dir_entries(), 1u) << c.name;
    const bool downloaded =
        std::find(http_.requested.begin(), http_.requested.end(), kPackageUrl) != http_.requested.end();
    EXPECT_EQ(downloaded, c.downloads) << c.name;
  }
}

TEST_F(UpdaterTest, RefusesPlainHttpAwayFromLoopback) {
  UpdaterSettings settings;
  settings.manifest_url = "http://updates.example.com/downloads/latest.json";
  settings.key = parse_minisign_public_key(encode_base64(keys_.public_key_file())).value();
  settings.running_version = "0.1.22";
  settings.install_path = program_;
  Updater updater(settings, http_);
  auto result = updater.check();
  ASSERT_FALSE(result.ok());
  // No body is served for this address, so an actual request would have failed with a 404 message.
  // This text shows the address was refused first.
  EXPECT_EQ(result.status().message(),
            "update manifest address is not https: http://updates.example.com/downloads/latest.json");

  // The offer is built by hand, without check, and its signature is valid. That leaves the plain
  // http address as the reason for refusal, and shows that the download address is checked
  // separately from the manifest's.
  UpdateOffer offer{"0.1.23", "", "", {"http://updates.example.com/p", encode_base64(keys_.sign(dir_ / "package"))}};
  auto status = make_updater(&keys_).download_and_install(offer, {});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "update download address is not https: http://updates.example.com/p");
}

}  // namespace
}  // namespace mellora::host
