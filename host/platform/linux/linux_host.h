// The Linux platform layer's window host (see linux_host.cc for its
// invariants): GTK and WebKit only; the core objects come from HostServices.
// The test hooks live in test_hooks.cc.
#pragma once

#include "core/app_context.h"
#include "core/host_services.h"
#include "core/platform.h"
#include "core/test_log.h"

#include <atomic>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <webkit2/webkit2.h>

namespace mellora::host::linux_platform {

class LinuxHost final : public Platform {
 public:
  explicit LinuxHost(AppContext& context) : context_(context), test_log_(context.config.test_output) {}
  ~LinuxHost() override;

  Status Build();
  HostExit Run();

  // Platform
  void WindowMinimize() override { gtk_window_iconify(window_); }
  void WindowToggleMaximize() override {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }
  bool WindowIsMaximized() override { return gtk_window_is_maximized(window_); }
  void WindowClose() override {
    // Under the save dialog's grab a close request would be ignored.
    if (save_dialog_) {
      Quit();
    } else {
      gtk_window_close(window_);
    }
  }
  void WindowStartDragging() override;
  void RequestRestart() override;
  void ShowSaveDialog(const std::string& default_filename, SaveDialogDone done) override;
  void PostToUiThread(std::function<void()> task) override;
  void EmitEvent(std::string_view event, const nlohmann::json& payload) override;

 private:
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnTerminateSignal(gpointer self);
  // Test hook (test_hooks.cc).
  static void OnTestMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  void OpenExternally(const std::string& uri);
  void SetWindowIcon();
  // Ends the event loop: closes an open save dialog (answered as cancelled)
  // and destroys the window.
  void Quit();
  void CloseSaveDialog();
  // Test hooks (test_hooks.cc), active only with --test-mode.
  void RunTestScript();
  void TakeSnapshotThen(std::function<void()> next);
  void TestRecord(const nlohmann::json& record) { test_log_.Write(record); }

  AppContext& context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::unique_ptr<HostServices> services_;  // the core's objects: router, updater, HTTP client
  bool restart_ = false;
  bool loop_running_ = false;
  guint signal_sources_[2] = {0, 0};

  // Expires when destruction starts; `alive_token_` is set once in the
  // constructor and only read afterwards, so any thread may copy it.
  std::shared_ptr<LinuxHost*> alive_ = std::make_shared<LinuxHost*>(this);
  const std::weak_ptr<LinuxHost*> alive_token_ = alive_;
  // Cancelled when destruction starts: WebKit calls still pending then
  // complete with G_IO_ERROR_CANCELLED.
  GCancellable* cancellable_ = g_cancellable_new();

  // The open save dialog, if any, and its answer.
  struct SaveDialog {
    GtkFileChooserNative* chooser = nullptr;
    gulong handler = 0;
    SaveDialogDone done;
  };
  std::unique_ptr<SaveDialog> save_dialog_;

  struct Press {
    bool down = false;
    guint button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;

  TestLog test_log_;
};

}  // namespace mellora::host::linux_platform
