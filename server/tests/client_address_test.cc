/*
 * Table-driven checks of address-range parsing and of how the client's address is chosen when
 * requests come through proxies. One test parses ranges and asks whether single addresses lie
 * inside them. The other gives client_address a peer, a forwarded-for header and the trusted
 * ranges, and compares the address it picks.
 */
#include "http/client_address.h"

#include <gtest/gtest.h>

namespace mellora::http {
namespace {

// Each parse result is dereferenced unchecked, so every text passed in must be a valid range.
std::vector<AddressRange> ranges(std::initializer_list<const char*> texts) {
  std::vector<AddressRange> out;
  for (const char* t : texts) out.push_back(*AddressRange::parse(t));
  return out;
}

TEST(ClientAddress, RangesParseAndMatch) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.64/26", "192.168.1.127", true},
      {"192.168.1.64/26", "192.168.1.128", false},
      {"192.0.2.4", "192.0.2.4", true},
      {"192.0.2.4", "192.0.2.5", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"0.0.0.0/0", "::1", false},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"::1", "::1", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"10.0.0.0/15", "10.1.0.1", true},
      {"10.0.0.0/15", "10.2.0.1", false},
  };
  for (const auto& c : cases) {
    auto r = AddressRange::parse(c.range);
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r->contains(boost::asio::ip::make_address(c.address)), c.inside) << c.range << " " << c.address;
  }
  for (const char* bad : {"", "proxy.example", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8x", "10.0.0.0/-1"})
    EXPECT_FALSE(AddressRange::parse(bad)) << bad;
}

TEST(ClientAddress, ForwardedForIsBelievedOnlyThroughTrustedProxies) {
  const auto trusted = ranges({"10.0.0.0/8", "::1"});
  struct Case {
    const char* peer;
    const char* forwarded_for;
    const char* client;
  };
  // The header is walked from the right, because each proxy appends the address it saw. Trusted
  // entries are stepped over and the first untrusted one is the client.
  const Case cases[] = {
      {"203.0.113.5", "198.51.100.1", "203.0.113.5"},           // an untrusted peer's header counts for nothing
      {"10.0.0.2", "", "10.0.0.2"},                             // a proxy without the header
      {"10.0.0.2", "198.51.100.1", "198.51.100.1"},             //
      {"10.0.0.2", "192.0.2.9, 198.51.100.1", "198.51.100.1"},  // the client's own claim on the left is ignored
      {"10.0.0.2", "198.51.100.1, 10.1.1.1, 10.2.2.2", "198.51.100.1"},  // through several proxies
      {"10.0.0.2", "10.1.1.1, 10.2.2.2", "10.1.1.1"},                    // only proxies: the leftmost
      {"10.0.0.2", "garbage, 198.51.100.1", "198.51.100.1"},             //
      {"10.0.0.2", "198.51.100.1, garbage", "10.0.0.2"},                 // the walk ends at what is not an address
      {"::1", " 2001:db8::7 ", "2001:db8::7"},                           //
      {"::ffff:10.0.0.2", "198.51.100.1", "198.51.100.1"},               // IPv4 peer on an IPv6 socket
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, trusted), c.client) << c.peer << " / " << c.forwarded_for;
  EXPECT_EQ(client_address("10.0.0.2", "198.51.100.1", {}), "10.0.0.2");
}

}  // namespace
}  // namespace mellora::http
