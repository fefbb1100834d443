#include "core/updater.h"

#include "core/url.h"
#include "core/version.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mellora::host {
namespace {

constexpr std::size_t kManifestLimit = 1 << 20;

std::string SystemError() { return std::strerror(errno); }

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

Updater::Updater(UpdaterSettings settings, HttpClient& http) : settings_(std::move(settings)), http_(http) {}

Result<std::optional<UpdateOffer>> Updater::Check() {
  if (!settings_.key) return Fail("updater public key is not configured");
  if (!IsAcceptableDownloadUrl(settings_.manifest_url)) {
    return Fail("update manifest address is not https: " + settings_.manifest_url);
  }
  auto body = http_.Get(settings_.manifest_url, kManifestLimit);
  if (!body) return Fail("could not fetch update manifest: " + body.error());
  auto manifest = ParseUpdateManifest(body.value());
  if (!manifest) return Fail(manifest.error());
  if (!IsNewerVersion(manifest.value().version, settings_.running_version)) {
    return std::optional<UpdateOffer>();
  }
  auto platform = SelectPlatform(manifest.value(), settings_.target);
  if (!platform) return Fail(platform.error());
  return std::optional<UpdateOffer>(
      UpdateOffer{manifest.value().version, manifest.value().notes, manifest.value().pub_date, platform.value()});
}

Status Updater::DownloadAndInstall(const UpdateOffer& offer, const DownloadEvents& events) {
  if (!settings_.key) return Fail("updater public key is not configured");
  if (!IsNewerVersion(offer.version, settings_.running_version)) {
    return Fail("update " + offer.version + " is not newer than " + settings_.running_version);
  }
  if (!IsAcceptableDownloadUrl(offer.platform.url)) {
    return Fail("update download address is not https: " + offer.platform.url);
  }
  // Parse the signature before downloading anything: an unsigned offer is refused outright.
  auto signature = ParseMinisignSignature(offer.platform.signature);
  if (!signature) return Fail("update signature is invalid: " + signature.error());

  const auto dir = settings_.install_path.parent_path();
  std::string staged_template = (dir / ("." + settings_.install_path.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(staged_template.begin(), staged_template.end());
  name.push_back('\0');
  Fd fd(::mkstemp(name.data()));
  if (fd.get() < 0) return Fail("could not stage update in " + dir.string() + ": " + SystemError());
  const std::filesystem::path staged(name.data());
  struct Cleanup {
    std::filesystem::path path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{staged};

  std::uint64_t received = 0;
  std::string write_error;
  auto status = http_.Download(
      offer.platform.url,
      [&](std::optional<std::uint64_t> length) {
        if (events.started) events.started(length);
      },
      [&](const char* data, std::size_t size) {
        received += size;
        if (received > settings_.max_download_bytes) {
          write_error = "update download is larger than the limit";
          return false;
        }
        for (std::size_t done = 0; done < size;) {
          const ssize_t n = ::write(fd.get(), data + done, size - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            write_error = "could not write update: " + SystemError();
            return false;
          }
          done += static_cast<std::size_t>(n);
        }
        if (events.progress) events.progress(size);
        return true;
      });
  if (!write_error.empty()) return Fail(write_error);
  if (!status) return Fail("could not download update: " + status.error());
  if (events.finished) events.finished();
  if (::fsync(fd.get()) != 0) return Fail("could not write update: " + SystemError());
  ::close(fd.release());

  if (auto verified = VerifyMinisignFile(*settings_.key, signature.value(), staged); !verified) {
    return Fail("update signature verification failed: " + verified.error());
  }
  if (auto replaced = ReplaceFileAtomically(staged, settings_.install_path); !replaced) {
    return replaced;
  }
  cleanup.keep = true;
  return Ok();
}

Status ReplaceFileAtomically(const std::filesystem::path& staged, const std::filesystem::path& target) {
  struct stat st {};
  mode_t mode = 0755;
  if (::stat(target.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;
  Fd fd(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail("could not install update: " + SystemError());
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    return Fail("could not install update: " + SystemError());
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) return Fail("could not install update: " + SystemError());
  Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return Ok();
}

}  // namespace mellora::host
