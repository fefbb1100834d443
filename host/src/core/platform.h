// What the core needs from a platform layer (host/platform/<os>/): the
// window, the save dialog, the UI thread and the page's event channel.
// host/platform/linux/ implements it with GTK 3 + WebKitGTK; a Windows layer
// (WebView2) would implement the same interface beside it.
#pragma once

#include "core/result.h"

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
  virtual void WindowMinimize() = 0;
  virtual void WindowToggleMaximize() = 0;
  virtual bool WindowIsMaximized() = 0;
  virtual void WindowClose() = 0;
  // Starts moving the window with the pointer button that is currently
  // pressed on the page (a drag region).
  virtual void WindowStartDragging() = 0;

  // Ends the event loop and starts the program file again (after an update,
  // the new one). UI thread only.
  virtual void RequestRestart() = 0;

  // Opens the system save dialog proposing `default_filename`, without
  // filters, title or start folder, without blocking the event loop. `done`
  // runs on the UI thread with the chosen path, or nullopt when cancelled.
  virtual void ShowSaveDialog(const std::string& default_filename, SaveDialogDone done) = 0;

  // Runs `task` on the UI thread. Thread-safe; tasks posted after the event
  // loop ended are dropped.
  virtual void PostToUiThread(std::function<void()> task) = 0;

  // Delivers `payload` to the page's listeners of `event`. UI thread only.
  virtual void EmitEvent(std::string_view event, const nlohmann::json& payload) = 0;
};

// Entry points each platform layer defines.
enum class HostExit { kClosed, kRestart };

// Opens the window "main" and runs the event loop until it closes. Fails
// when the window system or the webview cannot be set up.
Result<HostExit> RunPlatformHost(AppContext& context, int& argc, char**& argv);

// Origins/schemes the platform's bridge transport fetches from, if any; they
// join `connect-src` of the content-security policy.
std::vector<std::string> PlatformIpcEndpoints();

}  // namespace mellora::host
