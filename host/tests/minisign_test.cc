/*
 * Checks signature parsing and verification against keys and signatures made by the real minisign
 * tool. SetUp creates a trusted pair, a second pair and a file to sign; a test signs that file,
 * may then alter the file or the signature text, and passes the text to verify. The helper wraps
 * it in base64, parses it and checks file_ as it is on disk at that moment. So the order of
 * signing and altering decides what a test proves.
 */
#include "core/minisign.h"

#include "core/base64.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mellora::host {
namespace {

using testing::MinisignKeys;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class MinisignTest : public ::testing::Test {
 protected:
  // The content is 300007 bytes long with its distinctive part at the very end, so a change there
  // is noticed only if the whole file is hashed.
  void SetUp() override {
    keys_ = MinisignKeys::Generate(dir_.path(), "release");
    other_ = MinisignKeys::Generate(dir_.path(), "other");
    file_ = dir_ / "mellora-0.1.23";
    write_file(file_, std::string(300000, 'm') + "payload");
  }

  MinisignPublicKey public_key_of(const MinisignKeys& keys) {
    auto key = parse_minisign_public_key(encode_base64(keys.public_key_file()));
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(key.ok()) << key.status().message();
    return key.value();
  }

  Status verify(const MinisignKeys& trusted, const std::string& signature_text) {
    auto sig = parse_minisign_signature(encode_base64(signature_text));
    // A parse failure comes back as the status, so callers see parsing and verification errors the
    // same way.
    if (!sig) return sig.status();
    return verify_minisign_file(public_key_of(trusted), sig.value(), file_);
  }

  TempDir dir_;
  MinisignKeys keys_, other_;
  std::filesystem::path file_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheTrustedKey) {
  const std::string prehashed = keys_.sign(file_);
  // Parsed here as plain text, while verify passes it wrapped in base64; both forms are accepted.
  auto parsed = parse_minisign_signature(prehashed);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().prehashed);
  EXPECT_TRUE(verify(keys_, prehashed).ok());

  // This overwrites the signature file of the first call, which does no harm because sign returned
  // that text as a string.
  const std::string legacy = keys_.sign(file_, /*legacy=*/true);
  ASSERT_TRUE(parse_minisign_signature(legacy).ok());
  EXPECT_FALSE(parse_minisign_signature(legacy).value().prehashed);
  auto status = verify(keys_, legacy);
  EXPECT_TRUE(status.ok()) << status.message();

  // The in-memory form agrees with the streaming one.
  const std::string data = read_file(file_);
  EXPECT_TRUE(verify_minisign(public_key_of(keys_), parsed.value(),
                              {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()})
                  .ok());
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKey) {
  const std::string signature = other_.sign(file_);
  auto status = verify(keys_, signature);
  ASSERT_FALSE(status.ok());
  // Searching backwards from position 0 can match just at the start, so this is a prefix test; the
  // message may go on after it.
  EXPECT_EQ(status.message().rfind("signature was made with another key", 0), 0u) << status.message();
}

TEST_F(MinisignTest, RefusesATamperedFile) {
  for (bool legacy : {false, true}) {
    // Restores the content for the second pass. Without this, the legacy pass would sign the
    // altered bytes left by the first one, and verification would succeed.
    write_file(file_, std::string(300000, 'm') + "payload");
    const std::string signature = keys_.sign(file_, legacy);
    // One letter changes and the length does not, so only the content can give it away.
    write_file(file_, std::string(300000, 'm') + "paylOad");
    auto status = verify(keys_, signature);
    ASSERT_FALSE(status.ok()) << legacy;
    EXPECT_EQ(status.message(), "signature verification failed");
  }
}

TEST_F(MinisignTest, RefusesAnAlteredTrustedComment) {
  std::string signature = keys_.sign(file_, false, "timestamp:1 file:mellora-0.1.23");
  const auto at = signature.find("file:mellora-0.1.23");
  ASSERT_NE(at, std::string::npos);
  // Replaces 19 characters with 19 others. The file and its own signature still agree; what fails
  // is the second signature, which covers the trusted comment.
  signature.replace(at, 19, "file:mellora-9.9.99");
  auto status = verify(keys_, signature);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "trusted comment signature verification failed");
}

TEST_F(MinisignTest, RefusesMalformedSignatureText) {
  const std::string good = keys_.sign(file_);
  const auto first_nl = good.find('\n');
  const auto second_nl = good.find('\n', first_nl + 1);
  // The second line of the text, without its newline. replace_line keeps that newline by resuming
  // at second_nl, so a row differs from a good signature in this line alone.
  const std::string sig_line = good.substr(first_nl + 1, second_nl - first_nl - 1);
  auto replace_line = [&](const std::string& line) {
    return good.substr(0, first_nl + 1) + line + good.substr(second_nl);
  };
  std::string wrong_algorithm = sig_line;
  // R and U hold the bits 010001 and 010100, which give the first byte 01000101, an E. B is
  // 000001, so that byte becomes 01000100, a D.
  wrong_algorithm[1] = 'B';  // "RUQ..." -> "RBQ...": the algorithm tag is no longer E?

  // The 40-character line decodes to 30 bytes, fewer than the 2 for the algorithm, 8 for the key
  // id and 64 for the signature. The last row keeps the number of lines and spoils only the prefix
  // of the third.
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not minisign", "hello world"},
      {"base64 of not minisign", encode_base64("hello world")},
      {"missing lines", good.substr(0, second_nl)},
      {"signature line not base64", replace_line("!!!not base64!!!")},
      {"signature line too short", replace_line(sig_line.substr(0, 40))},
      {"unknown algorithm", replace_line(wrong_algorithm)},
      {"no trusted comment",
       good.substr(0, second_nl + 1) + "comment: x\n" + good.substr(good.find('\n', second_nl + 1) + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_minisign_signature(c.text).ok()) << c.name;
    // Wrapping must not turn a malformed text into an accepted one.
    EXPECT_FALSE(parse_minisign_signature(encode_base64(c.text)).ok()) << c.name;
  }
}

TEST_F(MinisignTest, PublicKeyInEachConfiguredForm) {
  const std::string file = keys_.public_key_file();
  const std::string wrapped = encode_base64(file);
  // 56 characters are the 42 bytes of a public key: 2 for the algorithm, 8 for the key id and 32
  // for the key.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  auto a = parse_minisign_public_key(wrapped);
  auto b = parse_minisign_public_key(file);
  auto c = parse_minisign_public_key(key_line);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a.value().key, b.value().key);
  EXPECT_EQ(a.value().key, c.value().key);
  // The untrusted comment names the key id as minisign prints it: in hex
  // without leading zeros. With all sixteen digits present, the file's base64
  // is the 152-character form that settings carry.
  std::string printed_id = key_id_hex(a.value().key_id);
  printed_id.erase(0, printed_id.find_first_not_of('0'));
  EXPECT_NE(file.find(printed_id), std::string::npos) << file;
  if (printed_id.size() == 16) {
    // A 55-character comment line, the 56-character key line and two newlines make 113 bytes,
    // which is 38 groups of three and so 152 characters.
    EXPECT_EQ(wrapped.size(), 152u);
  }

  for (const char* bad : {"", "RWQ", "untrusted comment: x\n", "not a key"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace mellora::host
