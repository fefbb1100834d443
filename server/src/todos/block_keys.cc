/*
 * Matches the task items of two revisions in three passes, each working only on what the earlier
 * ones left unpaired: common subsequence, equal content anywhere, then similar text between
 * anchors. `result` and `old_used` carry the state from pass to pass, so no old index is handed
 * out twice. New items still without a match stay nullopt.
 */
#include "todos/block_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>
#include <tuple>

namespace mellora::todos {

namespace {

// Decodes UTF-8 without validating it: the lead byte gives the number of continuation bytes, each
// adding six bits. C3 A9 becomes (0x03 << 6) | 0x29 = 0xE9. The bound on `i + k` stops a sequence
// cut off at the end from reading past the string.
std::u32string code_points(const std::string& s, std::size_t cap) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size() && out.size() < cap;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

// Pairs of the longest common subsequence on content. Lists too long for the
// table are matched on their common start and end only.
std::vector<std::pair<std::size_t, std::size_t>> lcs_pairs(const std::vector<KeyedItem>& a,
                                                           const std::vector<KeyedItem>& b) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t n = a.size(), m = b.size();
  if (n * m > 4'000'000) {
    std::size_t p = 0;
    while (p < n && p < m && a[p].content == b[p].content) out.emplace_back(p, p), ++p;
    // The common end may not reach into the common start, or an item would be paired twice.
    std::size_t s = 0;
    while (s < n - p && s < m - p && a[n - 1 - s].content == b[m - 1 - s].content) ++s;
    for (std::size_t k = s; k > 0; --k) out.emplace_back(n - k, m - k);
    return out;
  }
  // at(i, j) is the length of the longest common subsequence of a from i on and b from j on. The
  // extra last row and column stay 0, so the fill from the end needs no edge cases.
  std::vector<std::uint32_t> t((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return t[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = a[i].content == b[j].content ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  std::size_t i = 0, j = 0;
  // On a tie the old item is skipped. With old A, B and new B, A both lengths are 1, so B becomes
  // the anchor and A is left for the move pass.
  while (i < n && j < m) {
    if (a[i].content == b[j].content) {
      out.emplace_back(i, j);
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

}  // namespace

// Edit distance over two rows; after each swap `prev` is the finished row. "buy milk" and "buy
// silk" differ by 1 in 8, giving 0.875. The early return for two empty texts also keeps the
// divisor above zero. Only the first 256 code points count, which bounds the cost.
double text_similarity(const std::string& a, const std::string& b) {
  std::u32string x = code_points(a, 256), y = code_points(b, 256);
  if (x.empty() && y.empty()) return 1.0;
  std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return 1.0 - static_cast<double>(prev[y.size()]) / static_cast<double>(std::max(x.size(), y.size()));
}

std::vector<std::optional<std::size_t>> align_items(const std::vector<KeyedItem>& old_items,
                                                    const std::vector<KeyedItem>& new_items) {
  std::vector<std::optional<std::size_t>> result(new_items.size());
  std::vector<bool> old_used(old_items.size(), false);

  // 1. Anchors.
  auto anchors = lcs_pairs(old_items, new_items);
  for (auto [o, n] : anchors) {
    result[n] = o;
    old_used[o] = true;
  }
  // 2. Moves.
  for (std::size_t n = 0; n < new_items.size(); ++n) {
    if (result[n]) continue;
    for (std::size_t o = 0; o < old_items.size(); ++o) {
      if (old_used[o] || old_items[o].content != new_items[n].content) continue;
      result[n] = o;
      old_used[o] = true;
      break;
    }
  }
  // 3. Edits inside hunks. The hunk of an index is the number of anchors before it.
  auto hunk_of = [&](std::size_t idx, bool old_side) {
    std::size_t h = 0;
    for (auto [o, n] : anchors)
      if ((old_side ? o : n) < idx) ++h;
    return h;
  };
  std::vector<std::vector<std::size_t>> old_in(anchors.size() + 1), new_in(anchors.size() + 1);
  for (std::size_t o = 0; o < old_items.size(); ++o)
    if (!old_used[o]) old_in[hunk_of(o, true)].push_back(o);
  for (std::size_t n = 0; n < new_items.size(); ++n)
    if (!result[n]) new_in[hunk_of(n, false)].push_back(n);
  for (std::size_t h = 0; h <= anchors.size(); ++h) {
    const auto& os = old_in[h];
    const auto& ns = new_in[h];
    if (os.empty() || ns.empty()) continue;
    bool same_count = os.size() == ns.size();
    // (score, -distance, old place, new place), best first.
    std::vector<std::tuple<double, long, std::size_t, std::size_t>> cands;
    for (std::size_t i = 0; i < os.size(); ++i)
      for (std::size_t j = 0; j < ns.size(); ++j) {
        double s = text_similarity(old_items[os[i]].plain, new_items[ns[j]].plain);
        // `i` and `j` are places among the hunk's leftovers, not list indices. At a score of 0.3
        // the second of three old items can pair with the second of three new ones, but not with
        // the third.
        bool ok = s >= 0.5 || (same_count && i == j && s >= 0.2);
        if (ok) cands.emplace_back(s, -std::labs(static_cast<long>(i) - static_cast<long>(j)), i, j);
      }
    std::sort(cands.begin(), cands.end(), [](const auto& x, const auto& y) {
      if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) > std::get<0>(y);
      if (std::get<1>(x) != std::get<1>(y)) return std::get<1>(x) > std::get<1>(y);
      return std::get<3>(x) < std::get<3>(y);
    });
    std::vector<bool> oi(os.size(), false), nj(ns.size(), false);
    for (const auto& [s, d, i, j] : cands) {
      if (oi[i] || nj[j]) continue;
      oi[i] = nj[j] = true;
      result[ns[j]] = os[i];
    }
  }
  return result;
}

std::string new_block_key() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string("t") + hex;
}

}  // namespace mellora::todos
