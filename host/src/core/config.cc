/*
 * Builds the host's configuration from arguments, environment and an optional JSON file, and stops
 * with an error status at the first unusable value. load_config first collects the flags, then
 * finds and parses the config file, then resolves each setting through one shared lookup. The
 * service origin is settled before the manifest address, which may be derived from it. Environment
 * and files are reached only through the functions in ConfigSources; process_config_sources
 * supplies the ones backed by the real process.
 */
#include "core/config.h"

#include "core/app_identity.h"
#include "core/url.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef MELLORA_DEFAULT_UPDATE_MANIFEST_URL
#define MELLORA_DEFAULT_UPDATE_MANIFEST_URL ""
#endif
#ifndef MELLORA_DEFAULT_UPDATE_PUBKEY
#define MELLORA_DEFAULT_UPDATE_PUBKEY ""
#endif

namespace mellora::host {
namespace {

// The names under which one setting can be given. An empty env or file_key means that source is
// not consulted for it.
struct Setting {
  std::string_view flag;
  std::string_view env;
  std::string_view file_key;
};

constexpr Setting kServiceOrigin{"--service-origin", "MELLORA_SERVICE_ORIGIN", "service_origin"};
constexpr Setting kManifestUrl{"--update-manifest-url", "MELLORA_UPDATE_MANIFEST_URL", "update_manifest_url"};
constexpr Setting kPublicKey{"--update-pubkey", "MELLORA_UPDATE_PUBKEY", "update_public_key"};
constexpr Setting kDataDir{"--data-dir", "MELLORA_HOST_DATA_DIR", "data_dir"};
// Has no file key, since the file cannot name itself; load_config reads the flag and variable
// directly.
constexpr Setting kConfigFile{"--config", "MELLORA_HOST_CONFIG", ""};
constexpr Setting kTestScript{"--test-script", "", ""};
constexpr Setting kTestOutput{"--test-output", "", ""};
constexpr Setting kTestSnapshot{"--test-snapshot", "", ""};
constexpr Setting kTestSaveDir{"--test-save-dir", "", ""};
// The parser knows value-taking flags only from this list, so a new Setting left out of it is
// rejected as an unknown argument.
constexpr Setting kValued[] = {kServiceOrigin, kManifestUrl, kPublicKey,    kDataDir,    kConfigFile,
                               kTestScript,    kTestOutput,  kTestSnapshot, kTestSaveDir};

// Reduces an origin to one comparable form. Trailing slashes are all dropped, while a remaining
// path such as "/app", a query, a fragment or a scheme other than http and https is refused.
Result<std::string> normalise_origin(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  auto parts = split_url(value);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || !parts->path.empty() ||
      value.find_first_of("?#") != std::string::npos) {
    return Status::Invalid("service origin must be http(s)://host[:port]: " + value);
  }
  return *origin_of(value);
}

}  // namespace

ConfigDefaults build_defaults(std::string_view service_origin) {
  return {std::string(service_origin), MELLORA_DEFAULT_UPDATE_MANIFEST_URL, MELLORA_DEFAULT_UPDATE_PUBKEY};
}

Result<HostConfig> load_config(const ConfigSources& sources, const ConfigDefaults& defaults) {
  HostConfig config;
  // The keys are views of the constants' flag literals, so they stay valid throughout. Repeating a
  // flag overwrites its entry, so the last one wins.
  std::map<std::string_view, std::string> flags;
  for (std::size_t i = 0; i < sources.args.size(); ++i) {
    const std::string& arg = sources.args[i];
    if (arg == "--help" || arg == "-h") {
      config.show_help = true;
      continue;
    }
    if (arg == "--version") {
      config.show_version = true;
      continue;
    }
    if (arg == "--test-mode") {
      config.test_mode = true;
      continue;
    }
    bool matched = false;
    for (const auto& setting : kValued) {
      // Both "--data-dir DIR" and "--data-dir=DIR" are accepted. The "=" in the prefix keeps a
      // longer name that merely starts with a flag from matching it.
      const std::string prefix = std::string(setting.flag) + "=";
      if (arg == setting.flag) {
        if (i + 1 >= sources.args.size()) return Status::Invalid(std::string(setting.flag) + " needs a value");
        // Takes the next argument whatever it looks like, and advances i so that it is not parsed
        // as a flag itself.
        flags[setting.flag] = sources.args[++i];
        matched = true;
      } else if (arg.rfind(prefix, 0) == 0) {
        flags[setting.flag] = arg.substr(prefix.size());
        matched = true;
      }
      if (matched) break;
    }
    if (!matched) return Status::Invalid("unknown argument: " + arg);
  }
  // Leaves before any file or setting is read, so help and version work even with a broken
  // configuration. The other fields then still hold their defaults, and the caller must look at
  // these two first.
  if (config.show_help || config.show_version) return config;

  // An empty variable counts as unset, so lower sources still apply. An empty value given by flag,
  // in contrast, is kept as given.
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (name.empty() || !sources.env) return std::nullopt;
    auto value = sources.env(std::string(name));
    if (value && value->empty()) return std::nullopt;
    return value;
  };

  // The config file: named explicitly, or the user's default one if present.
  nlohmann::json file = nlohmann::json::object();
  std::optional<std::filesystem::path> file_path;
  bool explicit_file = false;
  if (auto it = flags.find(kConfigFile.flag); it != flags.end()) {
    file_path = it->second;
    explicit_file = true;
  } else if (auto named = env(kConfigFile.env)) {
    file_path = *named;
    explicit_file = true;
  } else if (auto xdg = env("XDG_CONFIG_HOME")) {
    file_path = std::filesystem::path(*xdg) / kIdentifier / "config.json";
  } else if (auto home = env("HOME")) {
    file_path = std::filesystem::path(*home) / ".config" / kIdentifier / "config.json";
  }
  if (file_path) {
    auto text = sources.read_file ? sources.read_file(*file_path) : std::nullopt;
    // Only a file the user named must be readable; a missing default file just leaves the JSON
    // object empty. A file that was read must parse in either case.
    if (!text && explicit_file) return Status::Internal("cannot read config file " + file_path->string());
    if (text) {
      file = nlohmann::json::parse(*text, nullptr, false);
      if (file.is_discarded() || !file.is_object()) {
        return Status::Invalid("config file " + file_path->string() + " is not a JSON object");
      }
    }
  }

  // Where a setting's value comes from, for messages.
  auto source_of = [&](const Setting& setting) -> std::string {
    if (flags.count(setting.flag)) return std::string(setting.flag);
    if (env(setting.env)) return "environment " + std::string(setting.env);
    if (!setting.file_key.empty() && file.contains(std::string(setting.file_key))) {
      return "config file key " + std::string(setting.file_key);
    }
    return "build default";
  };

  auto lookup = [&](const Setting& setting, const std::string& fallback) -> Result<std::string> {
    if (auto it = flags.find(setting.flag); it != flags.end()) return it->second;
    if (auto value = env(setting.env)) return *value;
    if (!setting.file_key.empty()) {
      if (auto it = file.find(std::string(setting.file_key)); it != file.end()) {
        // Reached only when neither flag nor variable gave a value, so a wrongly typed file entry
        // goes unreported while it is overridden.
        if (!it->is_string())
          return Status::Invalid("config file: " + std::string(setting.file_key) + " must be a string");
        return it->get<std::string>();
      }
    }
    return fallback;
  };

  // The client calls the origin it was built for and no other, so a setting
  // that names another one can only be a mistake: refuse it at start.
  auto built_for = normalise_origin(defaults.service_origin);
  // Both sides are normalised before they are compared, so a trailing slash alone is no
  // difference.
  if (!built_for) return Status::Invalid("the embedded client's " + built_for.status().message());
  auto origin = lookup(kServiceOrigin, built_for.value());
  if (!origin) return origin.status();
  auto normalised = normalise_origin(origin.value());
  if (!normalised) return normalised.status();
  if (normalised.value() != built_for.value()) {
    return Status::Invalid("service origin " + normalised.value() + " (from " + source_of(kServiceOrigin) +
                           ") differs from " + built_for.value() +
                           ", the origin this program's client was built for; build the desktop program for " +
                           normalised.value() + " (host/README.md, \"Another service\")");
  }
  config.service_origin = normalised.value();

  auto manifest = lookup(kManifestUrl, defaults.update_manifest_url);
  if (!manifest) return manifest.status();
  // The normalised origin has no trailing slash, so appending the path gives exactly one.
  config.update_manifest_url =
      manifest.value().empty() ? config.service_origin + "/downloads/latest.json" : manifest.value();
  // The derived address is checked too, so an origin this test does not accept stops the start
  // unless a separate manifest address is set.
  if (!is_acceptable_download_url(config.update_manifest_url)) {
    return Status::Invalid("update manifest address must be https (plain http only on loopback): " +
                           config.update_manifest_url);
  }

  auto key = lookup(kPublicKey, defaults.update_public_key);
  if (!key) return key.status();
  config.update_public_key = key.value();
  // An empty key is allowed and leaves update_key unset; any other value must parse, so a mistyped
  // key is found at start and not at the first update.
  if (!config.update_public_key.empty()) {
    auto parsed = parse_minisign_public_key(config.update_public_key);
    if (!parsed) return Status::Invalid("update public key: " + parsed.status().message());
    config.update_key = parsed.value();
  }

  // Stays empty when neither variable is set. That is an error only if no other source names a
  // directory, which is why the test comes after the lookup.
  std::string default_data;
  if (auto xdg = env("XDG_DATA_HOME")) {
    default_data = (std::filesystem::path(*xdg) / kIdentifier).string();
  } else if (auto home = env("HOME")) {
    default_data = (std::filesystem::path(*home) / ".local" / "share" / kIdentifier).string();
  }
  auto data = lookup(kDataDir, default_data);
  if (!data) return data.status();
  if (data.value().empty()) return Status::Invalid("no data directory: set --data-dir or HOME");
  config.data_dir = data.value();
  // A directory chosen by flag or variable keeps its cache inside, so "--data-dir /tmp/p" uses
  // /tmp/p/cache and the profile stays in one place. A data_dir from the config file does not
  // count here, and the cache then follows XDG_CACHE_HOME or HOME.
  if (flags.count(kDataDir.flag) || env(kDataDir.env)) {
    config.cache_dir = config.data_dir / "cache";
  } else if (auto xdg = env("XDG_CACHE_HOME")) {
    config.cache_dir = std::filesystem::path(*xdg) / kIdentifier;
  } else if (auto home = env("HOME")) {
    config.cache_dir = std::filesystem::path(*home) / ".cache" / kIdentifier;
  } else {
    config.cache_dir = config.data_dir / "cache";
  }

  // Each pointer is the address of a constant, so the comparisons below identify the setting by
  // address. Test mode is checked only now, after all arguments are parsed, so --test-mode may
  // come after the flags that need it.
  for (const auto* test_flag : {&kTestScript, &kTestOutput, &kTestSnapshot, &kTestSaveDir}) {
    auto it = flags.find(test_flag->flag);
    if (it == flags.end()) continue;
    if (!config.test_mode) return Status::Invalid(std::string(test_flag->flag) + " requires --test-mode");
    if (test_flag == &kTestScript) config.test_script = it->second;
    if (test_flag == &kTestOutput) config.test_output = it->second;
    if (test_flag == &kTestSnapshot) config.test_snapshot = it->second;
    if (test_flag == &kTestSaveDir) config.test_save_dir = it->second;
  }
  return config;
}

ConfigSources process_config_sources(int argc, char** argv) {
  ConfigSources sources;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) sources.args.emplace_back(argv[i]);
  sources.env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  // Gives nothing when the file cannot be opened. An empty file gives an empty string, which
  // load_config then refuses as not being a JSON object.
  sources.read_file = [](const std::filesystem::path& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
  };
  return sources;
}

// The list is written by hand, so a new option has to be added here as well as to the parser.
std::string usage_text(std::string_view service_origin) {
  return "Usage: mellora [options]\n"
         "  --service-origin URL       note service origin (env MELLORA_SERVICE_ORIGIN); this\n"
         "                             program's client was built for " +
         std::string(service_origin) +
         "\n"
         "                             and no other is accepted\n"
         "  --update-manifest-url URL  update manifest address (env MELLORA_UPDATE_MANIFEST_URL)\n"
         "  --update-pubkey KEY        minisign public key for updates (env MELLORA_UPDATE_PUBKEY)\n"
         "  --data-dir DIR             profile directory (env MELLORA_HOST_DATA_DIR)\n"
         "  --config FILE              JSON config file (env MELLORA_HOST_CONFIG)\n"
         "  --version                  print the version and exit\n"
         "  --test-mode                enable the test hooks: --test-script FILE,\n"
         "                             --test-output FILE, --test-snapshot FILE.png,\n"
         "                             --test-save-dir DIR\n";
}

}  // namespace mellora::host
