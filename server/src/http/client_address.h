// The address a request comes from when the service stands behind HTTP
// proxies or load balancers: the peer of the connection, unless that peer is
// one of the proxies the operator named, whose X-Forwarded-For is then
// believed as far as it runs through named proxies.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mellora::http {

// One address ("10.0.0.5", "::1") or range ("10.0.0.0/8", "fd00::/8").
class AddressRange {
 public:
  // nullopt for anything else (a host name, a prefix too long).
  static std::optional<AddressRange> parse(const std::string& text);
  bool contains(const boost::asio::ip::address& address) const;

 private:
  boost::asio::ip::address base_;
  unsigned prefix_ = 0;
};

// The client's address for a request whose connection comes from `peer`
// with the X-Forwarded-For value `forwarded_for` (the header's fields
// joined with commas; "" without one). When `peer` is in `trusted`, the
// addresses of the header are read from the right: each one in `trusted`
// is a proxy passed on the way, and the first that is not is the client.
// A header made only of trusted addresses gives its leftmost; an entry that
// is not an address ends the walk at the hop before it. Otherwise, and
// without a header, `peer`: what an untrusted peer writes there counts for
// nothing.
std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           const std::vector<AddressRange>& trusted);

}  // namespace mellora::http
