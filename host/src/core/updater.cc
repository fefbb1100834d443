/*
 * Finds a newer release and installs it over the program file. A check fetches the manifest and
 * yields an offer, or nothing when the running version is current. Installing tests the offer
 * again, streams the download into a temporary file beside the target, verifies its signature and
 * only then renames it into place. A failure before the rename leaves the installed file as it
 * was.
 */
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

// 1 MiB (1,048,576 bytes), the most the client will hold in memory for a manifest.
constexpr std::size_t kManifestLimit = 1 << 20;

std::string system_error() { return std::strerror(errno); }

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
  // Leaves -1 behind, so the destructor does not close the same descriptor a second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

Updater::Updater(UpdaterSettings settings, HttpClient& http) : settings_(std::move(settings)), http_(http) {}

Result<std::optional<UpdateOffer>> Updater::check() {
  if (!settings_.key) return Status::Internal("updater public key is not configured");
  if (!is_acceptable_download_url(settings_.manifest_url)) {
    return Status::Invalid("update manifest address is not https: " + settings_.manifest_url);
  }
  auto body = http_.get(settings_.manifest_url, kManifestLimit);
  if (!body) return Status::Internal("could not fetch update manifest: " + body.status().message());
  auto manifest = parse_update_manifest(body.value());
  if (!manifest) return manifest.status();
  if (!is_newer_version(manifest.value().version, settings_.running_version)) {
    // An empty optional is a success meaning "no update", distinct from a failed check.
    return std::optional<UpdateOffer>();
  }
  auto platform = select_platform(manifest.value(), settings_.target);
  if (!platform) return platform.status();
  return std::optional<UpdateOffer>(
      UpdateOffer{manifest.value().version, manifest.value().notes, manifest.value().pub_date, platform.value()});
}

Status Updater::download_and_install(const UpdateOffer& offer, const DownloadEvents& events) {
  if (!settings_.key) return Status::Internal("updater public key is not configured");
  // Repeated here because the offer comes in as an argument and need not be one that check() just
  // returned.
  if (!is_newer_version(offer.version, settings_.running_version)) {
    return Status::Invalid("update " + offer.version + " is not newer than " + settings_.running_version);
  }
  if (!is_acceptable_download_url(offer.platform.url)) {
    return Status::Invalid("update download address is not https: " + offer.platform.url);
  }
  // Parse the signature before downloading anything: an unsigned offer is refused outright.
  auto signature = parse_minisign_signature(offer.platform.signature);
  if (!signature) return Status::Invalid("update signature is invalid: " + signature.status().message());

  const auto dir = settings_.install_path.parent_path();
  // Staged in the target's own directory because rename cannot cross file systems. For /opt/app
  // the template is /opt/.app.update-XXXXXX.
  std::string staged_template = (dir / ("." + settings_.install_path.filename().string() + ".update-XXXXXX")).string();
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(staged_template.begin(), staged_template.end());
  name.push_back('\0');
  Fd fd(::mkstemp(name.data()));
  if (fd.get() < 0) return Status::Internal("could not stage update in " + dir.string() + ": " + system_error());
  const std::filesystem::path staged(name.data());
  // Removes the staged file on each early return below until keep is set.
  struct Cleanup {
    std::filesystem::path path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{staged};

  std::uint64_t received = 0;
  std::string write_error;
  auto status = http_.download(
      offer.platform.url,
      [&](std::optional<std::uint64_t> length) {
        if (events.started) events.started(length);
      },
      [&](const char* data, std::size_t size) {
        received += size;
        // Counts the bytes actually received, so the limit holds even when the server announces no
        // length or a wrong one.
        if (received > settings_.max_download_bytes) {
          write_error = "update download is larger than the limit";
          return false;
        }
        // write may accept only part of a chunk, so the loop goes on from the first unwritten byte
        // and retries after an interrupting signal.
        for (std::size_t done = 0; done < size;) {
          const ssize_t n = ::write(fd.get(), data + done, size - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            write_error = "could not write update: " + system_error();
            return false;
          }
          done += static_cast<std::size_t>(n);
        }
        if (events.progress) events.progress(size);
        return true;
      });
  // Tested first because a refusing sink makes the client report only a general abort, while
  // write_error holds the cause.
  if (!write_error.empty()) return Status::Internal(write_error);
  if (!status.ok()) return Status::Internal("could not download update: " + status.message());
  // Signals the end of the transfer only; verification and replacement can still fail after it.
  if (events.finished) events.finished();
  if (::fsync(fd.get()) != 0) return Status::Internal("could not write update: " + system_error());
  ::close(fd.release());

  // Reads the staged file back from disk, so the check covers what was stored and not just what
  // arrived.
  if (auto verified = verify_minisign_file(*settings_.key, signature.value(), staged); !verified.ok()) {
    return Status::Invalid("update signature verification failed: " + verified.message());
  }
  if (auto replaced = replace_file_atomically(staged, settings_.install_path); !replaced.ok()) {
    return replaced;
  }
  cleanup.keep = true;
  return Status::Ok();
}

Status replace_file_atomically(const std::filesystem::path& staged, const std::filesystem::path& target) {
  struct stat st {};
  mode_t mode = 0755;
  // mkstemp creates the file readable and writable by its owner only, so the target's mode is
  // carried over with owner execute added: 0644 becomes 0744. Without an existing target, 0755 is
  // used.
  if (::stat(target.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IXUSR;
  Fd fd(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Status::Internal("could not install update: " + system_error());
  // Mode and contents are flushed before the rename, so that a crash cannot leave the final name
  // on an incomplete file.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    return Status::Internal("could not install update: " + system_error());
  }
  // Swaps the name in one step: anyone opening the target gets either the old file or the new one.
  if (::rename(staged.c_str(), target.c_str()) != 0)
    return Status::Internal("could not install update: " + system_error());
  // Flushes the directory entry so the rename itself survives a crash. The new file is already in
  // place, so a failure here is not reported.
  Fd dir(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return Status::Ok();
}

}  // namespace mellora::host
