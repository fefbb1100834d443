// The Linux platform layer: one undecorated GTK 3 window holding a
// WebKitGTK 4.1 web view that shows the embedded front end under
// mellora://localhost and talks to the core through the bridge.
//
// Invariants:
//   1. The web view only ever shows pages of mellora://localhost (its blob:
//      addresses, or about:blank); any other navigation is refused, and link clicks and
//      new-window requests to http(s)/mailto open with the system browser.
//   2. Bridge messages are answered only while the web view's page is of
//      mellora://localhost (checked for every message by the core's access
//      rules), and the bridge script is injected only into those pages.
//   3. Profile data (cookies in SQLite, IndexedDB, local storage) lives in
//      the configured data directory and persists across runs.
//   4. Callbacks that may run after the host object is gone (WebKit's async
//      completions, idle tasks, the save dialog's answer) reach it only
//      through a weak token: once the host is being destroyed they find it
//      expired and do nothing. WebKit calls still pending are cancelled.
//   5. SIGTERM/SIGINT end the event loop even while the save dialog is open:
//      the dialog is closed and answered as cancelled first.

#include "platform/linux/linux_host.h"

#include "core/app_context.h"
#include "core/app_identity.h"
#include "core/embedded_files.h"
#include "core/platform.h"
#include "core/url.h"
#include "platform/linux/bridge_script.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace mellora::host {
namespace linux_platform {

// --- construction -----------------------------------------------------------

Status LinuxHost::build() {
  const auto& config = context_.config;
  std::error_code ec;
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) return Status::Internal("cannot create data directory " + config.data_dir.string() + ": " + ec.message());
  std::filesystem::create_directories(config.cache_dir, ec);

  g_set_prgname(std::string(kIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());

  // Persistent profile: website data and cache under the data directory,
  // cookies in SQLite, accepted always, tracking prevention off (the page
  // and the service are different origins by design).
  data_manager_ =
      webkit_website_data_manager_new("base-data-directory", (config.data_dir / "webkit").c_str(),
                                      "base-cache-directory", (config.cache_dir / "webkit").c_str(), nullptr);
  webkit_website_data_manager_set_itp_enabled(data_manager_, FALSE);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data_manager_);
  webkit_cookie_manager_set_persistent_storage(cookies, (config.data_dir / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);

  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, std::string(kHostScheme).c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kHostScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kHostScheme).c_str());

  content_manager_ = webkit_user_content_manager_new();
  const std::string own_pages = std::string(kHostOrigin) + "/*";
  const gchar* allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "mellora", nullptr)) {
    return Status::Internal("cannot register the bridge message handler");
  }
  g_signal_connect(content_manager_, "script-message-with-reply-received::mellora", G_CALLBACK(on_script_message),
                   this);
  if (config.test_mode) {
    // Test scripts report progress while they run (for example "the dialog
    // is about to open") through window.webkit.messageHandlers.melloraTest.
    webkit_user_content_manager_register_script_message_handler(content_manager_, "melloraTest");
    g_signal_connect(content_manager_, "script-message-received::melloraTest", G_CALLBACK(on_test_message), this);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_manager_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, config.test_mode);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.test_mode);
  // Software rendering: the window is a form and a list, which the CPU draws
  // at once, and without the GPU compositing path the web process keeps no
  // GL context and buffers (about a quarter less memory, measured in
  // bench/host).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);
  set_window_icon();
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  services_ = std::make_unique<HostServices>(context_, *this);

  signal_sources_[0] = g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, on_terminate_signal, this);

  if (config.test_mode) {
    test_record({{"type", "started"}, {"version", std::string(app_version())}, {"pid", static_cast<int>(::getpid())}});
  }
  return Status::Ok();
}

// The product icon, when the client ships one: rendered at the sizes window
// managers and task bars ask for (a single image at the file's 512 pixels
// never reached the window's icon property under X11).
void LinuxHost::set_window_icon() {
  const EmbeddedFile* icon = find_embedded_file(context_.files, "/pwa-icon.svg");
  if (!icon) return;
  auto data = decompress(*icon);
  if (!data) return;
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_set_size(loader, size, size);
    const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.value().data()),
                                                data.value().size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && loaded) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  if (icons) gtk_window_set_icon_list(window_, icons);
  g_list_free_full(icons, g_object_unref);
}

LinuxHost::~LinuxHost() {
  alive_.reset();
  g_cancellable_cancel(cancellable_);
  close_save_dialog();
  for (guint id : signal_sources_) {
    if (id) g_source_remove(id);
  }
  services_.reset();  // joins the router's workers before the window goes
  if (content_manager_) g_object_unref(content_manager_);
  if (web_context_) g_object_unref(web_context_);
  if (data_manager_) g_object_unref(data_manager_);
  g_object_unref(cancellable_);
}

HostExit LinuxHost::run() {
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return restart_ ? HostExit::kRestart : HostExit::kClosed;
}

// --- serving the embedded files ---------------------------------------------

void LinuxHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  const auto url = split_url(webkit_uri_scheme_request_get_uri(request));
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path).rfind("/api/", 0) == 0) {
    // The note service is never at the host's own origin; a client that asks
    // here was built without the service origin. Fail as a network error,
    // which the page treats as "cannot reach the service".
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the note service is not served here");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  ServedFile served;
  if (!url || url->host != "localhost" || !url->port.empty()) {
    served = ServedFile{404, "text/plain; charset=utf-8", "not found", std::nullopt};
  } else {
    served = serve_embedded(self->context_.files, path ? path : "/", self->context_.csp);
  }
  const gsize size = served.body.size();
  auto* body = new std::string(std::move(served.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (served.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", served.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// --- the bridge -------------------------------------------------------------

gboolean LinuxHost::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  const char* page = webkit_web_view_get_uri(self->view_);
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  self->services_->router().dispatch(kMainWindowLabel, page ? page : "", message, [reply, js](CommandOutcome outcome) {
    if (outcome.ok) {
      const std::string json = outcome.value.dump();
      JSCValue* answer = jsc_value_new_from_json(js, json.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
    } else {
      webkit_script_message_reply_return_error_message(reply, outcome.error.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

void LinuxHost::emit_event(std::string_view event, const nlohmann::json& payload) {
  if (!view_) return;  // the window is gone
  const std::string script = "window.__MELLORA_HOST_EVENT__ && window.__MELLORA_HOST_EVENT__(" +
                             nlohmann::json(std::string(event)).dump() + ", " + payload.dump() + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void LinuxHost::post_to_ui_thread(std::function<void()> task) {
  // Tasks capture the router and the page's replies: they run only while the
  // host lives, and are dropped when they come later (final event drain).
  struct Posted {
    std::weak_ptr<LinuxHost*> alive;
    std::function<void()> task;
  };
  auto* heap = new Posted{alive_token_, std::move(task)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* posted = static_cast<Posted*>(p);
        if (!posted->alive.expired()) posted->task();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<Posted*>(p); });
}

// --- navigation -------------------------------------------------------------

gboolean LinuxHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // blob: addresses made by the page carry the page's origin after "blob:".
  const auto origin = origin_of(uri.rfind("blob:", 0) == 0 ? std::string_view(uri).substr(5) : std::string_view(uri));
  const bool own = origin && *origin == kHostOrigin;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  const auto scheme = uri.substr(0, uri.find(':'));
  const bool user_link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!own && user_link && (scheme == "http" || scheme == "https" || scheme == "mailto")) {
    self->open_externally(uri);
  } else if (self->context_.config.test_mode) {
    self->test_record({{"type", "navigation-refused"}, {"uri", uri}});
  }
  return TRUE;
}

void LinuxHost::open_externally(const std::string& uri) {
  if (context_.config.test_mode) {
    test_record({{"type", "external-open"}, {"uri", uri}});
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "mellora: cannot open %s: %s\n", uri.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

// --- window -----------------------------------------------------------------

gboolean LinuxHost::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_ =
        Press{true, event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean LinuxHost::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<LinuxHost*>(data)->press_.down = false;
  return FALSE;
}

void LinuxHost::window_start_dragging() {
  // The page asks after its own mousedown; the press is the one the web view
  // received last, and it must still be held.
  if (!press_.down) return;
  press_.down = false;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), press_.x_root, press_.y_root, press_.time);
}

gboolean LinuxHost::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  if (self->context_.config.test_mode &&
      (event->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED))) {
    self->test_record({{"type", "window-state"},
                       {"iconified", (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0},
                       {"maximized", (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0}});
  }
  return FALSE;
}

void LinuxHost::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->loop_running_) gtk_main_quit();
}

gboolean LinuxHost::on_terminate_signal(gpointer data) {
  static_cast<LinuxHost*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

void LinuxHost::quit() {
  // A modal dialog holds a grab under which the window ignores a close
  // request, so the dialog goes first; the window is then destroyed rather
  // than asked to close.
  close_save_dialog();
  if (window_) {
    gtk_widget_destroy(GTK_WIDGET(window_));
  } else if (loop_running_) {
    gtk_main_quit();
  }
}

void LinuxHost::request_restart() {
  restart_ = true;
  quit();
}

// --- save dialog ------------------------------------------------------------

void LinuxHost::show_save_dialog(const std::string& default_filename, SaveDialogDone done) {
  if (context_.config.test_mode && !context_.config.test_save_dir.empty()) {
    std::optional<std::filesystem::path> answer;
    if (default_filename.rfind("cancel", 0) != 0) answer = context_.config.test_save_dir / default_filename;
    post_to_ui_thread([done, answer] { done(answer); });
    return;
  }
  if (save_dialog_) {
    // The page starts one export at a time; a second dialog over the first
    // is answered as cancelled.
    post_to_ui_thread([done] { done(std::nullopt); });
    return;
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), default_filename.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  save_dialog_ = std::make_unique<SaveDialog>();
  save_dialog_->chooser = chooser;
  save_dialog_->done = std::move(done);
  save_dialog_->handler =
      g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer p) {
                         auto* self = static_cast<LinuxHost*>(p);
                         std::optional<std::filesystem::path> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                             path = file;
                             g_free(file);
                           }
                         }
                         // Take the dialog first: the answer may open the next one.
                         std::unique_ptr<SaveDialog> open = std::move(self->save_dialog_);
                         g_signal_handler_disconnect(open->chooser, open->handler);
                         g_object_unref(open->chooser);
                         open->done(path);
                       }),
                       this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void LinuxHost::close_save_dialog() {
  if (!save_dialog_) return;
  std::unique_ptr<SaveDialog> open = std::move(save_dialog_);
  g_signal_handler_disconnect(open->chooser, open->handler);
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(open->chooser));
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser));
  g_object_unref(open->chooser);
  if (context_.config.test_mode) test_record({{"type", "save-dialog-closed"}});
  // Nothing was chosen, so nothing is written: the page hears "cancelled".
  if (alive_) open->done(std::nullopt);
}

}  // namespace linux_platform

std::vector<std::string> platform_ipc_endpoints() {
  // The bridge uses WebKit's script message handler, not a network endpoint.
  return {};
}

Result<HostExit> run_platform_host(AppContext& context, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return Status::Internal("cannot open the display");
  auto host = std::make_unique<linux_platform::LinuxHost>(context);
  if (auto built = host->build(); !built.ok()) return built;
  const HostExit exit = host->run();
  host.reset();
  // Let WebKit finish tearing down before the process ends or re-executes.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return exit;
}

}  // namespace mellora::host
