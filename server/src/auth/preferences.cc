/*
 * Checks, merges and completes the two preference records of an account, both held as JSON.
 * Changes come in through apply_editor_preferences or validate_session_preferences, which gather
 * errors in a Checker and answer a record only when there are none. Reads go through the
 * effective_* functions, which fill gaps in the stored record from the defaults, so a stored
 * record may be partial. The style history rests on those filled-in values too: it grows when the
 * snapshots before and after a change differ. Nothing is saved here and no clock is read; the
 * caller passes in the stored record and `now`.
 */
#include "auth/preferences.h"

#include "core/json_input.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace mellora {

using nlohmann::json;

namespace {

const int kFontSizes[] = {12, 14, 16, 18, 20, 22, 24, 28, 30, 32, 36, 40, 48, 60, 72};
// Used both to refuse incoming values and to skip stored ones, so removing a number here sends
// accounts that hold it back to the default lifetime.
const int kLifetimes[] = {1, 7, 14, 30, 90, 365};
const char* kTextStyles[] = {"body", "h1", "h2", "h3"};
// The list has spacing but no font size or color of its own, so it appears here for snapshots and
// not in kTextStyles.
const char* kStyleKeys[] = {"body", "h1", "h2", "h3", "list"};
const char* kHeadings[] = {"h1", "h2", "h3"};

json text_style(int size, const char* color, double line_height) {
  return {{"font_size", size},
          {"color", color},
          {"line_height", line_height},
          {"paragraph_spacing_before", 0},
          {"paragraph_spacing_after", 0}};
}

// Whether `v` is an integer listed in `allowed` (no narrowing: a value that
// only wraps onto an allowed one is refused).
template <std::size_t N>
bool is_one_of(const json& v, const int (&allowed)[N]) {
  // Floats are refused even when whole: 14 passes, 14.0 does not.
  if (!v.is_number_integer()) return false;
  auto n = json_integer(v);
  return n && std::find(std::begin(allowed), std::end(allowed), *n) != std::end(allowed);
}

// The finite test matters because a NaN compares false with both ends of a range and would slip
// through checks such as `< 1 || > 3`.
bool is_finite_number(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool is_color(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return false;
  // The cast is needed because isxdigit is undefined for negative char values, which bytes of
  // non-ASCII text can be.
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_numbering_format(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  // Length counts characters, not bytes: "（{n}）" is 5 characters though it takes 9 bytes. The
  // lower bound of 3 is the bare "{n}".
  auto n = utf8_length(s);
  if (n < 3 || n > 40) return false;
  auto pos = s.find("{n}");
  if (pos == std::string::npos || s.find("{n}", pos + 1) != std::string::npos) return false;
  // With the single placeholder cut out, a remaining brace means a stray one: "{{n}}" leaves "{}"
  // and is refused. The placeholder is ASCII, so cutting at byte positions cannot split a UTF-8
  // character.
  std::string rest = s.substr(0, pos) + s.substr(pos + 3);
  return rest.find('{') == std::string::npos && rest.find('}') == std::string::npos;
}

// Collects errors instead of stopping at the first, so one answer can report several settings.
// Each entry names its top-level key under "body".
class Checker {
 public:
  void fail(const std::string& key, const std::string& msg) {
    errors_.push_back({{"loc", {"body", key}}, {"msg", msg}, {"type", "value_error"}});
  }
  bool ok() const { return errors_.empty(); }
  json errors() const { return errors_; }

 private:
  json errors_ = json::array();
};

// Checks only the keys that are present, since a partial style is allowed. `text` adds the font
// size and color checks; `heading` permits a null spacing before. The contains() tests must come
// first because operator[] on a const object requires the key to exist.
void check_style(Checker& ck, const std::string& name, const json& s, bool text, bool heading) {
  if (!s.is_object()) {
    ck.fail(name, "样式设置格式不正确。");
    return;
  }
  if (text) {
    if (s.contains("font_size") && !is_one_of(s["font_size"], kFontSizes)) ck.fail(name, "字号不在可选范围内。");
    if (s.contains("color") && !is_color(s["color"])) ck.fail(name, "颜色必须是 # 加六位十六进制数字。");
  }
  if (s.contains("line_height") &&
      (!is_finite_number(s["line_height"]) || s["line_height"].get<double>() < 1 || s["line_height"].get<double>() > 3))
    ck.fail(name, "行间距倍数必须在 1 到 3 之间。");
  if (s.contains("paragraph_spacing_before")) {
    const auto& v = s["paragraph_spacing_before"];
    // Null is a value of its own for headings and is kept as such. For the body and the list it is
    // refused here, so the null that apply_editor_preferences turns into 0 can only come from the
    // stored record.
    bool null_ok = v.is_null() && heading;
    if (!null_ok && (!is_finite_number(v) || v.get<double>() < 0 || v.get<double>() > 240))
      ck.fail(name, "段前距必须在 0 到 240 之间。");
  }
  if (s.contains("paragraph_spacing_after")) {
    const auto& v = s["paragraph_spacing_after"];
    if (!is_finite_number(v) || v.get<double>() < 0 || v.get<double>() > 240)
      ck.fail(name, "段后距必须在 0 到 240 之间。");
  }
}

void check_numbering(Checker& ck, const json& hn) {
  if (!hn.is_object()) {
    ck.fail("heading_numbering", "标题编号设置格式不正确。");
    return;
  }
  for (const char* h : kHeadings) {
    if (!hn.contains(h)) continue;
    const auto& lvl = hn[h];
    if (!lvl.is_object()) {
      ck.fail("heading_numbering", "标题编号设置格式不正确。");
      // A malformed level does not hide errors in the other levels.
      continue;
    }
    if (lvl.contains("enabled") && !lvl["enabled"].is_boolean())
      ck.fail("heading_numbering", "标题编号开关必须是 true 或 false。");
    // A value of another type equals neither string, so it is refused without a separate type
    // test.
    if (lvl.contains("style") && lvl["style"] != "chinese" && lvl["style"] != "decimal")
      ck.fail("heading_numbering", "序号数字样式只能是中文或阿拉伯数字。");
    if (lvl.contains("format") && !is_numbering_format(lvl["format"]))
      ck.fail("heading_numbering", "序号格式需为 3 到 40 个字符，且只包含一个 {n}，不含其他花括号。");
  }
}

// Overlays the object `over` onto `base` one level deep for objects.
void overlay(json& base, const json& over) {
  // Recurses wherever both sides hold an object, so {"heading_numbering": {"h1": {"enabled":
  // true}}} changes one flag and keeps the style and format beside it. Anything else, including
  // arrays and null, replaces the old value whole. Keys are never removed.
  for (auto it = over.begin(); it != over.end(); ++it) {
    if (it->is_object() && base.contains(it.key()) && base[it.key()].is_object())
      overlay(base[it.key()], *it);
    else
      base[it.key()] = *it;
  }
}

}  // namespace

json default_editor_preferences() {
  json hn = {{"h1", {{"enabled", false}, {"style", "chinese"}, {"format", "{n}、"}}},
             {"h2", {{"enabled", false}, {"style", "chinese"}, {"format", "（{n}）"}}},
             {"h3", {{"enabled", false}, {"style", "decimal"}, {"format", "{n}."}}}};
  return {{"body", text_style(20, "#526057", 1.65)},
          {"h1", text_style(48, "#35483c", 1.25)},
          {"h2", text_style(36, "#35483c", 1.25)},
          {"h3", text_style(30, "#35483c", 1.25)},
          {"list", {{"line_height", 1.65}, {"paragraph_spacing_before", 0}, {"paragraph_spacing_after", 0}}},
          {"auto_save_interval_seconds", 30},
          {"heading_collapse_level", 1},
          {"todo_date_mode", "due_date"},
          {"record_note_history", true},
          {"heading_numbering", hn},
          {"style_history", json::array()}};
}

json default_session_preferences() { return {{"web", 14}, {"mobile_app", 365}, {"desktop_app", 365}}; }

// A stored value that is not an object counts as empty and gives the plain defaults. Stored values
// are not checked again here.
json effective_editor_preferences(const json& stored) {
  json out = default_editor_preferences();
  if (stored.is_object()) overlay(out, stored);
  return out;
}

json effective_session_preferences(const json& stored) {
  json out = default_session_preferences();
  // Each key falls back by itself: stored {"web": 5, "mobile_app": 30} gives web 14, mobile_app 30
  // and desktop_app 365.
  if (stored.is_object())
    for (const char* k : {"web", "mobile_app", "desktop_app"})
      if (stored.contains(k) && is_one_of(stored[k], kLifetimes)) out[k] = stored[k];
  return out;
}

json style_snapshot(const json& prefs) {
  // Starting from the effective record makes a missing key and an explicitly stored default look
  // the same, so saving a default value adds no history. Font size and color are left out, so
  // changing only those adds none either.
  json eff = effective_editor_preferences(prefs);
  json snap = json::object();
  for (const char* k : kStyleKeys) {
    const auto& s = eff[k];
    snap[k] = {
        {"line_height", s.value("line_height", json(1.65))},
        {"paragraph_spacing_before", s.contains("paragraph_spacing_before") ? s["paragraph_spacing_before"] : json(0)},
        {"paragraph_spacing_after", s.value("paragraph_spacing_after", json(0))}};
  }
  snap["heading_numbering"] = eff["heading_numbering"];
  return snap;
}

Result<json> apply_editor_preferences(const json& current, const json& incoming, const std::string& now,
                                      const StyleHistoryHint* hint) {
  // All checks run before any merging, so a refused request yields no partly changed record.
  Checker ck;
  if (!incoming.is_object()) {
    ck.fail("editor_preferences", "编辑器设置必须是一个 JSON 对象。");
    return Status::InvalidList(ck.errors());
  }
  for (const char* k : kTextStyles)
    if (incoming.contains(k)) check_style(ck, k, incoming[k], true, std::string(k) != "body");
  if (incoming.contains("list")) check_style(ck, "list", incoming["list"], false, false);
  if (incoming.contains("auto_save_interval_seconds")) {
    const auto& v = incoming["auto_save_interval_seconds"];
    if (!is_finite_number(v) || v.get<double>() < 5 || v.get<double>() > 3600)
      ck.fail("auto_save_interval_seconds", "自动保存间隔必须在 5 到 3600 秒之间。");
  }
  if (incoming.contains("heading_collapse_level")) {
    const auto& v = incoming["heading_collapse_level"];
    const int kLevels[] = {1, 2, 3};
    if (!is_one_of(v, kLevels)) ck.fail("heading_collapse_level", "折叠级别只能是 1、2 或 3。");
  }
  if (incoming.contains("todo_date_mode") && incoming["todo_date_mode"] != "due_date" &&
      incoming["todo_date_mode"] != "note_date")
    ck.fail("todo_date_mode", "待办分组方式只能是 due_date 或 note_date。");
  if (incoming.contains("record_note_history") && !incoming["record_note_history"].is_boolean())
    ck.fail("record_note_history", "记录历史版本必须是 true 或 false。");
  if (incoming.contains("heading_numbering")) check_numbering(ck, incoming["heading_numbering"]);
  if (!ck.ok()) return Status::InvalidList(ck.errors());

  // `base` stays untouched as the "before" side of the comparison while `next` takes the changes.
  // Defaults are not written into `next`, so the stored record stays sparse.
  json base = current.is_object() ? current : json::object();
  json next = base;
  json over = incoming;
  // Without this a client could rewrite its own history through the merge.
  over.erase("style_history");
  overlay(next, over);
  // A null spacing before the body or the list means 0.
  for (const char* k : {"body", "list"})
    if (next.contains(k) && next[k].is_object() && next[k].contains("paragraph_spacing_before") &&
        next[k]["paragraph_spacing_before"].is_null())
      next[k]["paragraph_spacing_before"] = 0;

  // Taken out before the size check below, so that a long history does not use up the limit on the
  // settings. It is put back just before returning.
  next.erase("style_history");
  json history =
      base.contains("style_history") && base["style_history"].is_array() ? base["style_history"] : json::array();
  json before = style_snapshot(base), after = style_snapshot(next);
  if (before != after) {
    // The undated entry serves notes older than the first change. A first change at T1 gives
    // [null: before, T1: after].
    if (history.empty()) history.push_back({{"effective_at", nullptr}, {"snapshot", before}});
    // The last entry can only be selected by a note created since it took
    // effect. When no such note exists (and none can be made in the past),
    // the new style replaces it instead of following it.
    const json& last = history.back();
    // Timestamps are compared as text, so both must share one format that sorts by time. With a
    // last entry from 10:00, a newest note from 09:00 means unused, while one from exactly 10:00
    // keeps the entry. A size above 1 protects the undated first entry.
    bool last_unused =
        hint && history.size() > 1 && last.contains("effective_at") && last["effective_at"].is_string() &&
        (!hint->newest_note_created_at || *hint->newest_note_created_at < last["effective_at"].get<std::string>());
    // `last` refers into the array and is not valid after this erase.
    if (last_unused) history.erase(history.size() - 1);
    history.push_back({{"effective_at", now}, {"snapshot", after}});
    // Past the cap the oldest dated entry goes; notes created while it was
    // in force then take the entry before it.
    while (history.size() > kMaxStyleHistory) history.erase(1);
  }
  // The keys the user sends (unknown ones are carried along) are capped in
  // size; the history is capped by its number of entries.
  if (next.dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxEditorPreferencesBytes) {
    ck.fail("editor_preferences", "编辑器设置内容过多。");
    return Status::InvalidList(ck.errors());
  }
  // Written even when the style did not change, so the record then holds the old history or an
  // empty array.
  next["style_history"] = history;
  return next;
}

Result<json> validate_session_preferences(const json& incoming) {
  Checker ck;
  if (!incoming.is_object()) {
    ck.fail("session_preferences", "登录有效期设置必须是一个 JSON 对象。");
    return Status::InvalidList(ck.errors());
  }
  // Built from the three known keys, all of them required, so other keys in the input are dropped.
  // {"web": 7} alone gives two errors, one for each missing platform.
  json out = json::object();
  for (const char* k : {"web", "mobile_app", "desktop_app"}) {
    if (!incoming.contains(k)) {
      ck.fail(k, "缺少登录有效期设置。");
      continue;
    }
    const auto& v = incoming[k];
    if (!is_one_of(v, kLifetimes))
      ck.fail(k, "登录有效期只能是 1、7、14、30、90 或 365 天。");
    else
      out[k] = v;
  }
  if (!ck.ok()) return Status::InvalidList(ck.errors());
  return out;
}

int session_lifetime_days(const json& stored, const std::string& platform) {
  // The effective record has each of the three keys with an allowed value, so the lookup and the
  // conversion to int below cannot fail, whatever was stored.
  json eff = effective_session_preferences(stored);
  const char* key = platform == "mobile_app" ? "mobile_app" : platform == "desktop_app" ? "desktop_app" : "web";
  return eff[key].get<int>();
}

}  // namespace mellora
