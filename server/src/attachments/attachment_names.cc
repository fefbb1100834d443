/*
 * Turns names and types sent by clients into values fit to store and to send back in headers.
 * Names are decoded to code points first, so trimming and shortening work on whole characters and
 * cannot cut a UTF-8 sequence. Types are normalised and then compared with two fixed tables. The
 * comparisons are exact, so extensions should come from file_extension and types from
 * normalize_type. No function keeps state between calls.
 */
#include "attachments/attachment_names.h"

#include "core/text.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mellora::attachments {

namespace {

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<ExtensionType, 21> kTable{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"rtf", "application/rtf"},
    {"zip", "application/zip"},
}};

// Further types accepted for an extension. They are consulted only when kTable knows the
// extension, so a row here needs one there as well. An extension may have several rows.
constexpr std::array<ExtensionType, 9> kAliases{{
    {"jpg", "image/pjpeg"},
    {"jpeg", "image/pjpeg"},
    {"md", "text/plain"},
    {"rtf", "text/rtf"},
    {"zip", "application/x-compressed"},
    {"zip", "application/x-zip-compressed"},
    {"zip", "application/x-zip"},
    {"zip", "multipart/x-zip"},
    {"zip", "application/zip"},
}};

// Decodes UTF-8 into code points; false for invalid text (overlong forms,
// surrogates and values above U+10FFFF included).
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t extra;
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte and must lie inside the text. With a
    // three-byte lead at index 1 of a 3-byte string, 1 + 2 = 3 is refused.
    if (extra > 0 && i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 0x03, shifts to 0xC0 and gains 0x29,
      // giving U+00E9.
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs this many continuation bytes. C0 AF decodes to 0x2F with
    // extra = 1, below 0x80, so an overlong "/" is refused.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

// Does no range check: it relies on code points that decode_utf8 has accepted. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void encode_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_all(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) encode_utf8(cps[i], out);
  return out;
}

// Bidirectional controls count as unsafe along with control characters, since they can reorder a
// displayed name and disguise its real extension.
bool is_unsafe(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool is_space(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// Has no upper-case range because normalize_type lowers the text first.
bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kExtra = "!#$&-^_.+";
  return kExtra.find(c) != std::string_view::npos;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Checks only the shape, hex digits in groups of 8-4-4-4-12; version and variant digits are not
// examined.
bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

std::optional<std::string> decode_header_name(std::string_view value) {
  std::string decoded;
  // A "+" stays a plus sign, so "a+b.txt" keeps its name.
  if (!percent_decode(value, decoded, /*plus_is_space=*/false)) return std::nullopt;
  // The code points serve only as a validity check; the decoded bytes are what is returned.
  std::vector<char32_t> cps;
  if (!decode_utf8(decoded, cps)) return std::nullopt;
  return decoded;
}

std::string clean_file_name(std::string_view name) {
  std::vector<char32_t> all;
  if (!decode_utf8(name, all)) return "attachment.bin";
  // Both separators count on every platform: "C:\docs\a.pdf" leaves "a.pdf". A name ending in a
  // separator leaves nothing and gets the default name.
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '/' || all[i] == '\\') start = i + 1;
  std::vector<char32_t> cps;
  // Unsafe characters go before the trimming, so spaces or dots hidden behind one are still at the
  // edge when the loops below run.
  for (std::size_t i = start; i < all.size(); ++i)
    if (!is_unsafe(all[i])) cps.push_back(all[i]);
  std::size_t from = 0, to = cps.size();
  while (from < to && (is_space(cps[from]) || cps[from] == '.')) ++from;
  while (to > from && (is_space(cps[to - 1]) || cps[to - 1] == '.')) --to;
  if (from == to) return "attachment.bin";
  std::vector<char32_t> kept(cps.begin() + static_cast<std::ptrdiff_t>(from),
                             cps.begin() + static_cast<std::ptrdiff_t>(to));
  if (kept.size() <= kMaxNameCodePoints) return encode_all(kept, 0, kept.size());

  std::size_t dot = kept.size();
  for (std::size_t i = kept.size(); i-- > 0;)
    if (kept[i] == '.') {
      dot = i;
      break;
    }
  // Counts the dot too. For 300 code points ending in ".pdf" it is 4, so the first 251 are kept
  // and the 4 appended, 255 in all. An ending of 80 or more is not treated as an extension and is
  // cut like any other text.
  std::size_t ext_len = kept.size() - dot;
  if (dot != kept.size() && dot > 0 && ext_len < 80)
    return encode_all(kept, 0, kMaxNameCodePoints - ext_len) + encode_all(kept, dot, kept.size());
  return encode_all(kept, 0, kMaxNameCodePoints);
}

// Takes the text after the last dot: "a.tar.gz" gives "gz", while ".profile" and "a." both give
// "".
std::string file_extension(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return ascii_lower(name.substr(dot + 1));
}

std::string normalize_type(std::string_view content_type) {
  // Without a semicolon this is npos, and substr then takes the whole value.
  auto semi = content_type.find(';');
  std::string type = ascii_lower(trim(content_type.substr(0, semi)));
  auto slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return "";
  // Only the first slash is exempt, and "/" is no token character, so "a/b/c" is refused.
  for (std::size_t i = 0; i < type.size(); ++i)
    if (i != slash && !is_token_char(type[i])) return "";
  return type;
}

std::string table_type(std::string_view extension) {
  for (const auto& e : kTable)
    if (e.extension == extension) return std::string(e.type);
  return "";
}

// An unknown extension never fits, not even with application/octet-stream; the upload route
// therefore asks table_type first and handles that case itself.
bool type_fits_extension(std::string_view extension, std::string_view type) {
  auto expected = table_type(extension);
  if (expected.empty()) return false;
  if (type == expected || type == "application/octet-stream") return true;
  for (const auto& a : kAliases)
    if (a.extension == extension && a.type == type) return true;
  return false;
}

bool is_pasted_image_type(std::string_view type) {
  return type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp";
}

// PDF passes here, but the download route excludes it separately when it chooses the disposition.
bool is_inline_safe_type(std::string_view type) {
  return is_pasted_image_type(type) || type == "image/bmp" || type == "application/pdf" || type == "text/plain";
}

// For "é.pdf" the result carries filename="_.pdf" and filename*=UTF-8''%C3%A9.pdf. The fallback
// gets one underscore per replaced code point. Quotes, backslashes and control characters must not
// reach it, since they could end the quoted string or the header line.
std::string content_disposition(std::string_view file_name, bool inline_disposition) {
  std::string ascii;
  std::vector<char32_t> cps;
  decode_utf8(file_name, cps);
  for (char32_t cp : cps)
    ascii += (cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\' && cp != '%') ? static_cast<char>(cp) : '_';
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type matters: a negative char would make c >> 4 a negative index into kHex.
  for (unsigned char c : file_name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return std::string(inline_disposition ? "inline" : "attachment") + "; filename=\"" + ascii + "\"; filename*=UTF-8''" +
         encoded;
}

}  // namespace mellora::attachments
