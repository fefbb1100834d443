#pragma once

#include "app/app_context.h"
#include "http/router.h"

namespace mellora {

// Registers every API route. Each module owns a
// `register_<module>_routes(Router&, AppContext&)` in its own folder; add
// new modules here.
void register_all_routes(http::Router& router, AppContext& ctx);

}  // namespace mellora
