#include "kit/store/secret_service_keychain.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "dbus/private_bus.h"
#include "frames.h"
#include "kit/runtime/run_loop.h"
#include "kit_test.h"

namespace {

constexpr const char* kSchema = "org.kestova.test.Password";

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A keyring daemon of the test's own, its login keyring unlocked, on a private bus.
class SecretServiceKeychainTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ASSERT_TRUE(bus.ok()) << bus.error();
    file = std::make_shared<kit::FileKeychain>(dataRoot() / "Keychain.json");
  }
  void startKeyring() {
    const auto home = bus.folder() / "home";
    const auto run = bus.folder() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    keyringPid = bus.start({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
                           {{"HOME", home.string()},
                            {"XDG_RUNTIME_DIR", run.string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()}},
                           "keyring-password");
    ASSERT_GT(keyringPid, 0) << bus.error();
    ASSERT_TRUE(bus.waitForName("org.freedesktop.secrets"))
        << "gnome-keyring-daemon did not take org.freedesktop.secrets (is gnome-keyring installed?)";
  }
  std::shared_ptr<kit::SecretServiceKeychain> keychain() {
    return std::make_shared<kit::SecretServiceKeychain>(kSchema, file, bus.address());
  }
  void lockKeyring() {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
    GVariant* reply = bus.call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                               "Lock", g_variant_new("(ao)", &paths));
    ASSERT_TRUE(reply) << bus.error();
    g_variant_unref(reply);
  }

  kstest::PrivateBus bus;
  std::shared_ptr<kit::FileKeychain> file;
  pid_t keyringPid = -1;
};

TEST_F(SecretServiceKeychainTest, PasswordsLiveInTheKeyringAndNeverInTheFile) {
  startKeyring();
  auto store = keychain();
  ASSERT_TRUE(store->reachesSecretService());
  EXPECT_FALSE(store->password("svc", "13800138000"));
  ASSERT_FALSE(store->setPassword("svc", "13800138000", "s3cret"));
  ASSERT_FALSE(store->setPassword("svc", "13900139000", "other"));
  ASSERT_FALSE(store->setPassword("svc", "13800138000", "changed"));
  EXPECT_FALSE(std::filesystem::exists(file->file()));

  auto again = keychain();  // the application starts again
  EXPECT_EQ(again->password("svc", "13800138000"), "changed");
  EXPECT_EQ(again->password("svc", "13900139000"), "other");
  EXPECT_FALSE(again->password("another", "13800138000"));
  ASSERT_FALSE(again->deletePassword("svc", "13800138000"));
  EXPECT_FALSE(again->password("svc", "13800138000"));
  EXPECT_FALSE(again->deletePassword("svc", "nobody"));
  EXPECT_EQ(keychain()->password("svc", "13900139000"), "other");
}

TEST_F(SecretServiceKeychainTest, EntriesOfTheFileMoveIntoTheKeyringOnFirstUse) {
  ASSERT_FALSE(file->setPassword("svc", "13800138000", "old-one"));
  ASSERT_FALSE(file->setPassword("other", "13900139000", "old-two"));
  startKeyring();
  EXPECT_EQ(keychain()->password("svc", "13800138000"), "old-one");
  EXPECT_TRUE(file->items().empty());
  EXPECT_FALSE(std::filesystem::exists(file->file()));  // no empty file stays behind
  // Read back from the keyring alone, with nothing left in the file.
  EXPECT_EQ(keychain()->password("other", "13900139000"), "old-two");
}

TEST_F(SecretServiceKeychainTest, ALockedKeyringIsNeitherUnlockedNorBypassedInTheClear) {
  startKeyring();
  auto store = keychain();
  ASSERT_FALSE(store->setPassword("svc", "13800138000", "s3cret"));
  lockKeyring();

  auto locked = keychain();
  auto error = locked->setPassword("svc", "13900139000", "new-secret");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -25308);
  EXPECT_EQ(contents(file->file()).find("new-secret"), std::string::npos);
  EXPECT_FALSE(locked->password("svc", "13800138000"));  // no prompt, no hang: nothing
  EXPECT_FALSE(locked->password("svc", "13900139000"));
}

// A keyring that answered and then stops answering (its calls time out) is
// not a locked one: the password goes to the file, as without a keyring,
// where a locked keyring refuses it.
TEST_F(SecretServiceKeychainTest, AKeyringThatStopsAnsweringIsNotTakenForLocked) {
  startKeyring();
  auto store = keychain();
  ASSERT_FALSE(store->setPassword("svc", "13800138000", "s3cret"));
  ASSERT_EQ(::kill(keyringPid, SIGSTOP), 0);
  testing::internal::CaptureStderr();
  const auto error = store->setPassword("svc", "13900139000", "new-secret");
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_EQ(::kill(keyringPid, SIGCONT), 0);
  EXPECT_FALSE(error) << *error;
  EXPECT_EQ(file->password("svc", "13900139000"), "new-secret");
  EXPECT_NE(logged.find("no Secret Service answers"), std::string::npos) << logged;
}

TEST_F(SecretServiceKeychainTest, WithoutASecretServiceTheFileIsTheFallbackAndNoSecretIsLogged) {
  auto store = keychain();  // nobody serves org.freedesktop.secrets on this bus
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store->reachesSecretService());
  ASSERT_FALSE(store->setPassword("svc", "13800138000", "s3cret-pw"));
  EXPECT_EQ(store->password("svc", "13800138000"), "s3cret-pw");
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("Secret Service"), std::string::npos);
  EXPECT_EQ(logged.find("s3cret-pw"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(file->file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ASSERT_FALSE(store->deletePassword("svc", "13800138000"));
  EXPECT_FALSE(store->password("svc", "13800138000"));
}

// The main thread asks and goes on: frames keep coming while the keyring
// hangs, and none of them costs the main thread more than a frame (a wait
// on the keyring is seconds).
TEST_F(SecretServiceKeychainTest, AKeyringThatNeverAnswersCostsTheMainThreadNoFrameAndIsNotTakenForLocked) {
  ASSERT_TRUE(bus.startSilent("org.freedesktop.secrets")) << bus.error();
  ASSERT_FALSE(file->setPassword("svc", "13800138000", "kept-in-file"));
  auto store = keychain();
  testing::internal::CaptureStderr();
  std::optional<std::optional<std::string>> read;
  std::optional<kit::OptError> stored;
  EXPECT_TRUE(kstest::heldUpNoFrame(kstest::asOneFrame([&] {
    store->readPassword("svc", "13800138000", [&](const std::optional<std::string>& p) { read = p; });
    store->storePassword("svc", "13900139000", "new-secret", [&](const kit::OptError& e) { stored = e; });
  })));

  const auto frames = kstest::turnFrames([&] { return read && stored; }, 120);  // only a hang
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(read && stored) << "no answer within 120 s";
  EXPECT_GT(frames.count, 60) << "the keyring was given up too soon to tell";
  EXPECT_TRUE(kstest::heldUpNoFrame(frames));
  // Not answering is not being locked: the file serves, as without a keyring.
  EXPECT_EQ(*read, "kept-in-file");
  EXPECT_FALSE(*stored);
  EXPECT_EQ(file->password("svc", "13900139000"), "new-secret");
  EXPECT_NE(logged.find("no Secret Service answers"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("GDBus.Error"), std::string::npos) << logged;

  // Given up for a while: the next ask does not wait out the bound again
  // (5 s), measured less the waits for a core, so a busy machine does not count.
  std::optional<std::string> again;
  const auto second = kstest::asOneFrame([&] { again = store->password("svc", "13900139000"); });
  EXPECT_LT(second.longestRun, 5.0);
  EXPECT_EQ(again, "new-secret");
}

TEST_F(SecretServiceKeychainTest, ABusThatAcceptsButNeverAnswersIsGivenUpAfterTheBound) {
  ASSERT_FALSE(file->setPassword("svc", "13800138000", "pw"));
  kit::SecretServiceKeychain store(kSchema, file, bus.muteAddress());
  ASSERT_TRUE(bus.ok()) << bus.error();
  std::optional<std::string> read;
  const auto asking = kstest::asOneFrame([&] { read = store.password("svc", "13800138000"); });
  EXPECT_EQ(read, "pw");
  // The bound is 5 s a call; a call left to the bus's own 25 s time-out, or
  // a connection that waits for ever, runs past this. Measured less the
  // waits for a core, so a busy machine does not count.
  EXPECT_LT(asking.longestRun, 20.0);
  EXPECT_FALSE(store.reachesSecretService());  // and not asked again at once
}

TEST_F(SecretServiceKeychainTest, WithoutAnyBusTheFileIsTheFallback) {
  kit::SecretServiceKeychain store(kSchema, file, "unix:path=/nonexistent/ks-bus");
  ASSERT_FALSE(store.setPassword("svc", "13800138000", "pw"));
  EXPECT_EQ(file->password("svc", "13800138000"), "pw");
  EXPECT_EQ(store.password("svc", "13800138000"), "pw");
}

}  // namespace
