// Commands that run inside another command's wait: a disconnect while a listing runs, the window closed
// while it connects. Nothing they free may be touched afterwards (these tests also run under the
// sanitizers).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QToolButton>

#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

TEST(Reentry, DisconnectClickedWhileAListingRuns) {
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogin(server), "/", {"drwxr-xr-x 2 u g 4096 Dec 17 03:00 pub"});
  server.ExpectAndReply("CWD pub", "250 Ok")
      .ExpectAndReply("PWD", "257 \"/pub\"")
      .ExpectPort()
      .Reply("200 PORT ok")
      .ExpectAndReply("LIST -a", "150 Here it comes")
      .ConnectData()
      .SendData(std::string(4096, 'x'))
      .WaitGate("never", 15000)
      .PeerMayClose();
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());

  TEventPump pump;
  bool clicked = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!clicked && window.Form->TransferActive) {
      clicked = true;
      window.Click("connectbutton");
    }
    pump(processAll);
  };
  window.DoubleClick(" pub");
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(window.Connected());
  EXPECT_TRUE(window.Listing().isEmpty());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
  EXPECT_TRUE(window.Find<QToolButton>("connectbutton")->isEnabled());
}

TEST(Reentry, WindowClosedWhileItConnects) {
  PendingConnectTarget target;
  TWindowUnderTest window;
  window.FillIn(PlainFtp(target.Address()), target.Port(), kScriptUser, kScriptPassword);
  TEventPump pump;
  int calls = 0;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (++calls == 3) {
      window.Form->close();
    }
    pump(processAll);
  };
  QElapsedTimer clock;
  clock.start();
  window.Click("connectbutton");
  // The connect would wait two minutes; the close cut it short and no box followed the window.
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_GE(calls, 3);
  EXPECT_FALSE(window.Form->isVisible());
  EXPECT_FALSE(window.Connected());
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  window.Form.reset();
}

}  // namespace
