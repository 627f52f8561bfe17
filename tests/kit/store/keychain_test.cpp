#include "kit/store/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit_test.h"

namespace {

class KeychainTest : public kstest::KitTest {};

TEST_F(KeychainTest, StoresReadsAndDeletesByServiceAndAccount) {
  auto keychain = kit::Keychain::shared();
  EXPECT_FALSE(keychain->password("svc", "alice"));
  ASSERT_FALSE(keychain->setPassword("svc", "alice", "s3cret"));
  ASSERT_FALSE(keychain->setPassword("svc", "bob", "other"));
  ASSERT_FALSE(keychain->setPassword("svc", "alice", "changed"));
  EXPECT_EQ(keychain->password("svc", "alice"), "changed");
  EXPECT_FALSE(keychain->password("another", "alice"));
  ASSERT_FALSE(keychain->deletePassword("svc", "alice"));
  EXPECT_FALSE(keychain->password("svc", "alice"));
  EXPECT_EQ(keychain->password("svc", "bob"), "other");
  EXPECT_FALSE(keychain->deletePassword("svc", "nobody"));
}

TEST_F(KeychainTest, TheFileIsTheOwnersOnlyAndSurvivesANewInstance) {
  ASSERT_FALSE(kit::Keychain::shared()->setPassword("svc", "alice", "pw"));
  auto file = static_cast<kit::FileKeychain&>(*kit::Keychain::shared()).file();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kit::FileKeychain(file).password("svc", "alice"), "pw");
}

TEST_F(KeychainTest, AnUnreadableFileIsReportedAndNotOverwritten) {
  auto file = dataRoot() / "broken.json";
  std::ofstream(file) << "{not json";
  kit::FileKeychain keychain(file);
  EXPECT_FALSE(keychain.password("svc", "alice"));
  auto error = keychain.setPassword("svc", "alice", "pw");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kit::kKeychainErrorDomain);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{not json");
}

}  // namespace
