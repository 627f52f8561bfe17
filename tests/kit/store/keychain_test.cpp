/*
 * Exercises the password store in two ways: through the shared instance, and through FileKeychain
 * objects opened on a path under dataRoot(). Set and delete return an optional error, so
 * ASSERT_FALSE on them means success, and an empty optional from password() means nothing was
 * found. The asynchronous forms answer through callbacks, so their test runs the loop until
 * unanswered() is zero before it looks at the results.
 */
#include "kit/store/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

class KeychainTest : public kstest::KitTest {};

TEST_F(KeychainTest, StoresReadsAndDeletesByServiceAndAccount) {
  auto keychain = kit::Keychain::shared();
  EXPECT_FALSE(keychain->password("svc", "alice"));
  ASSERT_FALSE(keychain->setPassword("svc", "alice", "s3cret"));
  ASSERT_FALSE(keychain->setPassword("svc", "bob", "other"));
  // The same service and account again: the new password replaces s3cret, and bob's entry under
  // the same service stays as it was.
  ASSERT_FALSE(keychain->setPassword("svc", "alice", "changed"));
  EXPECT_EQ(keychain->password("svc", "alice"), "changed");
  EXPECT_FALSE(keychain->password("another", "alice"));
  ASSERT_FALSE(keychain->deletePassword("svc", "alice"));
  EXPECT_FALSE(keychain->password("svc", "alice"));
  EXPECT_EQ(keychain->password("svc", "bob"), "other");
  // Deleting an entry that does not exist counts as success.
  EXPECT_FALSE(keychain->deletePassword("svc", "nobody"));
}

TEST_F(KeychainTest, TheAsynchronousFormsRunInTheOrderAskedAndAnswerOnTheMainQueue) {
  auto keychain = kit::Keychain::shared();
  std::vector<std::string> seen;
  // Without a callback this store leaves no trace in seen, but it still has to run before the next
  // one, or the read would give "first".
  keychain->storePassword("svc", "alice", "first");
  keychain->storePassword("svc", "alice", "second", [&](const kit::OptError& error) {
    EXPECT_FALSE(error);
    seen.push_back("stored");
  });
  keychain->readPassword("svc", "alice", [&](const std::optional<std::string>& password) {
    EXPECT_TRUE(kit::RunLoop::main().isCurrentThread());
    seen.push_back(password.value_or("none"));
  });
  keychain->removePassword("svc", "alice", [&](const kit::OptError&) { seen.push_back("removed"); });
  keychain->readPassword(
      "svc", "alice", [&](const std::optional<std::string>& password) { seen.push_back(password.value_or("none")); });
  // The callbacks hold seen by reference, so they have to be finished before this test returns.
  ASSERT_TRUE(waitFor([] { return kit::Keychain::unanswered() == 0; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"stored", "second", "removed", "none"}));
}

TEST_F(KeychainTest, TheLastItemGoneTakesTheFileWithIt) {
  kit::FileKeychain keychain(dataRoot() / "Keychain.json");
  ASSERT_FALSE(keychain.setPassword("svc", "alice", "pw"));
  ASSERT_FALSE(keychain.setPassword("svc", "bob", "pw"));
  ASSERT_FALSE(keychain.deletePassword("svc", "alice"));
  EXPECT_TRUE(std::filesystem::exists(keychain.file()));
  ASSERT_FALSE(keychain.deletePassword("svc", "bob"));
  EXPECT_FALSE(std::filesystem::exists(keychain.file()));
  EXPECT_FALSE(keychain.password("svc", "bob"));
}

TEST_F(KeychainTest, TheFileIsTheOwnersOnlyAndSurvivesANewInstance) {
  ASSERT_FALSE(kit::Keychain::shared()->setPassword("svc", "alice", "pw"));
  auto file = static_cast<kit::FileKeychain&>(*kit::Keychain::shared()).file();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kit::FileKeychain(file).password("svc", "alice"), "pw");
}

TEST_F(KeychainTest, AnUnreadableFileIsReportedAndNotOverwritten) {
  auto file = dataRoot() / "broken.json";
  std::ofstream(file) << "{not json";
  kit::FileKeychain keychain(file);
  // A read can return only a password or nothing, so broken content looks like a missing entry
  // here; the write below is what reports it.
  EXPECT_FALSE(keychain.password("svc", "alice"));
  auto error = keychain.setPassword("svc", "alice", "pw");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kit::kKeychainErrorDomain);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{not json");
}

}  // namespace
