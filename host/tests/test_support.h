// Helpers shared by the host's unit tests: temporary directories, files,
// and Debian's minisign tool for making real keys and signatures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace mellora::host::testing {

// Owns a new directory for as long as the object lives. In a fixture, declare it before members
// that depend on its files, since members are destroyed in reverse order.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mellora-host-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // constant string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& data) {
  // Replaces earlier content; binary mode keeps the bytes exact, which signatures depend on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty string, so compare the content where existence
// matters.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Keeps a path with spaces as one word in the shell commands below.
inline std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A minisign key pair made by the minisign tool in `dir`.
struct MinisignKeys {
  std::filesystem::path public_key;  // the .pub file
  std::filesystem::path secret_key;

  static MinisignKeys Generate(const std::filesystem::path& dir, const std::string& name) {
    MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key")};
    // The options create a pair without a password and overwrite an existing one. Input comes from
    // /dev/null so that the tool cannot wait at a prompt.
    const std::string cmd = "minisign -G -W -f -p " + quote(keys.public_key) + " -s " + quote(keys.secret_key) +
                            " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign -G failed (is minisign installed?)";
    return keys;
  }

  // Signs `file` (prehashed unless `legacy`); returns the signature file's text.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "") const {
    // The signature goes beside the signed file, and signing the same file again replaces it.
    const auto sig = std::filesystem::path(file.string() + ".minisig");
    std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(secret_key) + " -m " +
                      quote(file) + " -x " + quote(sig);
    if (!trusted_comment.empty()) cmd += " -t '" + trusted_comment + "'";
    cmd += " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign -S failed";
    return read_file(sig);
  }

  std::string public_key_file() const { return read_file(public_key); }
};

}  // namespace mellora::host::testing
