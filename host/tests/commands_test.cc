/*
 * Drives the command router with JSON messages against a fake platform and checks both the replies
 * and the platform calls they cause. Call dispatches a message, then pumps the fake's task queue
 * on the test thread until the reply arrives. The fake logs its calls in order, so a test can also
 * prove that a refused command did nothing. The fixture is built anew for each test, so the log
 * and the queue start empty.
 */
#include "core/commands.h"

#include "core/base64.h"
#include "test_support.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

namespace mellora::host {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Records window calls; the save dialog answers from `dialog_answer`; posted
// tasks queue until pump() runs them (the "UI thread" is the test thread).
class FakePlatform final : public Platform {
 public:
  std::vector<std::string> calls;
  std::optional<std::filesystem::path> dialog_answer;
  bool maximized = false;

  void window_minimize() override { calls.push_back("minimize"); }
  void window_toggle_maximize() override {
    calls.push_back("toggle_maximize");
    maximized = !maximized;
  }
  // Queries are left out of the log, so the expected lists hold actions only.
  bool window_is_maximized() override { return maximized; }
  void window_close() override { calls.push_back("close"); }
  void window_start_dragging() override { calls.push_back("start_dragging"); }
  void request_restart() override { calls.push_back("restart"); }
  void show_save_dialog(const std::string& name, SaveDialogDone done) override {
    calls.push_back("dialog " + name);
    // The answer is copied now but delivered through the queue, so the reply arrives only when the
    // test pumps, after show_save_dialog has returned.
    post_to_ui_thread([done, answer = dialog_answer] { done(answer); });
  }
  void post_to_ui_thread(std::function<void()> task) override {
    // The lock and the wake-up let a task be posted from another thread while pump() waits.
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  void emit_event(std::string_view event, const nlohmann::json& payload) override {
    calls.push_back("emit " + std::string(event) + " " + payload.dump());
  }

  // Runs posted tasks until `done()` or a timeout.
  bool pump(const std::function<bool()>& done) {
    // One deadline covers all waits of this call, so a stream of tasks does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs after the lock is released, because it may post another task and the mutex
      // is not recursive.
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

constexpr char kPage[] = "mellora://localhost/index.html";

class CommandsTest : public ::testing::Test {
 protected:
  // Dispatches and waits for the reply.
  CommandOutcome Call(const nlohmann::json& message, std::string_view page = kPage) {
    std::optional<CommandOutcome> outcome;
    // Counts replies so that a command answering twice before the pump returns is noticed.
    int replies = 0;
    router_.dispatch("main", page, message.dump(), [&](CommandOutcome o) {
      ++replies;
      outcome = std::move(o);
    });
    EXPECT_TRUE(platform_.pump([&] { return outcome.has_value(); })) << "no reply";
    EXPECT_EQ(replies, 1);
    // After a timeout the test goes on with a failure outcome and does not read an empty optional.
    return outcome.value_or(CommandOutcome::Failure("no reply"));
  }

  CommandOutcome export_note(const std::string& name, const std::string& base64) {
    return Call({{"command", "export_note_file"}, {"args", {{"defaultFilename", name}, {"contentsBase64", base64}}}});
  }

  // Declared before the router, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  FakePlatform platform_;
  // The null second argument leaves the router without an updater, which
  // UpdaterCommandsWithoutUpdater relies on.
  CommandRouter router_{platform_, nullptr};
  TempDir dir_;
};

TEST_F(CommandsTest, RefusesCommandsOutsideTheAllowList) {
  auto outcome = Call({{"command", "fs_write_file"}, {"args", {{"path", "/etc/passwd"}}}});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "command not allowed: fs_write_file");
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(CommandsTest, RefusesPagesOfOtherOrigins) {
  auto outcome = Call({{"command", "window_close"}}, "https://evil.example/");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "command refused for origin: https://evil.example");
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(CommandsTest, RefusesMalformedMessages) {
  // Empty text, JSON that is not an object, a command that is not a string, and no command at all.
  for (const char* text : {"", "null", "[]", "{\"command\":5}", "{\"args\":{}}"}) {
    std::optional<CommandOutcome> outcome;
    // Nothing is pumped here, so the reply must arrive before dispatch returns.
    router_.dispatch("main", kPage, text, [&](CommandOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(outcome.has_value()) << text;
    EXPECT_EQ(outcome->error, "malformed bridge message") << text;
  }
}

TEST_F(CommandsTest, WindowCommandsAndVersion) {
  // The fake starts unmaximized and flips on each toggle, so asking before and after shows that
  // the reply carries the platform's state.
  EXPECT_EQ(Call({{"command", "window_is_maximized"}}).value, false);
  EXPECT_TRUE(Call({{"command", "window_toggle_maximize"}}).ok);
  EXPECT_EQ(Call({{"command", "window_is_maximized"}}).value, true);
  EXPECT_TRUE(Call({{"command", "window_minimize"}}).ok);
  EXPECT_TRUE(Call({{"command", "window_start_dragging"}}).ok);
  EXPECT_TRUE(Call({{"command", "window_close"}}).ok);
  EXPECT_EQ(Call({{"command", "app_version"}}).value, MELLORA_HOST_VERSION);
  EXPECT_EQ(Call({{"command", "app_restart"}}).value, nullptr);
  // window_is_maximized and app_version leave no entry; the other five appear in the order they
  // were sent.
  EXPECT_EQ(platform_.calls,
            (std::vector<std::string>{"toggle_maximize", "minimize", "start_dragging", "close", "restart"}));
}

TEST_F(CommandsTest, ExportValidatesBeforeOpeningTheDialog) {
  // A name made only of spaces counts as empty.
  auto outcome = export_note("   ", encode_base64("hello"));
  EXPECT_EQ(outcome.error, "export filename is empty");
  outcome = export_note("a.md", "");
  EXPECT_EQ(outcome.error, "export payload is empty");
  outcome = export_note("a.md", "%%%%");
  // 37 is the character code of "%", and offset 0 its position in the payload.
  EXPECT_EQ(outcome.error, "export payload is not valid base64: Invalid symbol 37, offset 0.");
  outcome = Call({{"command", "export_note_file"}, {"args", {{"defaultFilename", "a.md"}}}});
  EXPECT_EQ(outcome.error, "invalid args: contentsBase64 must be a string");
  // Each of the four refusals came before any platform call, so no dialog was opened.
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(CommandsTest, ExportCancelledAnswersNull) {
  // An empty answer stands for a cancelled dialog, which is a success with a null value, not an
  // error.
  platform_.dialog_answer.reset();
  auto outcome = export_note(" 笔记.md", encode_base64("hello"));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, nullptr);
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"dialog  笔记.md"}));  // proposed as given
}

TEST_F(CommandsTest, ExportWritesTheChosenFile) {
  const auto path = dir_ / "note.md";
  // The file starts out far longer than the export, so the read below would show leftover bytes if
  // the old content were not cut off.
  write_file(path, std::string(10000, 'o'));
  platform_.dialog_answer = path;
  auto outcome = export_note("note.md", encode_base64("# 标题\n正文"));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.value, path.string());
  EXPECT_EQ(read_file(path), "# 标题\n正文");

  // The parent directory does not exist, so the write fails and the system's reason must appear in
  // the reply.
  platform_.dialog_answer = dir_ / "missing" / "note.md";
  outcome = export_note("note.md", encode_base64("x"));
  EXPECT_EQ(outcome.error, "could not write export file: No such file or directory");
}

TEST_F(CommandsTest, UpdaterCommandsWithoutUpdater) {
  EXPECT_EQ(Call({{"command", "updater_check"}}).error, "updater is not available");
  EXPECT_EQ(Call({{"command", "updater_download_and_install"}}).error, "updater is not available");
}

}  // namespace
}  // namespace mellora::host
