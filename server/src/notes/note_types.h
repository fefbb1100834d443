// The records of the notes module: notes, their list forms and revisions,
// the inputs of note writes, and change-log entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mellora {

struct Note {
  std::string id;
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string source = "text";
  bool pinned = false;
  std::optional<std::string> client_draft_id;
  std::int64_t rev = 1;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool is_todo_source = false;
};

// A note's fields as views, for answers written straight from the rows that
// hold them (no Note is built). Valid only as long as what it views.
struct NoteView {
  std::string_view id;
  std::string_view title;
  std::string_view body_md;
  std::string_view note_date;
  std::string_view source;
  bool pinned = false;
  std::optional<std::string_view> client_draft_id;
  std::int64_t rev = 1;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::string_view> deleted_at;
  bool is_todo_source = false;
};

// A note for lists: the body is cut to its start.
struct NoteSummary {
  std::string id;
  std::string title;
  std::string note_date;
  std::string updated_at;
  std::int64_t rev = 1;
  std::string snippet;
  bool pinned = false;
  std::optional<std::string> deleted_at;
};

template <class T>
struct Page {
  std::int64_t total = 0;
  std::vector<T> items;
};

struct NewNote {
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string source = "text";
  bool pinned = false;
  std::optional<std::string> client_draft_id;
  bool is_todo_source = false;
};

struct NotePatch {
  std::optional<std::string> title;
  std::optional<std::string> body_md;
  std::optional<std::string> note_date;
  std::optional<bool> pinned;
};

struct NoteWrite {
  std::string now;             // iso_time of the change
  bool record_history = true;  // store a revision row for a content change
};

struct CreateOutcome {
  Note note;
  bool created = true;  // false: a note with this client_draft_id existed
};

struct SearchQuery {
  std::optional<std::string> text;  // matched as a case-insensitive substring
  // Notes filed under this topic or a topic below it / carrying this tag.
  std::optional<std::string> topic_id;
  std::optional<std::string> tag_id;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  int limit = 50;
  int offset = 0;
};

struct Revision {
  std::string id;
  std::int64_t rev = 1;
  std::string title;
  std::string body_md;
  std::string note_date;
  std::string created_at;
  bool is_checkbox_only = false;
};

struct ChangeLogEntry {
  std::int64_t seq = 0;
  std::string entity;
  std::string entity_id;
  std::string op;
};

}  // namespace mellora
