// The bridge's command handler: admits a page's call by the access rules and
// runs it against the platform and the updater.
//
// Threading: dispatch() and every reply run on the UI thread. Blocking work
// (export writes, update checks and downloads) runs on worker threads owned
// by the router; the destructor cancels transfers and joins them.
//
// Invariants:
//   1. Every dispatched call is answered exactly once.
//   2. A refused call has no effect: nothing is validated, opened or written.
//   3. At most one updater operation runs at a time.
#pragma once

#include "core/platform.h"
#include "core/updater.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mellora::host {

inline constexpr std::string_view kUpdaterDownloadEvent = "updater://download";

struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;  // the answer when ok
  std::string error;     // the failure text otherwise

  static CommandOutcome Value(nlohmann::json v) { return {true, std::move(v), {}}; }
  static CommandOutcome Failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

using ReplyFn = std::function<void(CommandOutcome)>;

class CommandRouter {
 public:
  // `updater` may be null (updates unavailable). `cancel`, if given, is set
  // when the router is destroyed, to abort the updater's transfers. All must
  // outlive the router.
  CommandRouter(Platform& platform, Updater* updater, std::atomic<bool>* cancel = nullptr);
  ~CommandRouter();

  CommandRouter(const CommandRouter&) = delete;
  CommandRouter& operator=(const CommandRouter&) = delete;

  // `message` is the JSON text posted by the bridge:
  // {"command": "<name>", "args": {...}}.
  void dispatch(std::string_view window_label, std::string_view page_url, std::string_view message, ReplyFn reply);

 private:
  void export_note_file(const nlohmann::json& args, ReplyFn reply);
  // Answers the failure itself and returns false when there is no updater or
  // one of its operations is running; otherwise marks it busy.
  bool claim_updater(const ReplyFn& reply);
  void updater_check(ReplyFn reply);
  void updater_download_and_install(ReplyFn reply);
  // Runs `work` on a worker thread; its result is replied on the UI thread.
  void run_in_background(std::function<CommandOutcome()> work, ReplyFn reply, std::string_view failure_prefix);

  Platform& platform_;
  Updater* updater_;
  std::atomic<bool>* cancel_;
  bool updater_busy_ = false;              // UI thread
  std::optional<UpdateOffer> last_offer_;  // UI thread
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace mellora::host
