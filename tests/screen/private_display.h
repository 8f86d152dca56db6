// A private Xvfb for one test program: started on a display number it picks itself
// (-displayfd), so test programs running at once never race for one; stopped (by its
// process id) when the program ends.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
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

// The processor time a process has used so far (user and system), in seconds; 0 when
// it cannot be read. On a shared machine this, not the clock, is what a piece of work
// costs.
inline double ProcessorSeconds(pid_t Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The fields after the name, which is in parentheses and may hold blanks: state is
  // the first, utime and stime the 12th and 13th.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& Geometry = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Xvfb writes the number it took to the pipe's write end, inherited across exec.
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", Geometry,
                  "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string number;
    pollfd reader{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&reader, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ready_ = c == '\n' && !number.empty();
    name_ = ":" + number;
  }
  ~PrivateDisplay() { Stop(pid_); }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& Name() const { return name_; }
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace test
