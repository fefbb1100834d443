/*
 * Pins down which bridge commands are admitted, and from which window and page. The first test
 * fixes the allow list and admits each entry from the main window's own page. The other two vary
 * one side at a time: a bad command with a good page, then a good command with varying windows and
 * pages. Refusals are compared by their full message, so a change of wording fails here as well.
 */
#include "core/access.h"

#include <gtest/gtest.h>
#include <vector>

namespace mellora::host {
namespace {

TEST(AccessRules, AllowListIsExactlyTheBridgeCommands) {
  const std::vector<std::string_view> expected = {"app_restart",
                                                  "app_version",
                                                  "export_note_file",
                                                  "updater_check",
                                                  "updater_download_and_install",
                                                  "window_close",
                                                  "window_is_maximized",
                                                  "window_minimize",
                                                  "window_start_dragging",
                                                  "window_toggle_maximize"};
  const auto allowed = allowed_commands();
  // The comparison covers order and count, so a command added to the allow list must also be added
  // above, at the same position.
  EXPECT_EQ(std::vector<std::string_view>(allowed.begin(), allowed.end()), expected);
  for (auto command : expected) {
    EXPECT_TRUE(admit_command(command, "main", "mellora://localhost/index.html").ok()) << command;
  }
}

// Names must match exactly: a trailing space, other letter case or a mere prefix of an allowed
// name such as "updater_install" is refused, and the message repeats the name unchanged.
TEST(AccessRules, RefusesOtherCommands) {
  struct Case {
    const char* command;
    const char* message;
  } cases[] = {
      {"fs_read_file", "command not allowed: fs_read_file"},
      {"shell_open", "command not allowed: shell_open"},
      {"", "command not allowed: "},
      {"window_minimize ", "command not allowed: window_minimize "},
      {"WINDOW_MINIMIZE", "command not allowed: WINDOW_MINIMIZE"},
      {"updater_install", "command not allowed: updater_install"},
  };
  for (const auto& c : cases) {
    auto status = admit_command(c.command, "main", "mellora://localhost/index.html");
    // ASSERT ends the test here because the next line reads the message of a failed status.
    ASSERT_FALSE(status.ok()) << c.command;
    EXPECT_EQ(status.message(), c.message);
  }
}

// Scheme and host match in any letter case, but an added port makes another origin. Refusals name
// the origin without its path; "about:blank" has no "://" and is reported whole.
TEST(AccessRules, AnswersOnlyTheMainWindowsOwnPages) {
  struct Case {
    const char* window;
    const char* page;
    const char* message;  // nullptr: admitted
  } cases[] = {
      {"main", "mellora://localhost/", nullptr},
      {"main", "mellora://localhost/index.html#share/abc", nullptr},
      {"main", "MELLORA://LOCALHOST/index.html", nullptr},
      {"main", "mellora://localhost:8080/index.html", "command refused for origin: mellora://localhost:8080"},
      {"main", "mellora://evil/index.html", "command refused for origin: mellora://evil"},
      {"main", "http://127.0.0.1:8080/", "command refused for origin: http://127.0.0.1:8080"},
      {"main", "https://localhost/", "command refused for origin: https://localhost"},
      {"main", "about:blank", "command refused for origin: about:blank"},
      {"main", "", "command refused for origin: "},
      {"settings", "mellora://localhost/index.html", "command refused for window: settings"},
  };
  for (const auto& c : cases) {
    // app_version is on the allow list, so a refusal here comes from the window or the page.
    auto status = admit_command("app_version", c.window, c.page);
    if (!c.message) {
      EXPECT_TRUE(status.ok()) << c.page;
    } else {
      ASSERT_FALSE(status.ok()) << c.page;
      EXPECT_EQ(status.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace mellora::host
