// Black-box tests of public links and account-to-account grants against the
// binary: who may read what, and what a revoke or an edit changes.
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <regex>

namespace mellora::testing {
namespace {

using nlohmann::json;

// Drives a running server over HTTP to check who can read a shared note. Each test starts with its
// own service and two signed-in accounts, alice as the sender and bob as the recipient. The
// helpers store an image, create a note, and then open it in one of two ways: a public link, whose
// token travels in a bearer header, or a grant to an account, whose id is part of the address. The
// tests then edit, revoke or delete and ask again as each party. A refusal is mostly a plain 404,
// so the answer does not tell a stranger whether the thing exists.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

class SharesHttpTest : public ::testing::Test {
 protected:
  // The service has to be up before anyone can sign in, so the clients are optionals filled here
  // and not in the constructor. GoogleTest builds a new fixture object for each test, so notes,
  // grants and counts of wrong tokens do not pass from one test to the next.
  void SetUp() override {
    service.start();
    alice.emplace(signed_in_client(service, "alice@example.com"));
    bob.emplace(signed_in_client(service, "bob@example.com"));
  }

  // Uploads an image for `c` and answers its id.
  std::string upload(Client& c, int n) {
    // The fixed part is 24 characters and %012d adds 12, so the id has the 36 characters of a UUID
    // and fits with its terminator. For n = 1 it ends in 000000000001. Two uploads in one test
    // need different numbers.
    char upload_id[64];
    std::snprintf(upload_id, sizeof upload_id, "00000000-0000-4000-8000-%012d", n);
    // The number is also appended to the bytes, so each image has its own content and a later
    // comparison shows which one came back.
    auto r = c.request_raw("PUT", std::string("/api/attachments/staging/") + upload_id, kPng + std::to_string(n),
                           "image/png");
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that answers a string. The id is taken from the answer, not from the staging id
    // sent above.
    EXPECT_TRUE(r.status == 201 || r.status == 200) << r.body;
    return r.json()["id"];
  }
  json create(Client& c, const std::string& title, const std::string& body) {
    // The fixed date matters to callers: the tests that look for notes in bob's account list
    // exactly this day.
    auto r = c.post("/api/notes", {{"title", title}, {"body_md", body}, {"note_date", "2026-01-05"}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  static std::string id(const json& v) { return v["id"].get<std::string>(); }

  // A new client is made for each call, so no sign-in can help the request and the token alone
  // decides. An empty token still sends the header, with nothing after "Bearer ".
  HttpResult public_get(const std::string& target, const std::string& token) {
    Client anonymous(service);
    return anonymous.request("GET", target, std::nullopt, {{"Authorization", "Bearer " + token}});
  }
  // Posting again for the same note replaces its link, so a token from an earlier call stops
  // working. The answer to this call is where the token can be had; the GET on the same address
  // leaves it out.
  std::string make_link(const json& note) {
    auto r = alice->request("POST", "/api/notes/" + id(note) + "/share");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["token"];
  }
  // Sends a grant and answers the grant id (from the sender's list).
  std::string grant(Client& from, const json& note, const std::string& email, const std::string& mode) {
    auto r = from.post("/api/account-shares/notes/" + id(note), {{"recipient_email", email}, {"mode", mode}});
    EXPECT_EQ(r.status, 200) << r.body;
    // The answer to the POST is the same for every recipient and so cannot supply an id. Taking
    // entry 0 relies on the list putting the newest grant first, which matters when one note is
    // granted twice, as in the snapshot and live test.
    auto list = from.get("/api/account-shares/notes/" + id(note)).json();
    return list[0]["id"];
  }

  // Declared before the clients so that it is destroyed after them, since members go in reverse
  // order.
  Service service;
  std::optional<Client> alice, bob;
};

TEST_F(SharesHttpTest, PublicLinkReadsTheNoteAndOnlyItsOwnAttachments) {
  // Both images belong to alice. The second is used in a different note, so its refusal below
  // shows that a link covers one note and not everything its owner has.
  std::string image = upload(*alice, 1), other_image = upload(*alice, 2);
  json note = create(*alice, "旅行", "# 第一天\n\n![图](/api/attachments/" + image + ")");
  create(*alice, "别的", "![图](/api/attachments/" + other_image + ")");

  std::string token = make_link(note);
  // regex_match must cover the whole token, so a longer or shorter one fails. The wrong tokens
  // below are built to the same length of 43 so that they are refused for their value and not
  // their form.
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;
  // The token is stored as a hash: the state says a link exists, never which.
  json state = alice->get("/api/notes/" + id(note) + "/share").json();
  EXPECT_EQ(state["active"], true);
  EXPECT_FALSE(state.contains("token"));
  EXPECT_TRUE(state["created_at"].is_string());

  auto shared = public_get("/api/public/shares", token);
  ASSERT_EQ(shared.status, 200) << shared.body;
  EXPECT_EQ(shared.json()["title"], "旅行");
  EXPECT_EQ(shared.json()["body_md"], note["body_md"]);
  // Nothing here changes alice's editor settings, so these are the values a newly made account
  // shares along with its note.
  EXPECT_EQ(shared.json()["editor_style"]["body"]["font_size"], 20);
  EXPECT_EQ(shared.json()["editor_style"]["heading_numbering"]["h1"]["enabled"], false);

  auto bytes = public_get("/api/public/shares/attachments/" + image, token);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, kPng + "1");
  EXPECT_EQ(bytes.headers["x-content-type-options"], "nosniff");
  // Upper-case ids name the same attachment.
  std::string upper = image;
  // toupper is undefined for negative values, hence the cast to unsigned char first. Digits and
  // hyphens pass through unchanged.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(public_get("/api/public/shares/attachments/" + upper, token).status, 200);

  // Every row expects the same 404, so a caller cannot tell a wrong token from an attachment
  // outside the note. substr(1) drops one character of the real token, which leaves 42 correct
  // ones and must still fail.
  struct Case {
    const char* what;
    std::string target, token;
  } cases[] = {
      {"another note's attachment", "/api/public/shares/attachments/" + other_image, token},
      {"a malformed attachment id", "/api/public/shares/attachments/nope", token},
      {"a wrong token", "/api/public/shares", std::string(43, 'A')},
      {"a token of 42 characters", "/api/public/shares", token.substr(1)},
      {"no token", "/api/public/shares", ""},
      {"a wrong token for an attachment", "/api/public/shares/attachments/" + image, std::string(43, 'A')},
  };
  for (const auto& c : cases) EXPECT_EQ(public_get(c.target, c.token).status, 404) << c.what;
}

TEST_F(SharesHttpTest, RegenerateAndRevokeEndTheOldLinkAtOnce) {
  json note = create(*alice, "公开", "正文");
  std::string first = make_link(note);
  // The second POST both makes a new token and ends the first; there is no revoke in between.
  std::string second = make_link(note);
  EXPECT_NE(first, second);
  EXPECT_EQ(public_get("/api/public/shares", first).status, 404);
  EXPECT_EQ(public_get("/api/public/shares", second).status, 200);

  EXPECT_EQ(alice->request("DELETE", "/api/notes/" + id(note) + "/share").status, 204);
  auto gone = public_get("/api/public/shares", second);
  EXPECT_EQ(gone.status, 404);
  // One text names all three reasons together: no such link, revoked, or note unavailable. The
  // holder of a dead link does not learn which applies.
  EXPECT_EQ(gone.json()["detail"], "分享链接不存在、已撤销或笔记不可用。");
  EXPECT_EQ(alice->get("/api/notes/" + id(note) + "/share").json()["active"], false);

  // A note in the recycle bin is not readable through its link.
  std::string third = make_link(note);
  // The note is still at revision 1 because making and revoking links does not count as an edit.
  // The status is not looked at here, but a refused delete would leave the link readable and fail
  // the next line.
  alice->request("DELETE", "/api/notes/" + id(note), json{{"expected_rev", 1}});
  EXPECT_EQ(public_get("/api/public/shares", third).status, 404);
}

TEST_F(SharesHttpTest, AnotherAccountCannotTouchLinksOrGrants) {
  json note = create(*alice, "私人", "正文");
  std::string token = make_link(note);
  std::string g = grant(*alice, note, "bob@example.com", "live");
  // Carol has no tie to the note at all, while bob is a genuine recipient, so the refusals below
  // cover both a stranger and someone with read access.
  Client carol = signed_in_client(service, "carol@example.com");

  const std::string share = "/api/notes/" + id(note) + "/share";
  EXPECT_EQ(carol.get(share).status, 404);
  EXPECT_EQ(carol.request("POST", share).status, 404);
  EXPECT_EQ(carol.request("DELETE", share).status, 404);
  EXPECT_EQ(carol.get("/api/account-shares/notes/" + id(note)).status, 404);
  // Naming herself as the recipient does not help carol: the note has to belong to the account
  // that sends the grant.
  EXPECT_EQ(
      carol.post("/api/account-shares/notes/" + id(note), {{"recipient_email", "carol@example.com"}, {"mode", "live"}})
          .status,
      404);
  // Neither a third account nor the recipient can revoke the sender's grant.
  EXPECT_EQ(carol.request("POST", "/api/account-shares/" + g + "/revoke").status, 404);
  EXPECT_EQ(bob->request("POST", "/api/account-shares/" + g + "/revoke").status, 404);
  // Nor read it as if it were theirs.
  EXPECT_EQ(carol.get("/api/account-shares/" + g + "/content").status, 404);
  EXPECT_EQ(carol.request("POST", "/api/account-shares/" + g + "/copy").status, 404);
  EXPECT_EQ(carol.request("POST", "/api/account-shares/" + g + "/reference").status, 404);
  // The content address serves the recipient alone. Even the sender, who owns the note, gets 404
  // there.
  EXPECT_EQ(alice->get("/api/account-shares/" + g + "/content").status, 404);

  // The refused calls must also have had no effect. Had carol's POST or DELETE gone through, this
  // token would be dead; had a revoke gone through, bob would get 404 on the next line.
  EXPECT_EQ(public_get("/api/public/shares", token).status, 200);
  EXPECT_EQ(bob->get("/api/account-shares/" + g + "/content").status, 200);
  // Signed out, the grant calls need a login.
  Client anonymous(service);
  EXPECT_EQ(anonymous.get("/api/account-shares/inbox").status, 401);
  EXPECT_EQ(anonymous.get(share).status, 401);
}

TEST_F(SharesHttpTest, AGrantAnswersAlikeWhetherOrNotTheAddressHasAnAccount) {
  json note = create(*alice, "笔记", "正文");
  // An address registered but never verified counts as no account.
  Client pending(service);
  // The account is registered and then left alone, with no verification step, so its address is
  // known to the server but not usable as a recipient.
  pending.post("/api/auth/register",
               {{"username", "dora"}, {"email", "dora@example.com"}, {"password", "correct horse battery"}});

  auto to_account = alice->post("/api/account-shares/notes/" + id(note),
                                {{"recipient_email", "bob@example.com"}, {"mode", "snapshot"}});
  auto to_nobody = alice->post("/api/account-shares/notes/" + id(note),
                               {{"recipient_email", "nobody@example.com"}, {"mode", "snapshot"}});
  auto to_unverified =
      alice->post("/api/account-shares/notes/" + id(note), {{"recipient_email", "dora@example.com"}, {"mode", "live"}});
  EXPECT_EQ(to_account.status, 200);
  EXPECT_EQ(to_account.status, to_nobody.status);
  // Whole bodies are compared, so an id, a name or a flag that depended on the recipient would
  // show up as a difference. The third grant also uses the other mode and still has to answer
  // alike.
  EXPECT_EQ(to_account.body, to_nobody.body);
  EXPECT_EQ(to_account.body, to_unverified.body);

  json sent = alice->get("/api/account-shares/sent").json();
  // The sender's list holds all three grants, including the two that reach nobody, with nothing to
  // set them apart.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& g : sent) {
    EXPECT_EQ(g.size(), json(sent[0]).size());  // the same fields for every grant
    EXPECT_TRUE(g["revoked_at"].is_null());
    EXPECT_EQ(g["source_title"], "笔记");
    EXPECT_EQ(g["source_available"], true);
  }
  EXPECT_EQ(bob->get("/api/account-shares/inbox").json()["items"].size(), 1u);

  // The address gaining an account later does not turn the old grant on.
  Client nobody = signed_in_client(service, "nobody@example.com");
  EXPECT_EQ(nobody.get("/api/account-shares/inbox").json()["items"].size(), 0u);

  // The address has no account, yet the call fails, so an unknown mode is refused whoever the
  // recipient is.
  auto bad =
      alice->post("/api/account-shares/notes/" + id(note), {{"recipient_email", "x@example.com"}, {"mode", "edit"}});
  EXPECT_EQ(bad.status, 422);
}

TEST_F(SharesHttpTest, SnapshotStaysFrozenLiveFollowsAndNeitherEntersTheRecipientsNotes) {
  std::string image = upload(*alice, 3);
  std::string body = "原文\n\n![图](/api/attachments/" + image + ")\n\n- [ ] 共享的待办 @due(2026-01-06)";
  json note = create(*alice, "来源", body);
  // Blanks and capitals in the address must not matter. If they did, this grant would reach nobody
  // and bob's inbox would hold one item, not the two expected below.
  std::string snap = grant(*alice, note, " BOB@Example.com ", "snapshot");
  std::string live = grant(*alice, note, "bob@example.com", "live");
  // Taken after both grants and before alice's edit, so an edit leaking into bob's change feed
  // would appear after this point.
  std::string bobs_cursor = bob->get("/api/sync/snapshot").json()["cursor"];

  json inbox = bob->get("/api/account-shares/inbox").json()["items"];
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0]["sender_email"], "alice@example.com");
  EXPECT_EQ(alice->get("/api/account-shares/sent").json()[0]["recipient_email"], "bob@example.com");

  // Attachments come through the grant's own address.
  json content = bob->get("/api/account-shares/" + snap + "/content").json();
  const std::string path = "/api/account-shares/" + snap + "/attachments/" + image;
  // The image link in the body is rewritten to go through the grant. Searching with the brackets
  // included makes the whole link target match, not just part of it.
  EXPECT_NE(content["body_md"].get<std::string>().find("(" + path + ")"), std::string::npos) << content;
  EXPECT_EQ(content["mode"], "snapshot");
  EXPECT_EQ(bob->get(path).body, kPng + "3");
  // The plain attachment address stays closed to bob; the grant opens its own path and nothing
  // else.
  EXPECT_EQ(bob->get("/api/attachments/" + image).status, 404);

  // The new body no longer mentions the image. That is why the snapshot still serves it below
  // while the live grant answers 404 for it.
  auto edited =
      alice->patch("/api/notes/" + id(note), {{"expected_rev", 1}, {"title", "来源改"}, {"body_md", "改过了"}});
  ASSERT_EQ(edited.status, 200);
  EXPECT_EQ(bob->get("/api/account-shares/" + snap + "/content").json()["title"], "来源");
  EXPECT_EQ(bob->get(path).status, 200);  // frozen with the snapshot
  json now_live = bob->get("/api/account-shares/" + live + "/content").json();
  EXPECT_EQ(now_live["title"], "来源改");
  EXPECT_EQ(now_live["body_md"], "改过了");
  EXPECT_EQ(bob->get("/api/account-shares/" + live + "/attachments/" + image).status, 404);

  // Nothing of it is among bob's notes, search, offline set, todos or feed.
  EXPECT_EQ(bob->get("/api/notes?note_date=2026-01-05").json().size(), 0u);
  // The query is 原文 in percent-encoded UTF-8, a word the frozen snapshot still contains, so a hit
  // would mean shared text had entered bob's search.
  EXPECT_EQ(bob->get("/api/notes/search?q=" + std::string("%E5%8E%9F%E6%96%87")).json()["total"], 0);
  EXPECT_EQ(bob->get("/api/notes/recent").json().size(), 0u);
  EXPECT_EQ(bob->get("/api/notes/offline-cache").json()["total"], 0);
  EXPECT_EQ(bob->get("/api/todos?done=false&limit=50").json()["total"], 0);
  EXPECT_EQ(bob->get("/api/sync/changes?cursor=" + bobs_cursor).json()["items"].size(), 0u);

  // Saved references are for live grants only.
  EXPECT_EQ(bob->request("POST", "/api/account-shares/" + snap + "/reference").status, 409);
  EXPECT_EQ(bob->request("POST", "/api/account-shares/" + live + "/reference").json()["saved"], true);
  // Item 0 is the live grant, as the inbox also lists the newest first.
  EXPECT_EQ(bob->get("/api/account-shares/inbox").json()["items"][0]["has_reference"], true);
  EXPECT_EQ(bob->request("DELETE", "/api/account-shares/" + live + "/reference").json()["saved"], false);

  // Revoking ends the recipient's access at once.
  auto revoked = alice->request("POST", "/api/account-shares/" + live + "/revoke");
  EXPECT_EQ(revoked.status, 200);
  EXPECT_TRUE(revoked.json()["revoked_at"].is_string());
  EXPECT_EQ(bob->get("/api/account-shares/" + live + "/content").status, 404);
  // One item is left because revoking works on a single grant: the snapshot of the same note stays
  // in the inbox.
  EXPECT_EQ(bob->get("/api/account-shares/inbox").json()["items"].size(), 1u);
  EXPECT_EQ(alice->request("POST", "/api/account-shares/" + live + "/revoke").status, 200);  // again: no change
}

TEST_F(SharesHttpTest, ACopyIsMadeOnceAndOwnsItsAttachments) {
  std::string image = upload(*alice, 4);
  json note = create(*alice, "可复制", "![图](/api/attachments/" + image + ")\n\n- [ ] 复制后的待办");
  std::string g = grant(*alice, note, "bob@example.com", "snapshot");

  auto first = bob->request("POST", "/api/account-shares/" + g + "/copy");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["already_exists"], false);
  // The second call reports the first copy and makes no other, which the count of one note below
  // confirms.
  EXPECT_EQ(bob->request("POST", "/api/account-shares/" + g + "/copy").json()["already_exists"], true);
  EXPECT_EQ(bob->get("/api/account-shares/inbox").json()["items"][0]["has_copy"], true);

  // The copy keeps the date of the source note, so it is found under the day that create uses.
  json notes = bob->get("/api/notes?note_date=2026-01-05").json();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "可复制");
  std::smatch m;
  // The match object keeps iterators into the searched text, so the body needs a named string that
  // lives as long as m.
  std::string copied_body = notes[0]["body_md"];
  ASSERT_TRUE(std::regex_search(copied_body, m, std::regex("/api/attachments/([0-9a-f-]{36})")));
  // A new id with the same bytes means bob has his own attachment, readable at the plain address
  // and without the grant.
  EXPECT_NE(m[1].str(), image);
  EXPECT_EQ(bob->get("/api/attachments/" + m[1].str()).body, kPng + "4");
  EXPECT_EQ(bob->get("/api/todos?done=false&limit=50").json()["total"], 1);

  // The copy is bob's own: revoking the grant leaves it.
  alice->request("POST", "/api/account-shares/" + g + "/revoke");
  EXPECT_EQ(bob->get("/api/notes?note_date=2026-01-05").json().size(), 1u);
  // The grant is checked before the existing copy is, so after a revoke the answer is 404 and no
  // longer already_exists.
  EXPECT_EQ(bob->request("POST", "/api/account-shares/" + g + "/copy").status, 404);

  // A live grant whose source is in the recycle bin is gone from the inbox.
  std::string live = grant(*alice, note, "bob@example.com", "live");
  alice->request("DELETE", "/api/notes/" + id(note), json{{"expected_rev", 1}});
  EXPECT_EQ(bob->get("/api/account-shares/" + live + "/content").status, 404);
  EXPECT_EQ(bob->get("/api/account-shares/inbox").json()["items"].size(), 0u);
  json sent = alice->get("/api/account-shares/sent").json();
  // The sender still sees the grant after the note is in the recycle bin, marked as having no
  // available source.
  EXPECT_EQ(sent[0]["source_available"], false);
}

TEST_F(SharesHttpTest, GuessingTokensIsSlowedDownPerClientAddress) {
  json note = create(*alice, "公开", "正文");
  std::string token = make_link(note);
  // Each wrong token counts; past the limit even the right one waits.
  int refused = 0;
  // Of the 70 guesses the first 60 get 404 and the last 10 get 429. Each guess comes from a new
  // client, so the count follows the address and not the connection. An exact 10 also needs that
  // no wrong token was sent earlier in the test.
  for (int i = 0; i < 70; ++i) {
    // The guess has the full 43 characters. The last letter runs from a to z and starts again at i
    // = 26, so repeats of a guess count like new ones.
    std::string guess = std::string(42, 'A') + static_cast<char>('a' + i % 26);
    int status = public_get("/api/public/shares", guess).status;
    if (status == 429)
      ++refused;
    else
      EXPECT_EQ(status, 404);
  }
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(public_get("/api/public/shares", token).status, 429);
  // Signed-in calls are not affected.
  EXPECT_EQ(alice->get("/api/notes/" + id(note) + "/share").status, 200);
}

}  // namespace
}  // namespace mellora::testing
