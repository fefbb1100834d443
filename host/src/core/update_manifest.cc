/*
 * Turns manifest JSON into a checked structure and picks the entry for a platform. Parsing stops
 * at the first problem, so a returned manifest has a parseable version and complete platform
 * entries; whether the URLs and signatures are any good is left to later steps.
 */
#include "core/update_manifest.h"

#include "core/version.h"

#include <nlohmann/json.hpp>

namespace mellora::host {

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
  const auto doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Status::Invalid("update manifest is not valid JSON");
  if (!doc.is_object()) return Status::Invalid("update manifest is not a JSON object");

  UpdateManifest manifest;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return Status::Invalid("update manifest has no version");
  manifest.version = version->get<std::string>();
  if (auto parsed = parse_version(manifest.version); !parsed) {
    return Status::Invalid("update manifest has an " + parsed.status().message());
  }
  // Optional fields of the wrong type are treated as absent; they do not reject the manifest.
  if (auto notes = doc.find("notes"); notes != doc.end() && notes->is_string()) {
    manifest.notes = notes->get<std::string>();
  }
  if (auto date = doc.find("pub_date"); date != doc.end() && date->is_string()) {
    manifest.pub_date = date->get<std::string>();
  }
  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return Status::Invalid("update manifest has no platforms");
  // One malformed entry rejects the whole manifest, even if it is for a platform this build does
  // not use. An empty object passes here and fails in select_platform.
  for (const auto& [target, entry] : platforms->items()) {
    const auto url = entry.is_object() ? entry.find("url") : entry.end();
    const auto sig = entry.is_object() ? entry.find("signature") : entry.end();
    if (!entry.is_object() || url == entry.end() || !url->is_string() || sig == entry.end() || !sig->is_string()) {
      return Status::Invalid("update manifest platform \"" + target + "\" needs a url and a signature");
    }
    manifest.platforms[target] = UpdatePlatform{url->get<std::string>(), sig->get<std::string>()};
  }
  return manifest;
}

Result<UpdatePlatform> select_platform(const UpdateManifest& manifest, std::string_view target) {
  if (auto exact = manifest.platforms.find(std::string(target)); exact != manifest.platforms.end()) {
    return exact->second;
  }
  const std::string prefix = std::string(target) + "-";
  for (const auto& [key, entry] : manifest.platforms) {
    // The dash in the prefix keeps "linux-x86_64" from matching a key such as "linux-x86_64v2",
    // and the size test rejects a key with nothing after the dash.
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) return entry;
  }
  return Status::Invalid("update manifest has no entry for platform " + std::string(target));
}

}  // namespace mellora::host
