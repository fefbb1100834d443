// Realistic note bodies for the scale benchmark, the same for the same seed:
// mixed Chinese and English sentences, headings, task lists (some with a due
// date), tables with a geometry marker, style spans, bold, underline, links,
// indentation markers and memo tags. Word frequencies are skewed (a few words
// are common, most are rare), so searches find from a handful to most notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mellora::bench {

class NoteGenerator {
 public:
  explicit NoteGenerator(std::uint64_t seed) : state_(seed) {}

  struct Generated {
    std::string title;
    std::string body_md;
  };

  // One note; `due_date` ("YYYY-MM-DD") is what its task items fall due on.
  Generated next(const std::string& due_date);

  std::uint64_t next_u64();
  // Uniform in [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next_u64() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

 private:
  std::string chinese_word();
  std::string english_word();
  std::string chinese_sentence();
  std::string english_sentence();
  std::string mixed_sentence();
  std::string styled_sentence();

  std::uint64_t state_;
};

}  // namespace mellora::bench
