// The application context: everything start-up builds before the window
// opens. Built once, on a thread with an 8 MiB stack, then read-only.
#pragma once

#include "core/config.h"
#include "core/embedded_files.h"
#include "core/status.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mellora::host {

struct AppContext {
  HostConfig config;
  std::span<const EmbeddedFile> files;  // sorted by path, holds /index.html
  std::string csp;                      // sent with every HTML page
  std::filesystem::path program_path;   // the program file, resolved at start
  std::vector<std::string> args;        // argv, for a restart
};

// `embedded_service_origin` is the origin the embedded client was built for.
Result<AppContext> build_app_context(const ConfigSources& sources, std::span<const EmbeddedFile> files,
                                     std::string_view embedded_service_origin,
                                     const std::vector<std::string>& ipc_endpoints);

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// Returns false when the thread could not be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn);

inline constexpr std::size_t kContextThreadStack = 8u << 20;

}  // namespace mellora::host
