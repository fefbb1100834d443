// What the core needs from a platform layer (host/platform/<os>/): the
// window, the save dialog, the UI thread and the page's event channel.
// host/platform/linux/ implements it with GTK 3 + WebKitGTK; a Windows layer
// (WebView2) would implement the same interface beside it.
#pragma once

#include "core/status.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mellora::host {

struct AppContext;

class Platform {
 public:
  using SaveDialogDone = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~Platform() = default;

  // Window operations of the main window. UI thread only.
  virtual void window_minimize() = 0;
  virtual void window_toggle_maximize() = 0;
  virtual bool window_is_maximized() = 0;
  virtual void window_close() = 0;
  // Starts moving the window with the pointer button that is currently
  // pressed on the page (a drag region).
  virtual void window_start_dragging() = 0;

  // Ends the event loop and starts the program file again (after an update,
  // the new one). UI thread only.
  virtual void request_restart() = 0;

  // Opens the system save dialog proposing `default_filename`, without
  // filters, title or start folder, without blocking the event loop. `done`
  // runs on the UI thread with the chosen path, or nullopt when cancelled.
  virtual void show_save_dialog(const std::string& default_filename, SaveDialogDone done) = 0;

  // Runs `task` on the UI thread. Thread-safe; tasks posted after the event
  // loop ended are dropped.
  virtual void post_to_ui_thread(std::function<void()> task) = 0;

  // Delivers `payload` to the page's listeners of `event`. UI thread only.
  virtual void emit_event(std::string_view event, const nlohmann::json& payload) = 0;
};

// Entry points each platform layer defines.
enum class HostExit { kClosed, kRestart };

// Opens the window "main" and runs the event loop until it closes. Fails
// when the window system or the webview cannot be set up.
Result<HostExit> run_platform_host(AppContext& context, int& argc, char**& argv);

// Origins/schemes the platform's bridge transport fetches from, if any; they
// join `connect-src` of the content-security policy.
std::vector<std::string> platform_ipc_endpoints();

}  // namespace mellora::host
