#include "db/db.h"

namespace mellora::db {

std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // Quoted text or name, with doubled quotes inside.
      std::size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      out.append(sql.substr(i, end - i + 1));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      std::size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size() - 1;
      out.append(sql.substr(i, end - i + 1));
      i = end;
    } else if (c == '?') {
      // "?NNN" names its parameter; a bare "?" takes the next number.
      std::size_t end = i + 1;
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      if (end > i + 1) {
        int k = std::stoi(std::string(sql.substr(i + 1, end - i - 1)));
        out += '$' + std::to_string(k);
        if (k > n) n = k;
        i = end - 1;
      } else {
        out += '$' + std::to_string(++n);
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mellora::db
