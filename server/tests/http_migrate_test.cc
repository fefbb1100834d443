// `mellora-server migrate`: a SQLite data directory copied into PostgreSQL
// and served from there unchanged. Runs in the PostgreSQL run of the suite.
#include "service_fixture.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace mellora::testing {
namespace {

using nlohmann::json;

// The exit code stays -1 when the command could not be started or was ended by a signal, so it can
// never pass for one of the codes the test expects (0, 2 or 3).
struct CommandRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Runs the command through the shell. Single quotes keep the & and ? of a database URL from being
// read by the shell, so no argument may itself contain a single quote.
CommandRun run_migrate(const std::vector<std::string>& args) {
  std::string cmd = std::string("'") + MELLORA_SERVER_BIN + "' migrate";
  for (const auto& a : args) cmd += " '" + a + "'";
  // popen with "r" captures standard output only. Joining stderr to it lets the password checks
  // cover error messages too.
  cmd += " 2>&1";
  CommandRun run;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return run;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), n);
  // pclose gives a wait status, not the exit code: on Linux an exit with 3 arrives as 768, which
  // WEXITSTATUS turns back into 3.
  const int status = pclose(p);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class MigrateHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgres_run()) GTEST_SKIP() << "copies into PostgreSQL";
  }
};

// Everything a user sees comes back the same from PostgreSQL: notes with
// their revisions (deflated bodies), todos, attachment bytes, and the
// session the browser holds.
TEST_F(MigrateHttpTest, CopiedDataServesTheSameAndSessionsStayValid) {
  Service before(std::make_shared<TestDatabase>(false));
  before.start();
  Client alice = signed_in_client(before, "alice@example.com");
  Client bob = signed_in_client(before, "bob@example.com");

  std::string bytes = "%PDF-1.4\n\x00\x01\xff\xfe binary \xe2\x82\xac";
  bytes += std::string(70000, '\x7f');
  auto up = alice.request_raw("PUT", "/api/attachments/staging/00000000-0000-4000-8000-000000000001", bytes,
                              "application/pdf", {{"X-File-Name", "a.pdf"}});
  ASSERT_EQ(up.status, 201) << up.body;
  const std::string file_url = up.json()["url"];

  std::vector<std::string> ids;
  // The bodies differ in kind: multi-byte text with a dated task and a link to the attachment, a
  // long run with a CR LF that must survive the copy, and an empty string.
  const std::vector<std::pair<std::string, std::string>> notes = {
      {"晨间记录", "- [ ] 写周报 @due(2026-01-07)\n正文 😀 [a.pdf](" + file_url + ")"},
      {"Second", std::string(20000, 'x') + "\r\nend"},
      {"空", ""},
  };
  for (const auto& [title, body] : notes) {
    auto r = alice.post("/api/notes", {{"title", title}, {"body_md", body}, {"note_date", "2026-01-05"}});
    ASSERT_EQ(r.status, 201) << r.body;
    ids.push_back(r.json()["id"]);
  }
  ASSERT_EQ(alice.patch("/api/notes/" + ids[0], {{"expected_rev", 1}, {"body_md", "二稿 - [x] 写周报"}}).status, 200);
  // The trashed note gives the trash list an entry to compare and leaves two live notes on
  // 2026-01-05.
  ASSERT_EQ(alice.request("DELETE", "/api/notes/" + ids[2], json{{"expected_rev", 1}}).status, 200);
  ASSERT_EQ(bob.post("/api/notes", {{"title", "bob"}, {"body_md", "b"}, {"note_date", "2026-02-01"}}).status, 201);

  const std::vector<std::string> reads = {
      "/api/auth/me",
      "/api/notes?note_date=2026-01-05",
      "/api/notes/" + ids[0],
      "/api/notes/" + ids[1],
      "/api/notes/" + ids[0] + "/revisions?limit=100",
      "/api/notes/" + ids[1] + "/revisions?limit=100",
      "/api/todos?done=false&limit=200&offset=0",
      "/api/notes/trash",
      "/api/notes/all?limit=50&offset=0",
      "/api/notes/search?q=%E5%91%A8&limit=20&offset=0",
      file_url,
  };
  std::vector<HttpResult> expected;
  // Recorded while the source still runs; the loop after the copy holds the new service to these
  // same statuses and bodies.
  for (const auto& r : reads) expected.push_back(alice.get(r));
  const std::string data_dir = before.data_dir();
  // Stopping first means the source service no longer writes to the directory while it is copied.
  ASSERT_EQ(before.stop(), 0);

  // The target, named with a password that must never be printed.
  auto target = std::make_shared<TestDatabase>();
  // Appending with & relies on the target URL already having a query part.
  const std::string url = target->url() + "&password=never-shown-7f3a";
  CommandRun copied = run_migrate({"--from", data_dir, "--to", url});
  ASSERT_EQ(copied.exit_code, 0) << copied.output;
  EXPECT_NE(copied.output.find("notes: "), std::string::npos) << copied.output;
  EXPECT_NE(copied.output.find("attachments"), std::string::npos) << copied.output;
  EXPECT_EQ(copied.output.find("never-shown-7f3a"), std::string::npos) << copied.output;

  // A second copy into the now filled database is refused, changing nothing.
  CommandRun again = run_migrate({"--from", data_dir, "--to", url});
  EXPECT_EQ(again.exit_code, 3) << again.output;
  EXPECT_NE(again.output.find("already holds accounts or notes"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("never-shown-7f3a"), std::string::npos) << again.output;
  // Without --to the command ends with 2, distinct from the 3 for a target already in use.
  EXPECT_EQ(run_migrate({"--from", data_dir}).exit_code, 2);

  Service after(target);
  after.start();
  // Only the port changes. Alice does not log in again, so her reads depend on the copied session.
  alice.use_port(after.port());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto got = alice.get(reads[i]);
    EXPECT_EQ(got.status, expected[i].status) << reads[i] << "\n" << got.body;
    // Compares raw text rather than parsed JSON, so even key order and timestamps must match.
    EXPECT_EQ(got.body, expected[i].body) << reads[i];
  }
  // New writes go on from the copied counters and keys.
  auto fresh = alice.post("/api/notes", {{"title", "after"}, {"body_md", "新"}, {"note_date", "2026-01-05"}});
  EXPECT_EQ(fresh.status, 201) << fresh.body;
  // Three are the two live notes copied for that day plus the new one; the trashed note is not
  // listed.
  EXPECT_EQ(alice.get("/api/notes?note_date=2026-01-05").json().size(), 3u);
}

}  // namespace
}  // namespace mellora::testing
