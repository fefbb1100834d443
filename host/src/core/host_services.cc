/*
 * Builds the client, updater and router in dependency order and tears them down in reverse, with
 * one cancel flag shared by the client and the router.
 */
#include "core/host_services.h"

#include "core/app_identity.h"

#include <string>

namespace mellora::host {

HostServices::HostServices(const AppContext& context, Platform& platform) {
  http_ = make_curl_http_client(&cancel_);
  UpdaterSettings update;
  update.manifest_url = context.config.update_manifest_url;
  update.key = context.config.update_key;
  update.running_version = std::string(app_version());
  update.install_path = context.program_path;
  updater_ = std::make_unique<Updater>(update, *http_);
  // The router gets a plain pointer to the updater; ownership stays here.
  router_ = std::make_unique<CommandRouter>(platform, updater_.get(), &cancel_);
}

HostServices::~HostServices() {
  router_.reset();  // cancels transfers and joins workers before the updater and client go
  updater_.reset();
  http_.reset();
}

}  // namespace mellora::host
