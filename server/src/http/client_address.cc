/*
 * Works out which address to name as the client of a proxied request. Addresses from the peer, the
 * header and the configured ranges all pass through parse_address(), so IPv4-mapped forms compare
 * as IPv4. client_address() then walks the header from its right end, asking
 * AddressRange::contains() about each hop.
 */
#include "http/client_address.h"

#include <algorithm>
#include <charconv>

namespace mellora::http {

namespace ip = boost::asio::ip;

namespace {

// IPv4 peers of an IPv6 socket come as ::ffff:a.b.c.d; they are compared
// (and named) as the IPv4 address.
ip::address plain(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

std::optional<ip::address> parse_address(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  boost::system::error_code ec;
  // Takes a bare address only: a port, brackets around IPv6 or an empty entry gives nullopt.
  auto a = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return plain(a);
}

}  // namespace

std::optional<AddressRange> AddressRange::parse(const std::string& text) {
  const auto slash = text.find('/');
  auto base = parse_address(std::string_view(text).substr(0, slash));
  if (!base) return std::nullopt;
  // Measured after mapping, so a mapped IPv6 base allows a prefix of at most 32.
  const unsigned width = base->is_v4() ? 32 : 128;
  unsigned prefix = width;
  if (slash != std::string::npos) {
    const char* first = text.data() + slash + 1;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, prefix);
    if (first == last || ec != std::errc() || end != last || prefix > width) return std::nullopt;
  }
  AddressRange r;
  r.base_ = *base;
  r.prefix_ = prefix;
  return r;
}

bool AddressRange::contains(const ip::address& address) const {
  const ip::address a = plain(address);
  if (a.is_v4() != base_.is_v4()) return false;
  auto bytes_of = [](const ip::address& x) {
    std::array<unsigned char, 16> out{};
    if (x.is_v4()) {
      const auto b = x.to_v4().to_bytes();
      std::copy(b.begin(), b.end(), out.begin());
    } else {
      out = x.to_v6().to_bytes();
    }
    return out;
  };
  const auto want = bytes_of(base_), have = bytes_of(a);
  for (unsigned bit = 0; bit < prefix_; bit += 8) {
    const unsigned bits = std::min(8u, prefix_ - bit);
    const unsigned char mask = static_cast<unsigned char>(0xff00u >> bits);
    if ((want[bit / 8] & mask) != (have[bit / 8] & mask)) return false;
  }
  return true;
}

std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           const std::vector<AddressRange>& trusted) {
  auto is_trusted = [&](const ip::address& a) {
    return std::any_of(trusted.begin(), trusted.end(), [&](const AddressRange& r) { return r.contains(a); });
  };
  auto hop = parse_address(peer);
  if (!hop || !is_trusted(*hop)) return peer;
  std::string_view rest = forwarded_for;
  // With header "C, B, A" and only the peer and A trusted, A is passed, B becomes the hop and ends
  // the walk, and C, which B could have made up, is never read.
  while (!rest.empty()) {
    const auto comma = rest.rfind(',');
    const std::string_view entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    auto a = parse_address(entry);
    if (!a) break;
    hop = a;
    if (!is_trusted(*a)) break;
  }
  return hop->to_string();
}

}  // namespace mellora::http
