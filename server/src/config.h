// Service configuration: command-line flags, each with an environment
// fallback (flag > environment > default). It is read from injected sources
// (a test hands in its own), then completed once the listening port is known
// (finish_config); only the completed, const configuration is shared.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mellora {

struct Config {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 8080;
  std::string data_dir = "data";
  std::string static_dir = "dist";
  std::string downloads_dir = "downloads";
  std::string database;       // "sqlite:<path>" (default <data_dir>/mellora.db) or postgres://...
  std::string public_origin;  // empty until resolved: http://<listen>
  std::vector<std::string> allowed_origins;
  // Addresses and ranges of the proxies in front of the service, as given
  // (each one valid for http::AddressRange::parse).
  std::vector<std::string> trusted_proxies;
  std::optional<std::string> smtp_url;
  std::string mail_from;
  unsigned io_threads = 0;
  unsigned workers = 0;
  unsigned password_hashes = 1;  // password hashes computed at once
  bool test_mode = false;
  std::optional<std::string> test_clock_offset_file;  // honoured only in test mode

  bool public_origin_is_https() const { return public_origin.rfind("https://", 0) == 0; }
};

struct ConfigSources {
  std::vector<std::string> args;                                      // without the program name
  std::function<std::optional<std::string>(const std::string&)> env;  // unset or empty: nullopt
  unsigned cores = 1;                                                 // for the thread defaults
};

// The process's own: argv, getenv and the number of cores.
ConfigSources process_config_sources(int argc, char** argv);

// Parses the sources. On error or --help, returns nullopt and fills
// `message` (usage text for --help, the problem otherwise); `exit_ok` tells
// whether it was --help.
std::optional<Config> parse_config(const ConfigSources& sources, std::string& message, bool& exit_ok);

// The configuration completed once the service listens on `bound_port`: the
// public origin defaults to http://<listen host>:<port>, the sender to
// no-reply@<public host>.
Config finish_config(Config parsed, unsigned short bound_port);

// "scheme://host[:port]" without path, query or trailing slash; nullopt when
// `text` is not such an origin.
std::optional<std::string> normalise_origin(const std::string& text);

extern const char* kUsage;

}  // namespace mellora
