// Serves the built web client and the /downloads/ directory.
#pragma once

#include "config.h"
#include "http/message.h"

#include <filesystem>
#include <optional>

namespace mellora::http {

// The regular file for `url_path` (already percent-decoded) inside `root`,
// or nullopt when the path is unsafe (".." or "." segments, backslashes,
// NUL, a symlink leading outside `root`) or names no regular file.
std::optional<std::filesystem::path> resolve_under(const std::filesystem::path& root,
                                                   const std::string& url_path);

// Answers GET/HEAD for any non-/api path: files of the downloads directory
// under /downloads/, files of the static directory (hashed files under
// /assets/ cached for a year, everything else revalidated), and index.html
// for any other path so the client's routing works.
Response serve_static(const Config& config, const Request& req);

std::string content_type_for(const std::filesystem::path& p);

}  // namespace mellora::http
