// Host configuration: deployment settings and local paths.
//
// Each setting is taken from, in falling priority: a command-line flag, an
// environment variable, the config file (JSON), the build default.
//
//   setting              flag                    environment              config file key
//   service origin       --service-origin        MELLORA_SERVICE_ORIGIN   service_origin
//   manifest address     --update-manifest-url   MELLORA_UPDATE_MANIFEST_URL  update_manifest_url
//   update public key    --update-pubkey         MELLORA_UPDATE_PUBKEY    update_public_key
//   data directory       --data-dir              MELLORA_HOST_DATA_DIR    data_dir
//   config file          --config                MELLORA_HOST_CONFIG      -
//
// The service origin is fixed when the program is built: the embedded client
// calls the origin it was built for (API_BASE_URL), so the setting may only
// repeat it; any other origin is refused.
// The manifest address defaults to "<service origin>/downloads/latest.json".
// The data directory defaults to $XDG_DATA_HOME/com.mellora.desktop.poc.
// Test-only flags (--test-script, --test-output, --test-snapshot,
// --test-save-dir) are
// accepted only together with --test-mode.
#pragma once

#include "core/minisign.h"
#include "core/status.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

struct HostConfig {
  std::string service_origin;                   // "scheme://host[:port]", no trailing slash
  std::string update_manifest_url;              // https, or http to a loopback host
  std::string update_public_key;                // as configured; empty: updates disabled
  std::optional<MinisignPublicKey> update_key;  // parsed form of the above
  std::filesystem::path data_dir;               // website data: cookies, IndexedDB, local storage
  std::filesystem::path cache_dir;

  bool test_mode = false;
  std::filesystem::path test_script;    // JavaScript run after each page load
  std::filesystem::path test_output;    // JSON lines written by the test hooks
  std::filesystem::path test_snapshot;  // PNG of the page when a script asks for it
  // Stands in for the save dialog: the answer is <dir>/<defaultFilename>, or
  // a cancel when the proposed name starts with "cancel".
  std::filesystem::path test_save_dir;

  bool show_help = false;
  bool show_version = false;
};

struct ConfigSources {
  std::vector<std::string> args;  // without the program name
  std::function<std::optional<std::string>(const std::string&)> env;
  std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;
};

// Build defaults: the service origin of the embedded client, the rest set by
// CMake.
struct ConfigDefaults {
  std::string service_origin;
  std::string update_manifest_url;
  std::string update_public_key;
};
ConfigDefaults build_defaults(std::string_view service_origin);

Result<HostConfig> load_config(const ConfigSources& sources, const ConfigDefaults& defaults);

// Sources from the process: argv, getenv, and the file system.
ConfigSources process_config_sources(int argc, char** argv);

std::string usage_text(std::string_view service_origin);

}  // namespace mellora::host
