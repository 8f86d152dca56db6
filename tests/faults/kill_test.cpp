// The program killed (SIGKILL) at random moments inside its exit sequence: the settings
// file always parses, and each value is the one it had before or after the write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/registry/registry.h"

namespace {

std::string g_exitLoop;  // the child program's path

// Starts the child and waits for its "ready"; answers its pid.
pid_t StartChild() {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(g_exitLoop.c_str(), g_exitLoop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char line[16] = {};
  const ssize_t got = read(out[0], line, sizeof line - 1);
  close(out[0]);
  return got > 0 ? pid : -1;
}

}  // namespace

TEST(KillTest, TheSettingsSurviveAKillAtAnyMomentOfTheExitSequence) {
  char folder[] = "/tmp/tarnwick-kill-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_CONFIG_HOME", folder, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay(0, 30000);  // microseconds
  int rounds = 0;
  int lastX = 0, lastY = 0;
  for (; rounds < 200; ++rounds) {
    const pid_t pid = StartChild();
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, round " << rounds;

    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false)) << "round " << rounds;
    // Each sequence writes "x" then "y", one pixel on from the last: so "x" is never
    // behind "y", and neither goes back to an older value.
    const int x = reg.ReadInteger("x"), y = reg.ReadInteger("y");
    EXPECT_GE(x, y) << "round " << rounds;
    EXPECT_GE(x, lastX) << "round " << rounds;
    EXPECT_GE(y, lastY) << "round " << rounds;
    lastX = x;
    lastY = y;
    EXPECT_EQ(reg.ReadInteger("width"), 544);
    EXPECT_EQ(reg.ReadInteger("master"), 65535);  // the first run's: the line at level 0
    if (HasFailure()) break;
  }
  EXPECT_EQ(rounds, 200);
  std::filesystem::remove_all(folder);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kill_tests EXIT_LOOP\n");
    return 2;
  }
  g_exitLoop = argv[1];
  return RUN_ALL_TESTS();
}
