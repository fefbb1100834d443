#include "config.h"

#include "db/pg_connection.h"
#include "http/client_address.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace mellora {

const char* kUsage = R"(Usage: mellora-server [flags]

  --listen HOST:PORT       address to listen on (MELLORA_LISTEN, default 127.0.0.1:8080;
                           port 0 picks a free port)
  --data-dir DIR           data directory (MELLORA_DATA_DIR, default ./data)
  --static-dir DIR         built web client (MELLORA_STATIC_DIR, default ./dist)
  --downloads-dir DIR      files served under /downloads/ (MELLORA_DOWNLOADS_DIR,
                           default ./downloads)
  --database URL           sqlite:PATH or postgres://USER[:PASSWORD]@HOST[:PORT]/DB[?...]
                           (also postgresql://; MELLORA_DATABASE, default
                           sqlite:<data-dir>/mellora.db); several instances may share
                           one PostgreSQL database, never one SQLite file
  --public-origin URL      origin users reach the service at, used in mailed links and
                           cookies (MELLORA_PUBLIC_ORIGIN, default http://<listen>)
  --allowed-origins A,B    other origins allowed to call the API with credentials, e.g.
                           mellora://localhost for the desktop host (MELLORA_ALLOWED_ORIGINS)
  --smtp-url URL           smtp:// or smtps:// server for mail (MELLORA_SMTP_URL); without it
                           mails go to <data-dir>/outbox/ and their links to the console
  --mail-from ADDRESS      sender address (MELLORA_MAIL_FROM, default no-reply@<public host>)
  --trusted-proxies A,B    addresses or ranges (10.0.0.5, 10.0.0.0/8, fd00::/8) of the
                           load balancers or proxies in front of the service, whose
                           X-Forwarded-For names the client (MELLORA_TRUSTED_PROXIES);
                           without it the connection's peer is the client
  --io-threads N           HTTP I/O threads (MELLORA_IO_THREADS, default one per core)
  --workers N              storage worker threads (MELLORA_WORKERS, default 2 per core, >= 4)
  --password-hashes N      password hashes computed at once, 64 MiB each while they run;
                           the others wait their turn (MELLORA_PASSWORD_HASHES, default 1)
  --test-mode              tests only: cheap password hashing and a shiftable clock read
                           from the file named by MELLORA_TEST_CLOCK_OFFSET_FILE
                           (MELLORA_TEST_MODE=1)
  --help                   this text
)";

std::optional<std::string> normalise_origin(const std::string& text) {
  std::string s = text;
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::string rest;
  if (s.rfind("http://", 0) == 0)
    rest = s.substr(7);
  else if (s.rfind("https://", 0) == 0)
    rest = s.substr(8);
  else if (s.rfind("mellora://", 0) == 0)
    rest = s.substr(10);
  else
    return std::nullopt;
  if (rest.empty()) return std::nullopt;
  // Any of these characters would mean a path, query, fragment, user part or list rather than a
  // single origin.
  for (char c : rest)
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || c == ',') return std::nullopt;
  return s;
}

namespace {

// The non-empty items of a comma-separated list, without surrounding spaces.
std::vector<std::string> list_items(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

bool parse_listen(const std::string& text, Config& c) {
  // Split at the last colon, since an IPv6 host has colons of its own: "[::1]:8080" gives host
  // "::1" and port 8080.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (!end || *end || port < 0 || port > 65535) return false;
  // Written only once both parts have passed, so a refused text leaves the config untouched.
  c.listen_host = host;
  c.listen_port = static_cast<unsigned short>(port);
  return true;
}

// Accepts 1 to 256 and leaves `out` alone on failure.
bool parse_count(const std::string& text, unsigned& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (!end || *end || v < 1 || v > 256) return false;
  out = static_cast<unsigned>(v);
  return true;
}

// Puts back the brackets that parse_listen removed; in a URL an IPv6 address needs them to be told
// apart from the port.
std::string host_for_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

ConfigSources process_config_sources(int argc, char** argv) {
  ConfigSources sources;
  for (int i = 1; i < argc; ++i) sources.args.emplace_back(argv[i]);
  sources.env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // A variable set to nothing counts as unset, so the default applies.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  // hardware_concurrency may answer 0 when the number is unknown.
  sources.cores = std::max(1u, std::thread::hardware_concurrency());
  return sources;
}

Config finish_config(Config c, unsigned short bound_port) {
  // Takes the bound port rather than listen_port, which may be 0 to let the system pick one.
  if (c.public_origin.empty())
    c.public_origin = "http://" + host_for_url(c.listen_host) + ":" + std::to_string(bound_port);
  if (c.mail_from.empty()) {
    // Relies on the origin having a scheme, which both parse_config and the default above supply.
    std::string host = c.public_origin.substr(c.public_origin.find("://") + 3);
    // Cuts off a port but no part of an IPv6 address: "localhost:8080" gives "localhost",
    // "[::1]:8080" gives "[::1]", and a plain "[::1]" stays whole because it ends in a bracket.
    host = host.substr(0, host.rfind(':') == std::string::npos || host.back() == ']' ? host.size() : host.rfind(':'));
    c.mail_from = "Mellora <no-reply@" + host + ">";
  }
  return c;
}

std::optional<Config> parse_config(const ConfigSources& sources, std::string& message, bool& exit_ok) {
  exit_ok = false;
  auto env = [&sources](const char* name) -> std::optional<std::string> {
    auto v = sources.env ? sources.env(name) : std::nullopt;
    if (v && v->empty()) return std::nullopt;
    return v;
  };
  const auto& args = sources.args;
  const int argc = static_cast<int>(args.size());
  struct Flag {
    const char* name;
    const char* env;
    std::optional<std::string> value;
  };
  Flag flags[] = {
      {"--listen", "MELLORA_LISTEN", {}},
      {"--data-dir", "MELLORA_DATA_DIR", {}},
      {"--static-dir", "MELLORA_STATIC_DIR", {}},
      {"--downloads-dir", "MELLORA_DOWNLOADS_DIR", {}},
      {"--database", "MELLORA_DATABASE", {}},
      {"--public-origin", "MELLORA_PUBLIC_ORIGIN", {}},
      {"--allowed-origins", "MELLORA_ALLOWED_ORIGINS", {}},
      {"--smtp-url", "MELLORA_SMTP_URL", {}},
      {"--mail-from", "MELLORA_MAIL_FROM", {}},
      {"--trusted-proxies", "MELLORA_TRUSTED_PROXIES", {}},
      {"--io-threads", "MELLORA_IO_THREADS", {}},
      {"--workers", "MELLORA_WORKERS", {}},
      {"--password-hashes", "MELLORA_PASSWORD_HASHES", {}},
  };
  bool test_mode = env("MELLORA_TEST_MODE").value_or("") == "1";
  for (int i = 0; i < argc; ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      message = kUsage;
      exit_ok = true;
      return std::nullopt;
    }
    if (arg == "--test-mode") {
      test_mode = true;
      continue;
    }
    std::optional<std::string> inline_value;
    auto eq = arg.find('=');
    if (eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    Flag* f = nullptr;
    for (auto& fl : flags)
      if (arg == fl.name) f = &fl;
    if (!f) {
      message = "unknown flag: " + arg + "\n\n" + kUsage;
      return std::nullopt;
    }
    if (inline_value) {
      f->value = *inline_value;
    } else {
      if (i + 1 >= argc) {
        message = "flag needs a value: " + arg;
        return std::nullopt;
      }
      f->value = args[++i];
    }
  }
  for (auto& f : flags)
    if (!f.value) f.value = env(f.env);
  auto get = [&](const char* name) -> std::optional<std::string> {
    for (auto& f : flags)
      if (std::string(name) == f.name) return f.value;
    return std::nullopt;
  };

  Config c;
  c.test_mode = test_mode;
  if (auto v = get("--listen"); v && !parse_listen(*v, c)) {
    message = "invalid --listen (HOST:PORT expected): " + *v;
    return std::nullopt;
  }
  if (auto v = get("--data-dir")) c.data_dir = *v;
  if (auto v = get("--static-dir")) c.static_dir = *v;
  if (auto v = get("--downloads-dir")) c.downloads_dir = *v;
  c.database = get("--database").value_or("sqlite:" + c.data_dir + "/mellora.db");
  if (c.database.rfind("sqlite:", 0) != 0 && c.database.rfind("postgres://", 0) != 0 &&
      c.database.rfind("postgresql://", 0) != 0) {
    // Named without its password.
    message = "unsupported --database (use sqlite:PATH or postgres://...): " + db::redacted_url(c.database);
    return std::nullopt;
  }
  if (auto v = get("--public-origin")) {
    auto o = normalise_origin(*v);
    if (!o || o->rfind("mellora://", 0) == 0) {
      message = "invalid --public-origin (http(s)://host[:port] expected): " + *v;
      return std::nullopt;
    }
    c.public_origin = *o;
  }
  if (auto v = get("--allowed-origins")) {
    for (const auto& item : list_items(*v)) {
      auto o = normalise_origin(item);
      if (!o) {
        message = "invalid origin in --allowed-origins: " + item;
        return std::nullopt;
      }
      c.allowed_origins.push_back(*o);
    }
  }
  if (auto v = get("--trusted-proxies")) {
    for (const auto& item : list_items(*v)) {
      if (!http::AddressRange::parse(item)) {
        message = "invalid address in --trusted-proxies (an IP address or range such as 10.0.0.0/8): " + item;
        return std::nullopt;
      }
      c.trusted_proxies.push_back(item);
    }
  }
  c.smtp_url = get("--smtp-url");
  if (auto v = get("--mail-from")) c.mail_from = *v;
  unsigned cores = std::max(1u, sources.cores);
  c.io_threads = cores;
  c.workers = std::max(4u, 2 * cores);
  if (auto v = get("--io-threads"); v && !parse_count(*v, c.io_threads)) {
    message = "invalid --io-threads: " + *v;
    return std::nullopt;
  }
  if (auto v = get("--workers"); v && !parse_count(*v, c.workers)) {
    message = "invalid --workers: " + *v;
    return std::nullopt;
  }
  if (auto v = get("--password-hashes"); v && !parse_count(*v, c.password_hashes)) {
    message = "invalid --password-hashes: " + *v;
    return std::nullopt;
  }
  if (c.test_mode) c.test_clock_offset_file = env("MELLORA_TEST_CLOCK_OFFSET_FILE");
  return c;
}

}  // namespace mellora
