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

  Status build();
  HostExit run();

  // Platform
  void window_minimize() override { gtk_window_iconify(window_); }
  void window_toggle_maximize() override {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }
  bool window_is_maximized() override { return gtk_window_is_maximized(window_); }
  void window_close() override {
    // Under the save dialog's grab a close request would be ignored.
    if (save_dialog_) {
      quit();
    } else {
      gtk_window_close(window_);
    }
  }
  void window_start_dragging() override;
  void request_restart() override;
  void show_save_dialog(const std::string& default_filename, SaveDialogDone done) override;
  void post_to_ui_thread(std::function<void()> task) override;
  void emit_event(std::string_view event, const nlohmann::json& payload) override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_terminate_signal(gpointer self);
  // Test hook (test_hooks.cc).
  static void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  void open_externally(const std::string& uri);
  void set_window_icon();
  // Ends the event loop: closes an open save dialog (answered as cancelled)
  // and destroys the window.
  void quit();
  void close_save_dialog();
  // Test hooks (test_hooks.cc), active only with --test-mode.
  void run_test_script();
  void take_snapshot_then(std::function<void()> next);
  void test_record(const nlohmann::json& record) { test_log_.write(record); }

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
