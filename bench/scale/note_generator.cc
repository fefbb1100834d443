/*
 * Builds pseudo-random Markdown notes in layers: words make sentences, sentences and markup make
 * blocks, and next() joins 3 to 11 blocks under a short title. The randomness comes from one
 * 64-bit state that each draw advances, be it for a word, a percentage or a kind of block. In one
 * build, the same seed and the same sequence of calls therefore give the same notes. Adding,
 * removing or reordering a single draw changes the text generated after it, so figures from before
 * and after such an edit describe different data.
 */
#include "note_generator.h"

#include <cstdio>

namespace mellora::bench {

namespace {

// Most frequent first: a word is drawn with a skew towards the front.
const char* const kChinese[] = {
    "今天",   "我们",     "工作", "时间", "问题", "需要", "完成", "项目", "计划",   "讨论", "客户", "团队",   "下午",
    "上午",   "会议",     "方案", "进度", "数据", "整理", "确认", "准备", "安排",   "系统", "测试", "文档",   "设计",
    "需求",   "反馈",     "结果", "目标", "周报", "总结", "记录", "学习", "阅读",   "运动", "早餐", "晚饭",   "天气",
    "心情",   "家人",     "朋友", "孩子", "周末", "出差", "航班", "酒店", "预算",   "报销", "合同", "版本",   "发布",
    "上线",   "回滚",     "性能", "优化", "接口", "服务", "部署", "监控", "数据库", "索引", "缓存", "日志",   "告警",
    "备份",   "迁移",     "升级", "配置", "权限", "散步", "公园", "咖啡", "电影",   "音乐", "旅行", "读书",   "写作",
    "练习",   "复盘",     "买菜", "做饭", "打扫", "医院", "体检", "银行", "快递",   "超市", "地铁", "雨伞",   "春天",
    "夏天",   "秋天",     "冬天", "早晨", "傍晚", "夜里", "明天", "昨天", "下周",   "想法", "灵感", "问题单", "里程碑",
    "优先级", "风险",     "依赖", "评审", "验收", "交付", "红色", "字体", "表格",   "标题", "段落", "列表",   "链接",
    "图片",   "附件",     "标签", "樱花", "银杏", "梧桐", "湖边", "山顶", "海边",   "小镇", "老街", "茶馆",   "书店",
    "微积分", "线性代数", "吉他", "钢琴", "围棋", "象棋", "瑜伽", "游泳", "跑步",   "骑行",
};

// Moving a word changes how often it occurs: of these 72, the first comes up in about 12% of draws
// and the last in about 0.7%.
const char* const kEnglish[] = {
    "the",     "and",      "to",       "of",        "a",        "in",         "for",      "is",        "on",
    "with",    "meeting",  "notes",    "project",   "review",   "plan",       "team",     "today",     "tomorrow",
    "update",  "release",  "database", "index",     "query",    "service",    "client",   "design",    "draft",
    "budget",  "report",   "deadline", "feedback",  "customer", "morning",    "evening",  "coffee",    "lunch",
    "weekend", "travel",   "flight",   "hotel",     "Café",     "résumé",     "naïve",    "Zürich",    "Ångström",
    "straße",  "ÉCOLE",    "Σίσυφος",  "migration", "latency",  "throughput", "cache",    "backup",    "monitor",
    "deploy",  "rollback", "reading",  "writing",   "running",  "cycling",    "swimming", "garden",    "market",
    "library", "Beijing",  "Shanghai", "Hangzhou",  "Shenzhen", "Monday",     "Friday",   "quarterly", "milestone",
};

constexpr std::size_t kChineseCount = sizeof kChinese / sizeof *kChinese;
constexpr std::size_t kEnglishCount = sizeof kEnglish / sizeof *kEnglish;

// styled_sentence picks from these two lists with below(4), so that number and their lengths have
// to stay equal.
const char* const kColours[] = {"#c00000", "#4472c4", "#70ad47", "#ffc000"};
const char* const kSizes[] = {"12px", "14px", "16px", "20px"};

}  // namespace

std::uint64_t NoteGenerator::next_u64() {
  // splitmix64: the same sequence on every platform.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  // The products wrap modulo 2^64, which unsigned arithmetic guarantees and the mixing relies on.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string NoteGenerator::chinese_word() {
  // Squaring a uniform draw favours the front of the list.
  double u = static_cast<double>(below(1000000)) / 1000000.0;
  // u is at most 0.999999, so u * u stays below 1 and the index below the count.
  return kChinese[static_cast<std::size_t>(u * u * kChineseCount)];
}

std::string NoteGenerator::english_word() {
  // u = 0.5 gives 0.25 * 72 = 18, the word "update"; half of the draws thus land in the first
  // quarter of the list.
  double u = static_cast<double>(below(1000000)) / 1000000.0;
  return kEnglish[static_cast<std::size_t>(u * u * kEnglishCount)];
}

std::string NoteGenerator::chinese_sentence() {
  std::string s;
  // 4 to 13 words, run together without spaces; the comma test leaves out the last word so that no
  // comma meets the end mark.
  std::size_t n = 4 + below(10);
  for (std::size_t i = 0; i < n; ++i) {
    s += chinese_word();
    if (i + 1 < n && chance(15)) s += "，";
  }
  return s + (chance(80) ? "。" : "！");
}

std::string NoteGenerator::english_sentence() {
  std::string s;
  std::size_t n = 5 + below(12);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    std::string w = english_word();
    // Only an ASCII lower-case letter is raised; the first byte of a multi-byte UTF-8 letter lies
    // outside a-z and stays as it is.
    if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += w;
  }
  return s + ".";
}

std::string NoteGenerator::mixed_sentence() {
  // 65% of sentences are Chinese; the other 35% splits evenly into English and mixed, 17.5% each.
  if (chance(65)) return chinese_sentence();
  if (chance(50)) return english_sentence();
  return chinese_word() + " " + english_word() + " " + english_word() + "，" + chinese_sentence();
}

// A sentence with inline markup that splits words the way the editor writes
// them: a style span around part of a word, bold, underline, a link.
std::string NoteGenerator::styled_sentence() {
  // Separate statements before the switch fix the order of the draws: first the word, then the
  // sentence.
  std::string w = chinese_word();
  std::string rest = chinese_sentence();
  switch (below(5)) {
    case 0:
      return "<span style=\"color: " + std::string(kColours[below(4)]) + "\">" + w + "</span>" + rest;
    case 1:
      return "<span style=\"font-size: " + std::string(kSizes[below(4)]) + "\" data-default-style=\"true\">" + w +
             "</span>" + rest;
    case 2:
      return "**" + w + "**" + rest;
    case 3:
      return "<u>" + w + "</u>" + rest;
    default:
      return "[" + w + "](https://example.com/" + std::to_string(below(1000)) + ")" + rest;
  }
}

NoteGenerator::Generated NoteGenerator::next(const std::string& due_date) {
  Generated g;
  std::size_t title_words = 1 + below(3);
  // The added space belongs to the English branch alone: "meeting" followed by "今天" gives "meeting
  // 今天". The loop below trims the space left by a final English word.
  for (std::size_t i = 0; i < title_words; ++i) g.title += chance(75) ? chinese_word() : english_word() + " ";
  while (!g.title.empty() && g.title.back() == ' ') g.title.pop_back();

  std::string& b = g.body_md;
  std::size_t blocks = 3 + below(9);
  for (std::size_t k = 0; k < blocks; ++k) {
    if (!b.empty()) b += "\n\n";
    // Of ten equally likely values, one gives a heading, two a task list, one a table, one an
    // indented sentence, two a styled paragraph and three a plain one.
    switch (below(10)) {
      case 0:
        b += std::string(chance(50) ? "# " : "## ") + chinese_word() + chinese_word();
        break;
      case 1:
      case 2: {
        std::size_t items = 2 + below(4);
        for (std::size_t i = 0; i < items; ++i) {
          if (i) b += '\n';
          b += chance(30) ? "- [x] " : "- [ ] ";
          b += chinese_word() + chinese_word();
          if (chance(30)) b += " " + english_word();
          if (chance(25)) b += " @due(" + due_date + ")";
        }
        break;
      }
      case 3: {
        std::size_t cols = 2 + below(2), rows = 2 + below(3);
        if (chance(50)) b += "<!-- tbl-geometry: {\"cw\":[[1]],\"rh\":[null]} -->\n\n";
        // Row 0 is the header and row 1 the separator line, so rows = 2 gives one data row and
        // rows = 4 gives three.
        for (std::size_t r = 0; r <= rows; ++r) {
          b += '|';
          for (std::size_t c = 0; c < cols; ++c) {
            if (r == 1) {
              b += " --- |";
              continue;
            }
            b += ' ';
            b += chance(20) ? "<span style=\"color: #c00000\">" + chinese_word() + "</span>" : chinese_word();
            b += " |";
          }
          b += '\n';
        }
        // Drops the newline after the last row, since the next block brings its own blank line.
        b.pop_back();
        break;
      }
      case 4:
        b += "<!-- ml:indent:" + std::to_string(1 + below(3)) + " -->\n" + mixed_sentence();
        break;
      case 5:
      case 6:
        b += styled_sentence();
        if (chance(50)) b += mixed_sentence();
        if (chance(10)) b += " @memo64(5rWL)";
        break;
      default: {
        std::size_t sentences = 1 + below(4);
        for (std::size_t i = 0; i < sentences; ++i) b += mixed_sentence();
      }
    }
  }
  return g;
}

}  // namespace mellora::bench
