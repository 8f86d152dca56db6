// A private Xvfb for one test program: started on a free display number, stopped (by
// its process id) when the program ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Starts Argv (a program found on PATH) with the environment as it is; answers its id.
inline pid_t Spawn(std::vector<std::string> Argv) {
  // Built before the fork: the child of a threaded process may only exec.
  std::vector<char*> args;
  for (auto& a : Argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline void Stop(pid_t Pid) {
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  int status = 0;
  waitpid(Pid, &status, 0);
}

class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& Geometry = "1024x768x24") {
    int n = 150 + getpid() % 200;
    while (std::filesystem::exists(Socket(n)) ||
           std::filesystem::exists(std::string("/tmp/.X").append(std::to_string(n)) + "-lock"))
      ++n;
    name_ = std::string(":").append(std::to_string(n));
    pid_ = Spawn({"Xvfb", name_, "-screen", "0", Geometry, "-nolisten", "tcp", "-noreset"});
    const std::string socket = Socket(n);
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ready_ = std::filesystem::exists(socket);
  }
  ~PrivateDisplay() { Stop(pid_); }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& Name() const { return name_; }
  bool Ready() const { return ready_; }

 private:
  static std::string Socket(int n) {
    return std::string("/tmp/.X11-unix/X").append(std::to_string(n));
  }

  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace test
