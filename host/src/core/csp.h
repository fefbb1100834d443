// The content-security policy sent with every HTML page of the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

// Directives in fixed order, "; "-separated: default-src, script-src,
// style-src, img-src, connect-src ('self', the service origin, then the
// platform's IPC endpoints, if its bridge transport uses any), object-src,
// base-uri, form-action.
std::string content_security_policy(std::string_view service_origin,
                                    const std::vector<std::string>& ipc_endpoints = {});

}  // namespace mellora::host
