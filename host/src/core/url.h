// Minimal absolute-URL splitting for the addresses the host is configured
// with and the page addresses it checks. Not a general URL parser: it
// accepts "scheme://authority[/path][?query][#fragment]" only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mellora::host {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 literals keep their brackets
  std::string port;    // empty when absent
  std::string path;    // starts with "/" or is empty
};

std::optional<UrlParts> split_url(std::string_view url);

// "scheme://host[:port]" of an absolute URL, or nullopt.
std::optional<std::string> origin_of(std::string_view url);

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(std::string_view host);

// https anywhere, plain http only towards a loopback host.
bool is_acceptable_download_url(std::string_view url);

}  // namespace mellora::host
