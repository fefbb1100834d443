/*
 * Turns one JSON message from a page into one platform or updater action and one reply. dispatch
 * parses the message, asks for admission, then either acts at once or passes the reply on to a
 * handler. Slow handlers use run_in_background, which runs the work on a thread and posts the
 * outcome back to the UI thread. The updater's busy flag and remembered offer are touched only in
 * code that runs on the UI thread, so they have no lock, while the worker list has one.
 */
#include "core/commands.h"

#include "core/access.h"
#include "core/app_identity.h"
#include "core/command_table.h"
#include "core/export_file.h"

#include <cassert>

namespace mellora::host {
namespace {

// Progress events are coalesced to at most one per this many bytes.
constexpr std::size_t kProgressStep = 256 * 1024;

}  // namespace

CommandRouter::CommandRouter(Platform& platform, Updater* updater, std::atomic<bool>* cancel)
    : platform_(platform), updater_(updater), cancel_(cancel) {}

CommandRouter::~CommandRouter() {
  // The flag is set before joining, so a transfer in progress can stop early; otherwise the joins
  // below would wait for the whole download.
  if (cancel_) *cancel_ = true;
  std::lock_guard lock(workers_mutex_);
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void CommandRouter::dispatch(std::string_view window_label, std::string_view page_url, std::string_view message,
                             ReplyFn reply) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches. That test must check contains() before indexing, because indexing a const object with
  // an absent key is undefined.
  const auto doc = nlohmann::json::parse(message, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("command") || !doc["command"].is_string()) {
    reply(CommandOutcome::Failure("malformed bridge message"));
    return;
  }
  const std::string command = doc["command"].get<std::string>();
  if (auto admitted = admit_command(command, window_label, page_url); !admitted.ok()) {
    reply(CommandOutcome::Failure(admitted.message()));
    return;
  }
  // Missing or non-object args become an empty object, so a handler reports the absent field by
  // name instead of failing on the wrong type.
  const nlohmann::json args = doc.contains("args") && doc["args"].is_object() ? doc["args"] : nlohmann::json::object();
  // Admitted names are the table's, so the lookup finds every one of them.
  const auto found = find_command(command);
  assert(found.has_value());

  // Cases that break share the null reply after the switch. Cases that return have already
  // answered or handed the reply on, and a break there would answer twice.
  switch (*found) {
    case Command::kWindowMinimize:
      platform_.window_minimize();
      break;
    case Command::kWindowToggleMaximize:
      platform_.window_toggle_maximize();
      break;
    case Command::kWindowIsMaximized:
      reply(CommandOutcome::Value(platform_.window_is_maximized()));
      return;
    case Command::kWindowClose:
      platform_.window_close();
      break;
    case Command::kWindowStartDragging:
      platform_.window_start_dragging();
      break;
    case Command::kAppVersion:
      reply(CommandOutcome::Value(std::string(app_version())));
      return;
    case Command::kAppRestart:
      // The answer goes out before the restart is requested, so it does not depend on what the
      // restart does to the page.
      reply(CommandOutcome::Value(nullptr));
      platform_.request_restart();
      return;
    case Command::kExportNoteFile:
      export_note_file(args, std::move(reply));
      return;
    case Command::kUpdaterCheck:
      updater_check(std::move(reply));
      return;
    case Command::kUpdaterDownloadAndInstall:
      updater_download_and_install(std::move(reply));
      return;
  }
  reply(CommandOutcome::Value(nullptr));
}

void CommandRouter::export_note_file(const nlohmann::json& args, ReplyFn reply) {
  const auto filename = args.find("defaultFilename");
  const auto contents = args.find("contentsBase64");
  if (filename == args.end() || !filename->is_string()) {
    reply(CommandOutcome::Failure("invalid args: defaultFilename must be a string"));
    return;
  }
  if (contents == args.end() || !contents->is_string()) {
    reply(CommandOutcome::Failure("invalid args: contentsBase64 must be a string"));
    return;
  }
  auto request =
      validate_export_request(filename->get_ref<const std::string&>(), contents->get_ref<const std::string&>());
  if (!request) {
    reply(CommandOutcome::Failure(request.status().message()));
    return;
  }
  // The dialog callback and the worker both outlive this call, and std::function copies its
  // captures. The shared pointer makes those copies refer to one buffer instead of duplicating the
  // file's bytes.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(request.value().contents));
  platform_.show_save_dialog(request.value().default_filename,
                             [this, bytes, reply](std::optional<std::filesystem::path> path) {
                               // A cancelled dialog counts as success with a null value, which the
                               // page can tell apart from the path string of a finished export.
                               if (!path) {
                                 reply(CommandOutcome::Value(nullptr));
                                 return;
                               }
                               run_in_background(
                                   [bytes, path = *path]() {
                                     auto written = write_export_file(path, *bytes);
                                     if (!written.ok()) return CommandOutcome::Failure(written.message());
                                     return CommandOutcome::Value(path.string());
                                   },
                                   reply, "export write task failed: ");
                             });
}

// Testing and setting the flag need no lock because callers are on the UI thread. A caller that
// gets true must see that its completion callback clears the flag, or every later updater call is
// refused.
bool CommandRouter::claim_updater(const ReplyFn& reply) {
  if (!updater_) {
    reply(CommandOutcome::Failure("updater is not available"));
    return false;
  }
  if (updater_busy_) {
    reply(CommandOutcome::Failure("an update operation is already running"));
    return false;
  }
  updater_busy_ = true;
  return true;
}

void CommandRouter::updater_check(ReplyFn reply) {
  if (!claim_updater(reply)) return;
  // Carries the offer from worker to UI thread: the work fills it before its outcome is posted,
  // and the completion reads it afterwards.
  auto result = std::make_shared<std::optional<UpdateOffer>>();
  run_in_background(
      [this, result]() {
        auto checked = updater_->check();
        if (!checked) return CommandOutcome::Failure(checked.status().message());
        *result = checked.value();
        if (!*result) return CommandOutcome::Value(nullptr);
        const auto& offer = **result;
        return CommandOutcome::Value(
            {{"version", offer.version}, {"notes", offer.notes}, {"pub_date", offer.pub_date}});
      },
      [this, result, reply](CommandOutcome outcome) {
        assert(updater_busy_);  // invariant 3: this operation held the updater
        // Released before replying, so a reply that starts another updater command finds the
        // updater free.
        updater_busy_ = false;
        // A successful check replaces the remembered offer, even with nothing when no update
        // exists. A failed check leaves the earlier offer in place.
        if (outcome.ok) last_offer_ = *result;
        reply(std::move(outcome));
      },
      "update check failed: ");
}

void CommandRouter::updater_download_and_install(ReplyFn reply) {
  if (!claim_updater(reply)) return;
  // Copied here on the UI thread, because the worker must not read last_offer_ while the UI thread
  // may change it.
  auto known_offer = last_offer_;
  run_in_background(
      [this, known_offer]() {
        std::optional<UpdateOffer> offer = known_offer;
        // Without an offer from an earlier check, the worker does its own check first, so the page
        // may ask for an install directly.
        if (!offer) {
          auto checked = updater_->check();
          if (!checked) return CommandOutcome::Failure(checked.status().message());
          offer = checked.value();
          if (!offer) return CommandOutcome::Failure("no update is available");
        }
        auto emit = [this](nlohmann::json payload) {
          platform_.post_to_ui_thread(
              [this, payload = std::move(payload)] { platform_.emit_event(kUpdaterDownloadEvent, payload); });
        };
        // Bytes received but not yet reported. The callbacks below hold it by reference, so they
        // are valid only until this work function returns.
        std::size_t pending = 0;
        DownloadEvents events;
        events.started = [&](std::optional<std::uint64_t> length) {
          emit({{"event", "Started"},
                {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
        };
        events.progress = [&](std::size_t chunk) {
          pending += chunk;
          // Reports carry the sum since the last one. With chunks of 100000 bytes, the third
          // brings pending to 300000, past the step of 262144, so one event reports 300000 and
          // counting restarts at zero.
          if (pending < kProgressStep) return;
          emit({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
          pending = 0;
        };
        events.finished = [&] {
          // Sends the remainder below one step first, so the reported chunk lengths add up to all
          // bytes received before Finished is emitted.
          if (pending > 0) emit({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
          pending = 0;
          emit({{"event", "Finished"}});
        };
        auto installed = updater_->download_and_install(*offer, events);
        if (!installed.ok()) return CommandOutcome::Failure(installed.message());
        return CommandOutcome::Value(nullptr);
      },
      [this, reply](CommandOutcome outcome) {
        assert(updater_busy_);  // invariant 3: this operation held the updater
        updater_busy_ = false;
        // An installed offer is used up, so the next install checks afresh. After a failure it
        // stays, and a retry can use it without another check.
        if (outcome.ok) last_offer_.reset();
        reply(std::move(outcome));
      },
      "update task failed: ");
}

void CommandRouter::run_in_background(std::function<CommandOutcome()> work, ReplyFn reply,
                                      std::string_view failure_prefix) {
  auto task = [this, work = std::move(work), reply, prefix = std::string(failure_prefix)]() {
    CommandOutcome outcome;
    // An exception leaving a thread's function would end the process, so it becomes an ordinary
    // failure with the operation's prefix.
    try {
      outcome = work();
    } catch (const std::exception& e) {
      outcome = CommandOutcome::Failure(prefix + e.what());
    }
    platform_.post_to_ui_thread([reply, outcome = std::move(outcome)]() mutable { reply(std::move(outcome)); });
  };
  // If the thread cannot be started, the caller's reply still runs, which for updater operations
  // also clears the busy flag. The task therefore holds a copy of reply, and the lock ends with
  // the try block, before the reply is called.
  try {
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back(std::move(task));
  } catch (const std::exception& e) {
    reply(CommandOutcome::Failure(std::string(failure_prefix) + e.what()));
  }
}

}  // namespace mellora::host
