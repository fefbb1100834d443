/*
 * Builds the application context from the configuration sources and the embedded file table, and
 * runs a function on a thread with a chosen stack size. build_app_context returns at the first
 * failure, so a context exists only once the configuration has loaded and the file table has
 * passed its checks.
 */
#include "core/app_context.h"

#include "core/csp.h"

#include <algorithm>
#include <climits>
#include <pthread.h>
#include <unistd.h>

namespace mellora::host {
namespace {

// The kernel's link names the running executable whatever argv[0] says. Without it, argv[0] is
// made absolute, and with no arguments the path stays empty.
std::filesystem::path resolve_program_path(const std::vector<std::string>& args) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  if (!args.empty()) return std::filesystem::absolute(args[0], ec);
  return {};
}

}  // namespace

Result<AppContext> build_app_context(const ConfigSources& sources, std::span<const EmbeddedFile> files,
                                     std::string_view embedded_service_origin,
                                     const std::vector<std::string>& ipc_endpoints) {
  auto config = load_config(sources, build_defaults(embedded_service_origin));
  if (!config) return config.status();
  if (!std::is_sorted(files.begin(), files.end(),
                      [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; })) {
    return Status::Internal("embedded file table is not sorted");
  }
  if (!find_embedded_file(files, "/index.html")) return Status::Internal("embedded file table has no /index.html");

  AppContext context;
  context.config = std::move(config).value();
  context.files = files;
  // Reads the service origin from context.config, so the configuration must be moved in first.
  context.csp = content_security_policy(context.config.service_origin, ipc_endpoints);
  context.args = sources.args;
  context.program_path = resolve_program_path(sources.args);
  return context;
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // A request below the system minimum is raised to it, because pthread_attr_setstacksize would
  // reject it.
  const bool sized = pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN)) == 0;
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets the address of fn, not a copy; the join below keeps fn alive until the call
  // has ended.
  const bool created =
      sized && pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace mellora::host
