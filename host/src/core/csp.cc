/*
 * Joins a fixed table of directives into one policy string, in which only connect-src depends on
 * the arguments.
 */
#include "core/csp.h"

namespace mellora::host {

std::string content_security_policy(std::string_view service_origin, const std::vector<std::string>& ipc_endpoints) {
  std::string connect = "'self'";
  // An empty origin is skipped, so it adds no stray space.
  if (!service_origin.empty()) connect += " " + std::string(service_origin);
  for (const auto& endpoint : ipc_endpoints) connect += " " + endpoint;

  const std::pair<const char*, std::string> directives[] = {
      {"default-src", "'self'"},
      {"script-src", "'self' 'unsafe-inline'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"connect-src", connect},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'self'"},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    // The separator precedes each directive but the first, so the policy has no trailing one.
    if (!policy.empty()) policy += "; ";
    policy += name;
    policy += ' ';
    policy += sources;
  }
  return policy;
}

}  // namespace mellora::host
