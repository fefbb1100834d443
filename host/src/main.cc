// The desktop host's entry: builds the application context on a thread with
// an 8 MiB stack, runs the platform host, and restarts the program file when
// asked to (after an update the file is the new version).

#include "core/app_context.h"
#include "core/app_identity.h"
#include "core/config.h"
#include "core/embedded_files.h"
#include "core/platform.h"

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mellora::host;

int main(int argc, char** argv) {
  const ConfigSources sources = process_config_sources(argc, argv);
  std::optional<mellora::Result<AppContext>> built;
  const bool ran = run_on_thread_with_stack(kContextThreadStack, [&] {
    built.emplace(build_app_context(sources, embedded_files(), embedded_service_origin(), platform_ipc_endpoints()));
  });
  if (!ran) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  if (!*built) {
    std::fprintf(stderr, "mellora: %s\n", built->status().message().c_str());
    return 101;
  }
  AppContext& context = built->value();
  if (context.config.show_help) {
    std::fputs(usage_text(embedded_service_origin()).c_str(), stdout);
    return 0;
  }
  if (context.config.show_version) {
    std::printf("%s %s\n", std::string(kProductName).c_str(), std::string(app_version()).c_str());
    return 0;
  }

  auto exit = run_platform_host(context, argc, argv);
  if (!exit) {
    std::fprintf(stderr, "failed to run Mellora Windows POC: %s\n", exit.status().message().c_str());
    return 1;
  }
  if (exit.value() == HostExit::kRestart) {
    std::vector<char*> args;
    std::string program = context.program_path.string();
    args.push_back(program.data());
    for (auto& arg : context.args) args.push_back(arg.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), args.data());
    std::perror("mellora: restart failed");
    return 1;
  }
  return 0;
}
