// What a shared note's body looks like to whoever receives it: attachment
// addresses pointed at the grant's own routes (or at a copy's attachments),
// and the editor style the owner wrote the note in.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mellora::shares {

// `body` with every "/api/attachments/{id}" (prefix and id in any case)
// replaced by `replace(lower-case id)`; an address for which it answers
// nullopt is left as written.
std::string rewrite_attachment_addresses(std::string_view body,
                                         const std::function<std::optional<std::string>(const std::string&)>& replace);

// The editor style a note created at `created_at` is shown in: the current
// font sizes and colours with the line heights, spacings and heading
// numbering of the style-history entry in force at its creation.
// `stored_prefs` is the owner's stored editor preference record.
nlohmann::json note_editor_style(const nlohmann::json& stored_prefs, const std::string& created_at);

}  // namespace mellora::shares
