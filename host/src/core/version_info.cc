/*
 * Returns the version string that the build defines as MELLORA_HOST_VERSION.
 */
#include "core/app_identity.h"

#ifndef MELLORA_HOST_VERSION
#error "MELLORA_HOST_VERSION must be defined by the build"
#endif

namespace mellora::host {

std::string_view app_version() { return MELLORA_HOST_VERSION; }

}  // namespace mellora::host
