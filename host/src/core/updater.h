// The signed self-update: manifest check, download with progress, minisign
// verification against the configured key, install.
//
// check() and download_and_install() block on the network; callers run them on
// a worker thread. Nothing is installed unless the downloaded file verifies.
#pragma once

#include "core/minisign.h"
#include "core/status.h"
#include "core/update_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mellora::host {

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GET; fails on a transport error, a status other than 2xx, or a body
  // larger than `max_bytes`.
  virtual Result<std::string> get(const std::string& url, std::size_t max_bytes) = 0;
  // GET streaming the body into `sink` (which returns false to abort);
  // `started` runs once before the first chunk with Content-Length, if sent.
  virtual Status download(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& started,
                          const std::function<bool(const char*, std::size_t)>& sink) = 0;
};

// libcurl; `cancel` (may be null) aborts transfers when set.
std::unique_ptr<HttpClient> make_curl_http_client(const std::atomic<bool>* cancel = nullptr);

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  UpdatePlatform platform;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

struct UpdaterSettings {
  std::string manifest_url;
  std::optional<MinisignPublicKey> key;  // no key: updates are refused
  std::string running_version;
  std::string target = std::string(kUpdateTarget);
  // The program file that an update replaces; the download is staged in the
  // same directory so that the final rename is atomic.
  std::filesystem::path install_path;
  std::uint64_t max_download_bytes = 1ull << 30;
};

class Updater {
 public:
  Updater(UpdaterSettings settings, HttpClient& http);

  // nullopt when the manifest offers no newer version.
  Result<std::optional<UpdateOffer>> check();

  // Downloads the offer's file, verifies its signature, then replaces the
  // program file. On any failure the program file is left untouched.
  Status download_and_install(const UpdateOffer& offer, const DownloadEvents& events);

 private:
  UpdaterSettings settings_;
  HttpClient& http_;
};

// Replaces `target` by `staged` (same directory): the staged file gets the
// target's permission bits (at least owner-executable), is flushed to disk,
// renamed over the target, and the directory entry is flushed.
Status replace_file_atomically(const std::filesystem::path& staged, const std::filesystem::path& target);

}  // namespace mellora::host
