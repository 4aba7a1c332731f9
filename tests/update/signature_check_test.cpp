/*
 * Tests verify_update_signature on signatures made by the real minisign tool. The suite makes two
 * key pairs once, in one temporary folder, and every test signs with them. The first test runs a
 * table of cases, each accepted or refused with a given error prefix. The second test checks that
 * the public key file is read by lines, whatever its length or line endings.
 */
#include "update/signature_check.h"

#include <gtest/gtest.h>

#include "update/update_fixture.h"

namespace pindor::update {
namespace {

// The key pairs are slow to make, so they are shared by every test in the suite; they are held by
// pointer because the static members can only be built in SetUpTestSuite.
class SignatureCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new pindor::testing::TempDir();
    key_ = new testing::SigningKey(folder_->path() / "key");
    // A valid key pair whose public key is never passed to the check, so its signatures must be
    // refused as made by another key.
    other_ = new testing::SigningKey(folder_->path() / "other");
  }
  // The folder holds both secret keys: removed with the suite.
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    // The folder goes last, since both key folders lie inside it.
    delete folder_;
  }
  static pindor::testing::TempDir* folder_;
  static testing::SigningKey* key_;
  static testing::SigningKey* other_;
};
pindor::testing::TempDir* SignatureCheckTest::folder_ = nullptr;
testing::SigningKey* SignatureCheckTest::key_ = nullptr;
testing::SigningKey* SignatureCheckTest::other_ = nullptr;

TEST_F(SignatureCheckTest, EachSignatureIsAcceptedOrRefusedWithItsText) {
  const std::string data = "archive bytes\n";
  const std::string good = key_->sign(data, "timestamp:1\tfile:a.tar.gz\tversion:0.2.2");
  // The trusted comment edited after signing: the global signature no longer covers it.
  std::string edited_text;
  {
    // This read must come straight after the sign call above: every sign call rewrites data.sig in
    // the same folder, so a later one would replace the file edited here.
    const std::string file = pindor::testing::read_file(key_->folder / "data.sig");
    edited_text = file;
    // 13 is the length of "version:0.2.2" (8 + 5), and the new text has the same length, so only
    // the trusted comment changes. The case announces 0.2.9 so that the version comparison agrees
    // and the altered comment is what fails.
    edited_text.replace(edited_text.find("version:0.2.2"), 13, "version:0.2.9");
  }
  struct Case {
    std::string name;
    std::string signature;
    std::string data;
    std::string announced;
    std::string pubkey;
    std::string error;  // empty: accepted
  };
  const std::string tampering =
      "The update was signed for version 0.2.3 but the update endpoint announced version 0.2.2. "
      "The endpoint response may have been tampered with to force installing a different "
      "release.";
  // A leading "v" on either the announced or the signed version is accepted, and so are legacy
  // signatures (minisign -l). Errors are matched by prefix, so "another key" compares only its
  // opening words.
  const std::vector<Case> cases = {
      {"prehashed", good, data, "0.2.2", key_->pubkey, ""},
      {"legacy", key_->sign(data, "version:0.2.2", true), data, "0.2.2", key_->pubkey, ""},
      {"announced with a v", good, data, "v0.2.2", key_->pubkey, ""},
      {"signed with a v", key_->sign(data, "version:v0.2.2"), data, "0.2.2", key_->pubkey, ""},
      {"no version field", key_->sign(data, "timestamp:1\tfile:a.tar.gz"), data, "0.2.2",
       key_->pubkey,
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"0.2.3 signed, 0.2.2 announced", key_->sign(data, "version:0.2.3"), data, "0.2.2",
       key_->pubkey, tampering},
      {"a byte changed", good, "archive bytes!", "0.2.2", key_->pubkey,
       "The update signature does not match the downloaded archive."},
      {"trusted comment edited", testing::base64(edited_text), data, "0.2.9", key_->pubkey,
       "The update signature's trusted comment has been altered."},
      {"another key", other_->sign(data, "version:0.2.2"), data, "0.2.2", key_->pubkey,
       "The update was signed with key"},
      {"not Base64", "not base64 at all!", data, "0.2.2", key_->pubkey,
       "The update signature is not valid Base64; it must be the contents of the release's "
       "signature file, as text."},
      {"Base64 of something else", testing::base64("hello"), data, "0.2.2", key_->pubkey,
       "The update signature is not a minisign signature file."},
  };
  for (const auto& c : cases) {
    const Status got = verify_update_signature(c.pubkey, c.signature, c.data, c.announced);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error();
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.name << ": " << got.error();
    }
  }
}

TEST_F(SignatureCheckTest, TheKeyFileReadsByLinesWithItsActualLength) {
  // minisign writes the key id in its comment line without leading zeros, so the key file is
  // at most 113 bytes and shorter for one key in sixteen; reading by lines takes it as it is,
  // and the bare key line alone too.
  const std::string file = pindor::testing::read_file(key_->folder / "k.pub");
  EXPECT_LE(file.size(), 113u);
  // Everything after the first newline: the bare Base64 key line without its comment line.
  const std::string key_line = file.substr(file.find('\n') + 1);
  const std::string data = "x";
  const std::string sig = key_->sign(data, "version:1.0.0");
  EXPECT_TRUE(verify_update_signature(testing::base64(key_line), sig, data, "1.0.0"));
  std::string crlf = file;
  // Puts "\r" before the first newline, turning the comment line's ending into CRLF.
  crlf.insert(crlf.find('\n'), "\r");
  EXPECT_TRUE(verify_update_signature(testing::base64(crlf), sig, data, "1.0.0"));
}

}  // namespace
}  // namespace pindor::update
