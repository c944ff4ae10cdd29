// A secret store that takes every call and never answers: each call gives up at its time limit, the
// window still starts and closes, and the status text says once that the store did not answer.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <chrono>

#include "SavedSettings.h"
#include "SettingsFixture.h"

namespace {

using namespace std::chrono_literals;

// Returning true from `handleMessage` tells QtDBus that the message was dealt with, so it sends no
// error reply of its own. With false the caller would get an error at once and no time limit would
// be put to the test.
class TSilentService : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    ++Calls;
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  int Calls = 0;
};

TEST(SilentStoreTest, EveryCallGivesUpAtItsTimeLimit) {
  if (qEnvironmentVariableIsEmpty("QUORVEL_TEST_PRIVATE_BUS")) {
    GTEST_SKIP() << "takes the secret store's name, so it runs only on a private session bus";
  }
  TSilentService service;
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "silent-store");
  ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));
  // `SubPath` on "/" puts the paths beneath the root under this object too, so a call to a deeper
  // object path also meets silence instead of an "unknown object" error.
  ASSERT_TRUE(bus.registerVirtualObject("/", &service, QDBusConnection::SubPath));

  TSettingsFolders folders;
  TPasswordStore store(1s);
  QStringList statusTexts;
  const auto onStatus = [&statusTexts](const QString& text) { statusTexts.append(text); };
  TTestForm closing;
  SetField(closing.FTPServerEdit, {"s"}, "s");
  SetField(closing.PasswordEdit, {"p"}, "p");

  QElapsedTimer clock;
  clock.start();
  SaveSettings(closing.Fields(), folders.Ini(), store, folders.History(), onStatus);
  TTestForm starting;
  RestoreSettings(starting.Fields(), folders.Ini(), store, folders.History(), onStatus);
  // The bound is loose on purpose: at 1 s a call it leaves room for over twenty calls in saving
  // and restoring together.
  EXPECT_LT(clock.elapsed(), 30000);

  // Shows that the calls really reached the silent service; a store that failed earlier could
  // produce the same texts.
  EXPECT_GT(service.Calls, 0);
  EXPECT_EQ(statusTexts, QStringList({"Пароль не сохранён: хранилище паролей недоступно.",
                                      "Пароль не восстановлен: хранилище паролей недоступно."}));
  EXPECT_EQ(starting.FTPServerEdit.currentText(), "s");
  EXPECT_EQ(starting.PasswordEdit.currentText(), "");
  bus.unregisterService("org.freedesktop.secrets");
  QDBusConnection::disconnectFromBus("silent-store");
}

}  // namespace
