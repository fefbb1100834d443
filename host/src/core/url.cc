/*
 * Splits absolute URL text and builds the origin and address checks on that split. split_url
 * lower-cases scheme and host and returns nullopt for text it refuses; origin_of passes that
 * nullopt on, and is_acceptable_download_url turns it into false. No state is kept between calls.
 */
#include "core/url.h"

#include <algorithm>
#include <cctype>

namespace mellora::host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<UrlParts> split_url(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  UrlParts parts;
  parts.scheme = lower(scheme);
  // An IPv6 literal contains colons itself, so the port is looked for only after the bracket:
  // "[::1]:80" gives "[::1]" and "80".
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(authority.substr(0, close + 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') return std::nullopt;
      parts.port = std::string(authority.substr(1));
    }
  } else {
    const auto port_colon = authority.rfind(':');
    parts.host = lower(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) parts.port = std::string(authority.substr(port_colon + 1));
  }
  if (parts.host.empty()) return std::nullopt;
  if (!std::all_of(parts.port.begin(), parts.port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const auto path_end = tail.find_first_of("?#");
  parts.path = std::string(tail.substr(0, path_end));
  return parts;
}

std::optional<std::string> origin_of(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return std::nullopt;
  std::string origin = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) origin += ":" + parts->port;
  return origin;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The comparison is exact, so callers pass a lower-case host, as split_url returns it.
  // "127.example.com" fails on its letters, "127.1" on its dot count.
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

bool is_acceptable_download_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

}  // namespace mellora::host
