// Task items of a note body, read with cmark-gfm and its task-list extension
// (with the table and strike-through extensions too, so that a table or a
// code block never yields a task item).
#pragma once

#include <string>
#include <vector>

namespace mellora::todos {

struct TaskItem {
  int line_index = 0;    // 0-based line of the item's marker in the body
  int indent_level = 0;  // nesting depth among lists (0 = top-level list)
  int task_order = 0;    // 1-based position among the body's task items
  bool checked = false;
  std::size_t check_offset = 0;  // byte offset in the body of the ' ' / 'x' / 'X' between the brackets
  std::string content;           // the rest of the marker line after "[ ] ", as written
  std::size_t content_begin = 0, content_end = 0;  // its byte range in the body
  std::size_t line_begin = 0, line_end = 0;        // the marker line's range, without its line end
};

std::vector<TaskItem> extract_task_items(const std::string& body_md);

// The body split into lines: each entry is [begin, end) without the line end.
struct LineSpan {
  std::size_t begin, end;
};
std::vector<LineSpan> split_lines(const std::string& body);

}  // namespace mellora::todos
