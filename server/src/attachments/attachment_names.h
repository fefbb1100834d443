// File names, types and addresses of attachments: the pure rules shared by the
// upload and download routes. No I/O; tested on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mellora::attachments {

// Largest attachment (and largest pasted image): 20 MiB.
inline constexpr std::size_t kMaxAttachmentBytes = 20u * 1024 * 1024;
// Largest file name, in code points.
inline constexpr std::size_t kMaxNameCodePoints = 255;

// True for a UUID in its 36-character form (either case).
bool is_uuid(std::string_view s);

// Decodes an `X-File-Name` value (percent-encoded UTF-8). nullopt for
// malformed escapes or text that is not valid UTF-8.
std::optional<std::string> decode_header_name(std::string_view value);

// A safe file name: the part after the last "/" or "\", without control and
// bidirectional control characters, trimmed of spaces and dots, at most 255
// code points with the extension kept; "attachment.bin" when nothing is left.
// REQUIRES: `name` is valid UTF-8.
std::string clean_file_name(std::string_view name);

// The lower-cased extension without its dot ("pdf"), or "" (a leading dot is
// no extension).
std::string file_extension(std::string_view name);

// The type part of a Content-Type value: lower-cased, without parameters,
// trimmed. "" when it is not of the form token "/" token.
std::string normalize_type(std::string_view content_type);

// The type the extension table gives a known extension, or "".
std::string table_type(std::string_view extension);

// Whether `type` (normalised) fits a known extension: the table's type, one
// of its aliases, or application/octet-stream.
bool type_fits_extension(std::string_view extension, std::string_view type);

// The image types that can be pasted into a body.
bool is_pasted_image_type(std::string_view type);

// Whether a stored type may be shown by the browser in place. Everything else
// (HTML, SVG, XML, scripts, unknown types) is sent as a download.
bool is_inline_safe_type(std::string_view type);

// `inline` or `attachment` with an ASCII `filename` fallback and the UTF-8
// `filename*` form.
std::string content_disposition(std::string_view file_name, bool inline_disposition);

}  // namespace mellora::attachments
