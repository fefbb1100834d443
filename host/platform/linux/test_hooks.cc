// The test hooks of the Linux host, active only with --test-mode: the page's
// progress messages, a test script run after each page load, snapshots of
// the page, all recorded in the test log.

#include "platform/linux/linux_host.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace mellora::host::linux_platform {
namespace {

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

// A message is the JSON text of a record.
void LinuxHost::on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  auto message = text ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json(nullptr);
  g_free(text);
  static_cast<LinuxHost*>(data)->test_record({{"type", "page"}, {"message", message}});
}

void LinuxHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LinuxHost*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !self->context_.config.test_mode) return;
  self->test_record({{"type", "load-finished"}, {"uri", webkit_web_view_get_uri(self->view_)}});
  if (!self->context_.config.test_script.empty()) self->run_test_script();
}

// A test script's completion and a snapshot's arrive asynchronously and may
// come after the window closed and the host was destroyed (the page itself
// may close the window while its script still runs). They hold the weak
// token, never the host itself.
void LinuxHost::run_test_script() {
  const std::string body = read_text_file(context_.config.test_script);
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<LinuxHost*>> token(static_cast<std::weak_ptr<LinuxHost*>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        nlohmann::json record = {{"type", "script"}};
        if (!value) {
          record["error"] = error ? error->message : "unknown error";
          g_clear_error(&error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          record["result"] = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json(nullptr);
          g_free(json);
          g_object_unref(value);
        }
        auto alive = token->lock();
        if (!alive) return;
        LinuxHost* self = *alive;
        const auto& res = record.contains("result") ? record["result"] : nlohmann::json(nullptr);
        const bool snapshot = res.is_object() && res.value("snapshot", false);
        const bool quit = res.is_object() && res.value("quit", false);
        auto finish = [self, record, quit] {
          self->test_record(record);
          if (quit) self->quit();
        };
        if (snapshot) {
          self->take_snapshot_then(finish);
        } else {
          finish();
        }
      },
      new std::weak_ptr<LinuxHost*>(alive_token_));
}

void LinuxHost::take_snapshot_then(std::function<void()> next) {
  if (context_.config.test_snapshot.empty() || !view_) {
    next();
    return;
  }
  using Pending = std::pair<std::weak_ptr<LinuxHost*>, std::function<void()>>;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        auto alive = pending->first.lock();
        if (!alive) {
          if (surface) cairo_surface_destroy(surface);
          g_clear_error(&error);
          return;
        }
        LinuxHost* self = *alive;
        const auto& path = self->context_.config.test_snapshot;
        if (surface) {
          std::filesystem::create_directories(path.parent_path());
          cairo_surface_write_to_png(surface, path.c_str());
          cairo_surface_destroy(surface);
          self->test_record({{"type", "snapshot"}, {"path", path.string()}});
        } else {
          self->test_record({{"type", "snapshot"}, {"error", error ? error->message : "unknown error"}});
          g_clear_error(&error);
        }
        pending->second();
      },
      new Pending(alive_token_, std::move(next)));
}

}  // namespace mellora::host::linux_platform
