/*
 * Parses the body with cmark-gfm and walks the tree for list items that carry a check box. The
 * parser supplies structure and line numbers, while split_lines supplies byte ranges, so the box
 * and content offsets can be given as positions in the original body.
 */
#include "todos/task_items.h"

#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace mellora::todos {

// Returns at least one entry, even for an empty body, and a final empty one after a trailing
// newline. "a\r\nb" gives [0, 1) and [3, 4): the "\r" is left out of the text but still counted in
// the offsets.
std::vector<LineSpan> split_lines(const std::string& body) {
  std::vector<LineSpan> out;
  std::size_t at = 0;
  while (true) {
    std::size_t nl = body.find('\n', at);
    std::size_t end = nl == std::string::npos ? body.size() : nl;
    std::size_t text_end = end > at && body[end - 1] == '\r' ? end - 1 : end;
    out.push_back({at, text_end});
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

void attach(cmark_parser* parser, const char* name) {
  if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
    cmark_parser_attach_syntax_extension(parser, ext);
}

// The extension leaves the node type as ITEM and changes only the type string, so the type alone
// cannot tell a task from a plain item.
bool is_extension_task(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type && std::strcmp(type, "tasklist") == 0;
}

// The byte offset in `line` of the "[" of an item's check box, or npos.
// The task-list extension (0.29) does not mark items inside a block quote,
// so an item it left alone is a task item too when its first paragraph
// starts on the marker line with "[ ]", "[x]" or "[X]" and white space or
// the line end.
std::size_t check_box_at(cmark_node* item, std::string_view line) {
  if (is_extension_task(item)) {
    // cmark columns start at 1. Searching from the item's own column skips whatever stands before
    // the marker.
    std::size_t col = static_cast<std::size_t>(std::max(cmark_node_get_start_column(item) - 1, 0));
    std::size_t open = line.find('[', col < line.size() ? col : line.size());
    return open != std::string_view::npos && open + 2 < line.size() && line[open + 2] == ']' ? open
                                                                                             : std::string_view::npos;
  }
  cmark_node* para = cmark_node_first_child(item);
  if (!para || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH ||
      cmark_node_get_start_line(para) != cmark_node_get_start_line(item))
    return std::string_view::npos;
  std::size_t at = static_cast<std::size_t>(std::max(cmark_node_get_start_column(para) - 1, 0));
  if (at + 3 > line.size() || line[at] != '[' || line[at + 2] != ']') return std::string_view::npos;
  char c = line[at + 1];
  if (c != ' ' && c != 'x' && c != 'X') return std::string_view::npos;
  // Without this test an item starting with a link such as "[x](page)" would pass for a ticked
  // box.
  if (at + 3 < line.size() && line[at + 3] != ' ' && line[at + 3] != '\t') return std::string_view::npos;
  return at;
}

// The item's own list is among the ancestors counted, hence the minus one. Block quotes do not add
// to the depth.
int list_depth(cmark_node* node) {
  int depth = 0;
  for (cmark_node* p = cmark_node_parent(node); p; p = cmark_node_parent(p))
    if (cmark_node_get_type(p) == CMARK_NODE_LIST) ++depth;
  return depth > 0 ? depth - 1 : 0;
}

}  // namespace

std::vector<TaskItem> extract_task_items(const std::string& body) {
  // Registration changes process-wide state, so concurrent first calls must not run it together.
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  attach(parser.get(), "tasklist");
  attach(parser.get(), "table");
  attach(parser.get(), "strikethrough");
  cmark_parser_feed(parser.get(), body.data(), body.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));

  auto lines = split_lines(body);
  std::vector<TaskItem> items;
  // Declared after the tree and therefore freed before it.
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(doc.get()), cmark_iter_free);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    // An item is reported on entering and on leaving; taking only the first avoids duplicates.
    // Entry order is document order, which makes `task_order` follow the body.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (cmark_node_get_type(node) != CMARK_NODE_ITEM) continue;
    int line = cmark_node_get_start_line(node) - 1;
    if (line < 0 || line >= static_cast<int>(lines.size())) continue;
    const LineSpan& span = lines[line];
    std::string_view text(body.data() + span.begin, span.end - span.begin);
    std::size_t open = check_box_at(node, text);
    if (open == std::string_view::npos) continue;
    TaskItem item;
    item.line_index = line;
    item.indent_level = list_depth(node);
    item.checked = text[open + 1] != ' ';
    // `open` counts from the line start, so the span's start is added. For "- [x] buy" starting at
    // byte 10, `open` is 2, the mark is at 13 and the content covers [16, 19).
    item.check_offset = span.begin + open + 1;
    std::size_t rest = open + 3;
    // Only one separator is dropped; further spaces belong to the content.
    if (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t')) ++rest;
    if (rest > text.size()) rest = text.size();
    item.content = std::string(text.substr(rest));
    item.content_begin = span.begin + rest;
    item.content_end = span.end;
    item.line_begin = span.begin;
    item.line_end = span.end;
    item.task_order = static_cast<int>(items.size()) + 1;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace mellora::todos
