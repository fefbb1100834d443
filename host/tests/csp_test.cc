/*
 * Compares the whole policy string, so a changed, added or reordered directive fails here and has
 * to be changed on purpose in both places.
 */
#include "core/csp.h"

#include <gtest/gtest.h>

namespace mellora::host {
namespace {

TEST(ContentSecurityPolicy, DirectivesInOrderWithServiceOrigin) {
  EXPECT_EQ(content_security_policy("https://notes.example.com"),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self' https://notes.example.com; object-src 'none'; "
            "base-uri 'self'; form-action 'self'");
}

TEST(ContentSecurityPolicy, IpcEndpointsFollowTheServiceOrigin) {
  // Extra endpoints are appended to connect-src after the service origin, in the order given; the
  // other directives stay as they are without them.
  EXPECT_EQ(content_security_policy("http://127.0.0.1:8080", {"ipc:", "http://ipc.localhost"}),
            "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self' http://127.0.0.1:8080 ipc: http://ipc.localhost; "
            "object-src 'none'; base-uri 'self'; form-action 'self'");
}

}  // namespace
}  // namespace mellora::host
