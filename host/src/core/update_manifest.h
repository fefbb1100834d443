// The update manifest ("/downloads/latest.json" on the update server):
// {"version", "notes", "pub_date", "platforms": {target: {"url", "signature"}}}.
#pragma once

#include "core/status.h"

#include <map>
#include <string>
#include <string_view>

namespace mellora::host {

// The platform entry this build installs from.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

struct UpdatePlatform {
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

struct UpdateManifest {
  std::string version;
  std::string notes;     // empty when absent
  std::string pub_date;  // RFC 3339, empty when absent
  std::map<std::string, UpdatePlatform> platforms;
};

// Rejects text that is not a JSON object, a missing or invalid `version`,
// a missing `platforms` object, and platform entries without string `url`
// and `signature`.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

// The entry for `target`: the exact key, else a "<target>-<kind>" key (the
// first in key order). Fails when there is none.
Result<UpdatePlatform> select_platform(const UpdateManifest& manifest, std::string_view target);

}  // namespace mellora::host
