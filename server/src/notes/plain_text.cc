#include "notes/plain_text.h"

#include "notes/body_markers.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/uchar.h>
#include <vector>

// The client reads bodies with markdown-it; here cmark-gfm reads them. Both
// follow CommonMark; where the client's reader is configured differently the
// code below makes cmark-gfm's tree say the same:
//  - only &lt; &gt; &quot; &amp; and numeric character references are
//    decoded (other named ones stay as typed);
//  - "++" pairs are underline and "~~" pairs strike-through, paired two
//    characters at a time (a single "~" is plain text);
//  - no tables, no autolinked bare addresses;
//  - a bullet item whose first paragraph starts with "[ ]" or "[x]" is a task
//    item and the box is not text;
//  - adjacent text pieces form one text run (markdown-it joins them), and
//    markup inside a run is replaced by a space.

namespace mellora {

namespace {

// ------------------------------------------------------------------ UTF-8

// Decodes the code point at `i` of valid UTF-8 text; sets `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3F : 0; };
  if (c < 0x80) {
    len = 1;
    return c;
  }
  if (c < 0xE0) {
    len = 2;
    return ((c & 0x1F) << 6) | cont(1);
  }
  if (c < 0xF0) {
    len = 3;
    return ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  len = 4;
  return ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// White space as JavaScript's \s and trim() see it.
bool js_space(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the white space at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  std::size_t len;
  char32_t c = decode_at(s, i, len);
  return js_space(c) ? len : 0;
}

// True when the code point that ends at byte `end` is white space.
bool space_before(std::string_view s, std::size_t end) {
  if (end == 0) return false;
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len;
  return js_space(decode_at(s, start, len));
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (std::size_t n = space_at(s, i)) i += n;
  return i;
}

std::string_view trim_right_spaces(std::string_view s) {
  while (!s.empty() && space_before(s, s.size())) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    s = s.substr(0, start);
  }
  return s;
}

bool all_spaces(std::string_view s) { return skip_spaces(s, 0) == s.size(); }

// White-space runs made one space, trimmed.
std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = space_at(s, i)) {
      pending = !out.empty();
      i += n;
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    std::size_t len;
    decode_at(s, i, len);
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// ------------------------------------------------------------------ memo tags

bool valid_utf8(const std::string& b) {
  std::size_t i = 0;
  while (i < b.size()) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    std::size_t n;
    char32_t cp, min;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF)
      n = 1, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3, cp = c & 0x07, min = 0x10000;
    else
      return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= b.size()) return false;
      unsigned char d = static_cast<unsigned char>(b[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The payload of a memo tag must be URL-safe base64 of valid UTF-8.
bool memo_payload_ok(std::string_view payload) {
  if (payload.size() % 4 == 1) return false;
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : payload) {
    buffer = (buffer << 6) | static_cast<unsigned>(base64url_value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return valid_utf8(bytes);
}

bool memo_payload_char(char c) { return base64url_value(c) >= 0; }

// Removes the valid memo tags of one line (see removeMemoTags in memoTag.ts).
std::string remove_memo_tags(std::string_view line) {
  constexpr std::string_view kOpen = "@memo64(";
  std::string out;
  std::size_t last = 0, from = 0;
  while (true) {
    std::size_t start = line.find(kOpen, from);
    if (start == std::string_view::npos) break;
    std::size_t p = start + kOpen.size();
    while (p < line.size() && memo_payload_char(line[p])) ++p;
    if (p >= line.size() || line[p] != ')') {
      from = start + 1;
      continue;
    }
    std::size_t end = p + 1;
    from = end;
    std::string_view after = line.substr(end);
    if ((start > 0 && !space_before(line, start)) || (!after.empty() && !space_at(after, 0)) ||
        !memo_payload_ok(line.substr(start + kOpen.size(), p - start - kOpen.size())))
      continue;
    std::string_view before = line.substr(last, start - last);
    out.append(all_spaces(after) ? trim_right_spaces(before) : before);
    last = end;
  }
  out.append(line.substr(last));
  return out;
}

// ------------------------------------------------------------------ span repair

// "#'" written directly before "<span" is taken out.
std::string remove_span_hash(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    std::size_t at = line.find("#'<span", i);
    if (at == std::string_view::npos) break;
    out.append(line.substr(i, at - i));
    i = at + 2;
  }
  out.append(line.substr(i));
  return out;
}

// Offset of the case-insensitive `word` from `from`, or npos.
std::size_t find_ci(std::string_view s, std::string_view word, std::size_t from = 0) {
  for (std::size_t i = from; i + word.size() <= s.size(); ++i)
    if (starts_with_ci(s, i, word)) return i;
  return std::string_view::npos;
}

bool declares_style(std::string_view part) {
  for (std::size_t at = find_ci(part, "color:"); at != std::string_view::npos; at = find_ci(part, "color:", at + 1)) {
    std::size_t i = skip_spaces(part, at + 6);
    if (i + 7 <= part.size() && part[i] == '#') {
      bool hex = true;
      for (std::size_t k = 1; k <= 6; ++k) hex = hex && is_hex(part[i + k]);
      if (hex) return true;
    }
  }
  for (std::size_t at = find_ci(part, "font-size:"); at != std::string_view::npos;
       at = find_ci(part, "font-size:", at + 1)) {
    std::size_t i = skip_spaces(part, at + 10);
    std::size_t digits = 0;
    while (i + digits < part.size() && is_digit(part[i + digits]) && digits < 2) ++digits;
    if (digits >= 1 && starts_with_ci(part, i + digits, "px")) return true;
  }
  return part.find("data-default-style=") != std::string_view::npos ||
         part.find("data-default-heading-style=") != std::string_view::npos;
}

// The part before the first ">" of a line looks like the rest of a span
// opening whose start was cut off.
bool looks_like_span_tail(std::string_view part) {
  if (!declares_style(part)) return false;
  // An "=" and a quote within the first 24 UTF-16 code units...
  std::size_t units = 0;
  for (std::size_t i = 0; i < part.size() && units <= 24;) {
    if (part[i] == '=' && i + 1 < part.size() && (part[i + 1] == '"' || part[i + 1] == '\'')) return true;
    std::size_t len;
    char32_t c = decode_at(part, i, len);
    units += c >= 0x10000 ? 2 : 1;
    i += len;
  }
  // ...or a quote followed by a colour or size declaration.
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '"' && part[i] != '\'') continue;
    std::size_t j = skip_spaces(part, i + 1);
    std::size_t k;
    if (starts_with_ci(part, j, "color"))
      k = j + 5;
    else if (starts_with_ci(part, j, "font-size"))
      k = j + 9;
    else
      continue;
    k = skip_spaces(part, k);
    if (k < part.size() && part[k] == ':') return true;
  }
  return false;
}

std::string cut_broken_spans(std::string text) {
  if (text.find("<span") == std::string::npos) {
    std::size_t gt = text.find('>');
    std::string_view head = std::string_view(text).substr(0, gt);
    if (looks_like_span_tail(head)) text = gt == std::string::npos ? "" : text.substr(gt + 1);
  }
  std::size_t last_open = text.rfind("<span");
  if (last_open != std::string::npos && text.find('>', last_open) == std::string::npos) text.resize(last_open);
  return text;
}

// Length of a span tag (`<span…>` or `</span >`, any case) at `i`, or 0.
std::size_t span_tag_at(std::string_view s, std::size_t i, bool& closing) {
  if (starts_with_ci(s, i, "<span")) {
    std::size_t j = i + 5;
    if (j < s.size() && is_word(s[j])) return 0;
    std::size_t gt = s.find('>', j);
    if (gt == std::string_view::npos) return 0;
    closing = false;
    return gt + 1 - i;
  }
  if (starts_with_ci(s, i, "</span")) {
    std::size_t j = skip_spaces(s, i + 6);
    if (j < s.size() && s[j] == '>') {
      closing = true;
      return j + 1 - i;
    }
  }
  return 0;
}

// Drops unmatched "</span>" and appends the missing ones.
std::string repair_spans(std::string_view line) {
  std::string text = cut_broken_spans(std::string(line));
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    bool closing = false;
    std::size_t n = text[i] == '<' ? span_tag_at(text, i, closing) : 0;
    if (n == 0) {
      out += text[i++];
      continue;
    }
    std::string_view tag = std::string_view(text).substr(i, n);
    if (!closing) {
      if (!tag.ends_with("/>")) ++depth;
      out.append(tag);
    } else if (depth > 0) {
      --depth;
      out.append(tag);
    }
    i += n;
  }
  for (int k = 0; k < depth; ++k) out += "</span>";
  return out;
}

// Every line outside fenced code is cleaned; fences and code stay as typed.
std::string clean_lines(std::string_view text) {
  std::string out;
  char fence_ch = 0;
  std::size_t fence_len = 0;
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? text.size() - start : nl - start);
    if (!first) out += '\n';
    first = false;
    std::size_t i = skip_spaces(line, 0);
    std::size_t run = 0;
    char ch = i < line.size() ? line[i] : 0;
    if (ch == '`' || ch == '~')
      while (i + run < line.size() && line[i + run] == ch) ++run;
    if (fence_ch) {
      if (ch == fence_ch && run >= fence_len && all_spaces(line.substr(i + run))) fence_ch = 0;
      out.append(line);
    } else if (run >= 3) {
      fence_ch = ch;
      fence_len = run;
      out.append(line);
    } else {
      out += repair_spans(remove_memo_tags(remove_span_hash(line)));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// ------------------------------------------------------------------ references

// "&" is hidden behind this character before named references other than
// the four the client decodes, so that cmark-gfm keeps them as typed; it is
// ASCII-like punctuation to the emphasis rules, as "&" is.
constexpr std::string_view kAmpStandIn = "\u2E2E";

std::string hide_named_references(std::string_view text) {
  if (text.find(kAmpStandIn) != std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      std::size_t j = i + 1;
      while (j < text.size() && j - i <= 32 && (is_alpha(text[j]) || is_digit(text[j]))) ++j;
      std::string_view name = text.substr(i + 1, j - i - 1);
      std::size_t slashes = 0;
      while (slashes < i && text[i - 1 - slashes] == '\\') ++slashes;
      if (j < text.size() && text[j] == ';' && !name.empty() && is_alpha(name[0]) && name != "lt" && name != "gt" &&
          name != "quot" && name != "amp" && slashes % 2 == 0) {
        out.append(kAmpStandIn);
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void restore_named_references(std::string& text) {
  for (std::size_t at = text.find(kAmpStandIn); at != std::string::npos; at = text.find(kAmpStandIn, at + 1))
    text.replace(at, kAmpStandIn.size(), "&");
}

// ------------------------------------------------------------------ "++" and "~~"

// A pair of "++" or "~~" becomes a node of this type holding what stood
// between them (made once, with the extension).
cmark_node_type pair_type;

int pair_can_contain(cmark_syntax_extension*, cmark_node* node, cmark_node_type child) {
  return cmark_node_get_type(node) == pair_type && (child & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

cmark_node* match_pairs(cmark_syntax_extension*, cmark_parser* parser, cmark_node* parent, unsigned char character,
                        cmark_inline_parser* inline_parser) {
  if (character != '+' && character != '~') return nullptr;
  int left = 0, right = 0, punct_before = 0, punct_after = 0;
  int offset = cmark_inline_parser_get_offset(inline_parser);
  int n = cmark_inline_parser_scan_delimiters(inline_parser, 1 << 20, character, &left, &right, &punct_before,
                                              &punct_after);
  if (n < 2) {
    cmark_inline_parser_set_offset(inline_parser, offset);
    return nullptr;
  }
  cmark_mem* mem = cmark_get_default_mem_allocator();
  const char one[2] = {static_cast<char>(character), 0};
  const char two[3] = {static_cast<char>(character), static_cast<char>(character), 0};
  cmark_node* result = nullptr;
  auto emit = [&](cmark_node* node) {
    if (result) cmark_node_append_child(parent, result);
    result = node;
  };
  (void)parser;
  if (n % 2) {
    cmark_node* single = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    cmark_node_set_literal(single, one);
    emit(single);
  }
  // Every pair of one run carries the run's number: pairs of one run never
  // match each other (markdown-it looks for an opener before the run).
  static std::uintptr_t runs = 0;
  void* run = reinterpret_cast<void*>(++runs);
  for (int k = 0; k < n / 2; ++k) {
    cmark_node* pair = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    cmark_node_set_literal(pair, two);
    cmark_node_set_user_data(pair, run);
    cmark_inline_parser_push_delimiter(inline_parser, character, left, right, pair);
    emit(pair);
  }
  return result;
}

delimiter* pair_delimiters(cmark_syntax_extension* self, cmark_parser*, cmark_inline_parser* inline_parser,
                           delimiter* opener, delimiter* closer) {
  delimiter* next = closer->next;
  if (cmark_node_get_user_data(opener->inl_text) == cmark_node_get_user_data(closer->inl_text)) {
    cmark_inline_parser_remove_delimiter(inline_parser, closer);
    return next;
  }
  cmark_node* pair = opener->inl_text;
  if (cmark_node_set_type(pair, pair_type)) {
    cmark_node_set_syntax_extension(pair, self);
    for (cmark_node* n = cmark_node_next(pair); n && n != closer->inl_text;) {
      cmark_node* following = cmark_node_next(n);
      cmark_node_append_child(pair, n);
      n = following;
    }
    cmark_node_free(closer->inl_text);
  }
  for (delimiter* d = closer; d && d != opener;) {
    delimiter* prev = d->previous;
    cmark_inline_parser_remove_delimiter(inline_parser, d);
    d = prev;
  }
  cmark_inline_parser_remove_delimiter(inline_parser, opener);
  return next;
}

cmark_syntax_extension* pairs_extension() {
  static cmark_syntax_extension* ext = [] {
    cmark_syntax_extension* e = cmark_syntax_extension_new("mellora_pairs");
    pair_type = cmark_syntax_extension_add_node(1);
    cmark_syntax_extension_set_can_contain_func(e, pair_can_contain);
    cmark_mem* mem = cmark_get_default_mem_allocator();
    cmark_llist* chars = nullptr;
    chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(static_cast<uintptr_t>('+')));
    chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(static_cast<uintptr_t>('~')));
    cmark_syntax_extension_set_special_inline_chars(e, chars);
    cmark_syntax_extension_set_match_inline_func(e, match_pairs);
    cmark_syntax_extension_set_inline_from_delim_func(e, pair_delimiters);
    return e;
  }();
  return ext;
}

// ------------------------------------------------------------------ raw tags

struct Tag {
  std::string name;  // lower-cased
  bool closing = false;
  bool self_closing = false;
  std::vector<std::pair<std::string, std::string>> attrs;  // names lower-cased

  const std::string* attr(std::string_view n) const {
    const std::string* found = nullptr;
    for (const auto& [k, v] : attrs)
      if (k == n) found = &v;  // the last one wins
    return found;
  }
};

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one complete tag such as `<span style="…">` or `</u>` (readHtmlTag).
std::optional<Tag> read_tag(std::string_view raw) {
  std::size_t b = skip_spaces(raw, 0);
  std::string_view s = trim_right_spaces(raw.substr(b));
  Tag t;
  std::size_t i = 0;
  if (i >= s.size() || s[i] != '<') return std::nullopt;
  ++i;
  if (i < s.size() && s[i] == '/') t.closing = true, ++i;
  if (i >= s.size() || !is_alpha(s[i])) return std::nullopt;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '-')) t.name += lower(s[i++]);
  auto name_char = [](char c) { return !ascii_space(c) && c != '"' && c != '\'' && c != '>' && c != '/' && c != '='; };
  while (true) {
    std::size_t j = i;
    while (j < s.size() && ascii_space(s[j])) ++j;
    if (j == i || j >= s.size() || !name_char(s[j])) {
      i = j;
      break;
    }
    std::string name;
    while (j < s.size() && name_char(s[j])) name += lower(s[j++]);
    std::string value;
    std::size_t k = j;
    while (k < s.size() && ascii_space(s[k])) ++k;
    if (k < s.size() && s[k] == '=') {
      ++k;
      while (k < s.size() && ascii_space(s[k])) ++k;
      if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
        std::size_t close = s.find(s[k], k + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(s.substr(k + 1, close - k - 1));
        j = close + 1;
      } else {
        std::size_t v = k;
        while (v < s.size() && !ascii_space(s[v]) && s[v] != '"' && s[v] != '\'' && s[v] != '=' && s[v] != '<' &&
               s[v] != '>' && s[v] != '`')
          ++v;
        if (v == k) return std::nullopt;
        value = std::string(s.substr(k, v - k));
        j = v;
      }
    }
    t.attrs.emplace_back(std::move(name), std::move(value));
    i = j;
  }
  if (i < s.size() && s[i] == '/') t.self_closing = true, ++i;
  if (i + 1 != s.size() || s[i] != '>') return std::nullopt;
  return t;
}

// A `<span>` opening with a valid colour or an allowed size (textStyleFromSpan).
bool is_text_style_span(const Tag& t) {
  if (t.name != "span" || t.closing || t.self_closing) return false;
  const std::string* style = t.attr("style");
  if (!style) return false;
  std::string_view rest = *style;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view decl = rest.substr(0, semi);
    decl = trim_right_spaces(decl.substr(skip_spaces(decl, 0)));
    if (starts_with_ci(decl, 0, "color")) {
      std::size_t i = skip_spaces(decl, 5);
      if (i < decl.size() && decl[i] == ':') {
        i = skip_spaces(decl, i + 1);
        if (decl.size() == i + 7 && decl[i] == '#') {
          bool hex = true;
          for (std::size_t k = 1; k <= 6; ++k) hex = hex && is_hex(decl[i + k]);
          if (hex) return true;
        }
      }
    } else if (starts_with_ci(decl, 0, "font-size")) {
      std::size_t i = skip_spaces(decl, 9);
      if (i < decl.size() && decl[i] == ':') {
        i = skip_spaces(decl, i + 1);
        std::size_t d = 0;
        while (i + d < decl.size() && is_digit(decl[i + d])) ++d;
        if ((d == 1 || d == 2) && decl.size() == i + d + 2 && starts_with_ci(decl, i + d, "px")) {
          int size = std::stoi(std::string(decl.substr(i, d)));
          for (int allowed : {12, 14, 16, 18, 20, 22, 24, 28, 30, 32, 36, 40, 48, 60, 72})
            if (size == allowed) return true;
        }
      }
    }
    if (semi == std::string_view::npos) return false;
    rest = rest.substr(semi + 1);
  }
}

bool is_mark_tag(const std::string& name) {
  for (const char* m : {"u", "ins", "strong", "b", "em", "i", "s", "del", "strike", "code"})
    if (name == m) return true;
  return false;
}

// Markup inside text is replaced by a space: /<[^>]*>/g.
std::string replace_tags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      std::size_t gt = s.find('>', i + 1);
      if (gt != std::string_view::npos) {
        out += ' ';
        i = gt;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// ------------------------------------------------------------------ collecting

enum class Kind { kText, kCode, kBreak, kHtml, kImage, kMarkup };

struct Piece {
  Kind kind;
  std::string content;
};

using Iter = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;

Iter iterate(cmark_node* root) { return Iter(cmark_iter_new(root), cmark_iter_free); }

const char* literal(cmark_node* n) {
  const char* lit = cmark_node_get_literal(n);
  return lit ? lit : "";
}

// The raw text under an image: its alt as the client's reader collects it.
std::string literal_text(cmark_node* root) {
  std::string out;
  Iter it = iterate(root);
  for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(it.get())) {
    cmark_node* n = cmark_iter_get_node(it.get());
    auto type = cmark_node_get_type(n);
    if (ev == CMARK_EVENT_ENTER &&
        (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE))
      out += literal(n);
  }
  return out;
}

// The inline content of a block as the client's reader tokenises it: a flat
// run of pieces in which adjacent text is joined. Walked without recursion,
// so that deep nesting cannot exhaust the stack.
void flatten(cmark_node* block, std::vector<Piece>& out) {
  Iter it = iterate(block);
  for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(it.get())) {
    cmark_node* n = cmark_iter_get_node(it.get());
    if (n == block) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
        if (!out.empty() && out.back().kind == Kind::kText)
          out.back().content += literal(n);
        else
          out.push_back({Kind::kText, literal(n)});
        break;
      case CMARK_NODE_CODE:
        out.push_back({Kind::kCode, literal(n)});
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out.push_back({Kind::kBreak, ""});
        break;
      case CMARK_NODE_HTML_INLINE:
        out.push_back({Kind::kHtml, literal(n)});
        break;
      case CMARK_NODE_IMAGE:
        if (ev == CMARK_EVENT_ENTER) {
          out.push_back({Kind::kImage, literal_text(n)});
          cmark_iter_reset(it.get(), n, CMARK_EVENT_EXIT);
        }
        break;
      default:  // emphasis, links, "++" and "~~" pairs: markup around text
        out.push_back({Kind::kMarkup, ""});
    }
  }
}

// The byte after the box of a task paragraph in the source, or 0: cmark-gfm
// drops the blanks before a line end, which decide whether "[ ]" on a line
// of its own is a box.
char after_box(cmark_node* paragraph, std::string_view source) {
  int line = cmark_node_get_start_line(paragraph), col = cmark_node_get_start_column(paragraph);
  std::size_t at = 0;
  for (int k = 1; k < line && at != std::string_view::npos; ++k) {
    at = source.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || col < 1) return 0;
  at += static_cast<std::size_t>(col - 1) + 3;
  return at < source.size() ? source[at] : 0;
}

// Takes the box "[ ]" / "[x]" off the first paragraph of a task item: the
// box must be followed by blanks or end the paragraph.
void strip_task_box(std::vector<Piece>& pieces, cmark_node* paragraph, std::string_view source) {
  if (pieces.empty() || pieces[0].kind != Kind::kText) return;
  std::string& t = pieces[0].content;
  if (t.size() < 3 || t[0] != '[' || t[2] != ']' || (t[1] != ' ' && t[1] != 'x' && t[1] != 'X')) return;
  std::size_t i = 3;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i == 3) {
    bool alone = t.size() == 3 && pieces.size() == 1;
    bool blanks_then_break = t.size() == 3 && pieces.size() > 1 && pieces[1].kind == Kind::kBreak &&
                             (after_box(paragraph, source) == ' ' || after_box(paragraph, source) == '\t');
    if (!alone && !blanks_then_break) return;
  }
  t.erase(0, i);
}

void collect_inline(cmark_node* block, bool task_item, std::string_view source, std::string& out) {
  std::vector<Piece> pieces;
  flatten(block, pieces);
  if (task_item) strip_task_box(pieces, block, source);

  // Raw tags: <br> is a space, paired mark tags and text-style spans are
  // nothing, any other raw tag a space.
  std::vector<std::string> html_text(pieces.size(), " ");
  std::vector<std::pair<std::string, std::vector<std::pair<std::size_t, Tag>>>> open;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].kind != Kind::kHtml) continue;
    auto tag = read_tag(pieces[i].content);
    if (!tag || tag->self_closing || (tag->name == "br" && !tag->closing)) continue;
    std::vector<std::pair<std::size_t, Tag>>* stack = nullptr;
    for (auto& [name, s] : open)
      if (name == tag->name) stack = &s;
    if (!stack) stack = &open.emplace_back(tag->name, std::vector<std::pair<std::size_t, Tag>>{}).second;
    if (!tag->closing) {
      stack->emplace_back(i, std::move(*tag));
      continue;
    }
    if (stack->empty()) continue;
    auto [at, opener] = std::move(stack->back());
    stack->pop_back();
    if ((opener.name == "span" && is_text_style_span(opener)) || is_mark_tag(opener.name)) {
      html_text[at] = "";
      html_text[i] = "";
    }
  }

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    switch (p.kind) {
      case Kind::kText:
        out += replace_tags(p.content);
        break;
      case Kind::kCode:
        out += p.content;
        break;
      case Kind::kBreak:
        out += ' ';
        break;
      case Kind::kHtml:
        out += html_text[i];
        break;
      case Kind::kImage:
        out += ' ' + p.content + ' ';
        break;
      case Kind::kMarkup:
        break;
    }
  }
}

bool is_marker_block(std::string_view content) {
  std::string_view t = content.substr(skip_spaces(content, 0));
  return starts_with_body_marker(t);
}

bool is_task_paragraph(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  return cmark_node_get_type(paragraph) == CMARK_NODE_PARAGRAPH && item &&
         cmark_node_get_type(item) == CMARK_NODE_ITEM && cmark_node_first_child(item) == paragraph &&
         cmark_node_get_list_type(cmark_node_parent(item)) == CMARK_BULLET_LIST;
}

// Blocks are separated by spaces; code keeps its text, raw HTML blocks lose
// their tags, marker blocks say nothing.
void collect_blocks(cmark_node* doc, std::string_view source, std::string& out) {
  Iter it = iterate(doc);
  for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(it.get())) {
    cmark_node* n = cmark_iter_get_node(it.get());
    out += ' ';
    if (ev != CMARK_EVENT_ENTER) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING:
        collect_inline(n, is_task_paragraph(n), source, out);
        cmark_iter_reset(it.get(), n, CMARK_EVENT_EXIT);
        break;
      case CMARK_NODE_CODE_BLOCK:
        out += literal(n);
        out += ' ';
        break;
      case CMARK_NODE_HTML_BLOCK:
        if (!is_marker_block(literal(n))) out += replace_tags(literal(n));
        out += ' ';
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::string body_plain_text(std::string_view markdown) {
  std::string text;
  text.reserve(markdown.size());
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '\r') {
      text += '\n';
      if (i + 1 < markdown.size() && markdown[i + 1] == '\n') ++i;
    } else {
      text += markdown[i];
    }
  }
  std::string source = hide_named_references(clean_lines(text));

  // cmark-gfm keeps the special characters of attached extensions in one
  // table for the whole process; parsers are therefore made one at a time.
  static std::mutex parse_mu;
  std::string out;
  {
    std::lock_guard lock(parse_mu);
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                       cmark_parser_free);
    cmark_parser_attach_syntax_extension(parser.get(), pairs_extension());
    cmark_parser_feed(parser.get(), source.data(), source.size());
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()), cmark_node_free);
    collect_blocks(doc.get(), source, out);
  }
  restore_named_references(out);
  return collapse_spaces(out);
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    char32_t c = decode_at(text, i, len);
    if (c < 0x80)
      out += lower(static_cast<char>(c));
    else
      append_utf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    i += len;
  }
  return out;
}

std::string note_search_text(std::string_view title, std::string_view body_md) {
  return fold_case(collapse_spaces(title)) + "\n" + fold_case(body_plain_text(body_md));
}

std::string search_needle(std::string_view query) { return fold_case(collapse_spaces(query)); }

}  // namespace mellora
