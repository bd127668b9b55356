// The running client as the updater finds and ends it, with stub clients in processes of their
// own (updater_test_peer copied as "qiro"), and the owner wait on the platform's manual clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/instance_markers.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "updater/client_process.h"
#include "updater/tests/updater_test_support.h"

namespace updater {
namespace {

using updatertest::StartPeer;

class ClientProcess : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& peer : peers_) updatertest::StopPeer(peer);
  }
  // A stub client started from `program`; its process id.
  win::DWORD Start(const std::string& program) {
    const std::string ready = folders_.temp.Path("ready" + std::to_string(peers_.size()));
    peers_.push_back(StartPeer(program, "client", ready));
    EXPECT_NE(nullptr, peers_.back().hProcess);
    return peers_.back().dwProcessId;
  }

  updatertest::Folders folders_;
  std::vector<win::PROCESS_INFORMATION> peers_;
};

TEST_F(ClientProcess, WithoutAClientTheWaitTakesNineAndAHalfSecondsAndFindsNoOwner) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  EXPECT_EQ(0u, FindClientProcessId());
  EXPECT_EQ(nullptr, FindTopWindowOfProcess(0));
  EXPECT_EQ(nullptr, WaitForClientWindow());
  EXPECT_EQ(9500, clock.Now().count());
}

TEST_F(ClientProcess, OnlyTheProgramFoldersClientOwnsTheWindowAndTheWaitEndsAtOnce) {
  // A program of the same name elsewhere is not the client.
  TempFolder elsewhere;
  Start(updatertest::InstallStubClient(elsewhere.Path()));
  const win::DWORD client = Start(updatertest::InstallStubClient(folders_.app.Path()));
  win::ShellRecorder shell;
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  EXPECT_EQ(client, FindClientProcessId());
  const win::HWND owner = WaitForClientWindow();
  ASSERT_NE(nullptr, owner);
  EXPECT_EQ(0, clock.Now().count());
  win::DWORD process = 0;
  win::GetWindowThreadProcessId(owner, &process);
  EXPECT_EQ(client, process);
  wchar_t title[64] = {};
  win::GetWindowTextW(owner, title, 64);
  EXPECT_EQ(std::wstring(core::kMainWindowTitle), title);
  // The search asked for the debug privilege (recorded, never needed here).
  ASSERT_FALSE(shell.PrivilegeChanges().empty());
  EXPECT_EQ(win::SE_DEBUG_NAME, shell.PrivilegeChanges()[0].name);
  EXPECT_TRUE(shell.PrivilegeChanges()[0].enable);
}

TEST_F(ClientProcess, KillEndsTheOwnersProcessFirstAndNeverAProgramElsewhere) {
  TempFolder elsewhere;
  Start(updatertest::InstallStubClient(elsewhere.Path()));
  const std::string stub = updatertest::InstallStubClient(folders_.app.Path());
  Start(stub);
  const win::DWORD second = Start(stub);
  const win::HWND owner = FindTopWindowOfProcess(second);
  ASSERT_NE(nullptr, owner);

  EXPECT_EQ(1, KillClientProcess(owner));
  EXPECT_TRUE(updatertest::Ended(peers_[2], 30000));
  EXPECT_FALSE(updatertest::Ended(peers_[1]));
  win::DWORD code = 0;
  win::GetExitCodeProcess(peers_[2].hProcess, &code);
  EXPECT_EQ(1u, code);

  EXPECT_EQ(1, KillClientProcess(nullptr));  // no owner: the first client there is
  EXPECT_TRUE(updatertest::Ended(peers_[1], 30000));
  EXPECT_EQ(1, KillClientProcess(nullptr));  // none left: nothing to end, the list was read
  EXPECT_FALSE(updatertest::Ended(peers_[0]));
}

}  // namespace
}  // namespace updater
