// The core objects behind the bridge, built by the core for a platform
// layer: the HTTP client, the updater and the command router. The platform
// layer only hands in itself (the Platform the router drives) and forwards
// the page's messages to router().
//
// Destruction cancels update transfers and joins the router's workers before
// the updater and the client go.
#pragma once

#include "core/app_context.h"
#include "core/commands.h"
#include "core/platform.h"
#include "core/updater.h"

#include <atomic>
#include <memory>

namespace mellora::host {

class HostServices {
 public:
  // `context` and `platform` outlive the services.
  HostServices(const AppContext& context, Platform& platform);
  ~HostServices();

  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  CommandRouter& router() { return *router_; }

 private:
  std::atomic<bool> cancel_{false};  // aborts update transfers at shutdown
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<CommandRouter> router_;
};

}  // namespace mellora::host
