// The virtual card's own file handling, which every ALSA test relies on: a writer
// waits for the card's lock even when signals interrupt the wait, and what a writer
// killed in mid-save left behind is removed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "alsa_backend.h"

namespace alsa_test {
namespace {

namespace fs = std::filesystem;

fs::path CardDirectory(const char* card) {
  return fs::path(vcard::Environment::Get().Directory()) / card;
}

TEST_F(ServiceTest, AWriteWaitsForTheCardsLockThroughInterruptingSignals) {
  const HMIXER mixer = Open();
  const MIXERCONTROLA volume = Control(mixer, 0, 1, MIXERCONTROL_CONTROLTYPE_VOLUME);

  // Another process holds the card's lock until told to let go.
  int release[2];
  int holding[2];
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(holding), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int dir = open(CardDirectory(vcard::kCard).c_str(), O_RDONLY | O_DIRECTORY);
    flock(dir, LOCK_EX);
    char byte = 1;
    (void)!write(holding[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(holding[0], &byte, 1), 1);

  // A timer's signal to this thread, with a handler that does not restart calls, keeps
  // interrupting the wait; a helper thread lets the holder go after ten of them.
  static volatile sig_atomic_t interruptions = 0;
  interruptions = 0;
  struct sigaction action {};
  action.sa_handler = [](int) { interruptions = interruptions + 1; };
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  sigevent toThisThread{};
  toThisThread.sigev_notify = SIGEV_THREAD_ID;
  toThisThread.sigev_signo = SIGALRM;
  toThisThread._sigev_un._tid = gettid();  // SIGEV_THREAD_ID's target
  timer_t timer{};
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &toThisThread, &timer), 0);
  const itimerspec every5ms{{0, 5'000'000}, {0, 5'000'000}};
  timer_settime(timer, 0, &every5ms, nullptr);
  std::atomic<bool> written{false};
  std::thread letGo([&] {
    while (interruptions < 10 && !written)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char go = 1;
    (void)!write(release[1], &go, 1);
  });

  const MMRESULT result = Set(mixer, volume, {0}, 1);
  const bool waitedForTheHolder = interruptions >= 10;
  written = true;
  timer_delete(timer);
  letGo.join();
  sigaction(SIGALRM, &previous, nullptr);
  waitpid(holder, nullptr, 0);
  for (const int fd : {release[0], release[1], holding[0], holding[1]}) close(fd);

  EXPECT_EQ(result, MMSYSERR_NOERROR);
  EXPECT_TRUE(waitedForTheHolder);
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{0, 0}));
}

TEST_F(VcardTest, WhatAWriterKilledInMidSaveLeftIsRemovedByTheNextOpen) {
  const fs::path dir = CardDirectory(vcard::kCard);
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset PCM 10").status, 0);
  const fs::path leftovers[] = {dir / "state.a1B2c3", dir / "state.ZZZZZZ"};
  for (const fs::path& file : leftovers) std::ofstream(file) << "PCM Playback Volume=1,1\n";
  const fs::path keep[] = {dir / "state.lock", dir / "notes.txt", dir / "state.a1B2c3d"};
  for (const fs::path& file : keep) std::ofstream(file) << "x\n";

  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sget PCM").status, 0);
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : keep) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{10, 10}));
}

}  // namespace
}  // namespace alsa_test
