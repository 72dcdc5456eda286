// The program on a pseudo-terminal, for the tests of what it does for a
// person at a terminal: a run types into it and collects what it shows.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"
#include "SystemCp1251.h"

// Windows-1251 text as a UTF-8 terminal shows it.
inline std::string Utf8(std::string_view cp1251) {
  return Cp1251ToCodeset("UTF-8", cp1251);
}

inline long long NowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct TerminalOptions {
  bool LineMode = true;                // the terminal hands over whole lines
  std::string InputFile;               // standard input from this file instead of the terminal
  std::string OutputFile;              // standard output to this file instead of the terminal
  std::vector<std::string> Arguments;  // the program's command-line arguments
  std::vector<std::string> Prefix;     // words that start the program, such as a tracer
  std::vector<std::string> Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};  // its whole environment
  unsigned short Columns = 0;  // the window's width; 0: none told (the system's 0)
};

// The program with the slave side of a pseudo-terminal as its controlling
// terminal, under the C.UTF-8 locale unless told otherwise. The terminal
// neither echoes nor turns line feeds into CR LF, so that the master sees the
// program's bytes as written.
class TerminalRun {
 public:
  TerminalRun(const std::string& dir, const TerminalOptions& options = {}) {
    const std::string program = ProgramPath();
    winsize window{};
    window.ws_row = 24;
    window.ws_col = options.Columns;
    if (openpty(&Master, &Slave, nullptr, nullptr, options.Columns > 0 ? &window : nullptr) != 0)
      throw std::runtime_error("openpty failed");
    termios modes{};
    tcgetattr(Slave, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK);
    if (!options.LineMode) {
      modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      modes.c_cc[VMIN] = 1;
      modes.c_cc[VTIME] = 0;
    }
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(Slave, TCSANOW, &modes);
    Pid = fork();
    if (Pid < 0) throw std::runtime_error("fork failed");
    if (Pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(125);
      close(Master);
      if (login_tty(Slave) != 0) _exit(125);
      if (!options.InputFile.empty()) {
        int fd = open(options.InputFile.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) _exit(125);
        close(fd);
      }
      if (!options.OutputFile.empty()) {
        int fd = open(options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
        close(fd);
      }
      signal(SIGPIPE, SIG_DFL);
      std::vector<char*> environment;
      for (const std::string& entry : options.Environment)
        environment.push_back(const_cast<char*>(entry.c_str()));
      environment.push_back(nullptr);
      std::vector<char*> argv;
      for (const std::string& word : options.Prefix) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& word : options.Arguments) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      // A prefix is looked up on the test's own PATH; the program's
      // environment is only the one given.
      execvpe(argv[0], argv.data(), environment.data());
      _exit(127);
    }
    // The slave stays open here too, so that the terminal outlives the
    // program and its last output can still be read.
  }

  ~TerminalRun() {
    if (Pid > 0 && !Ended) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    close(Master);
    close(Slave);
  }

  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = write(Master, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw std::runtime_error("writing to the terminal failed");
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  // Whether the terminal hands the program each key as it comes (a line
  // editor has switched canonical input off). Keys typed before that are
  // taken by the terminal's own line editing: its Ctrl+W or Backspace, not
  // the program's.
  bool KeysGoStraightThrough() const {
    termios modes{};
    return tcgetattr(Slave, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
  }

  // Whether the program sleeps in a wait for its input (read, poll, ppoll,
  // pselect), as /proc tells of its system call: a key like Ctrl+C typed
  // before that meets a program at work, which it ends.
  bool WaitsForInput() const {
    std::ifstream call("/proc/" + std::to_string(Pid) + "/syscall");
    long number = -1;
    if (!(call >> number)) return false;
    return number == 0 || number == 7 || number == 23 || number == 270 || number == 271;
  }

  // Waits until `done` answers true, collecting the program's output
  // meanwhile; false when it does not in time.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMillis = 10000) {
    long long deadline = NowMillis() + timeoutMillis;
    while (!done()) {
      if (NowMillis() > deadline) return false;
      ReadSome(5);
    }
    return true;
  }

  // Collects what the program writes until `text` has appeared in all of its
  // output so far; false when it does not appear in time.
  bool WaitFor(std::string_view text, int timeoutMillis = 10000) {
    long long deadline = NowMillis() + timeoutMillis;
    while (Output.find(text) == std::string::npos) {
      long long left = deadline - NowMillis();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }

  // Waits for the end of the program and returns its exit code (-1 when it
  // did not end by itself in time); collects the rest of its output.
  int WaitForExit(int timeoutMillis = 10000) {
    long long deadline = NowMillis() + timeoutMillis;
    int status = 0;
    for (;;) {
      pid_t done = waitpid(Pid, &status, WNOHANG);
      if (done == Pid) break;
      if (NowMillis() > deadline) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        Ended = true;
        return -1;
      }
      ReadSome(20);
    }
    Ended = true;
    while (ReadSome(0)) {
    }
    if (WIFSIGNALED(status)) EndSignal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Output;  // everything the program wrote to the terminal
  int EndSignal = 0;   // the signal that ended it, once WaitForExit has seen it end

 private:
  bool ReadSome(int timeoutMillis) {
    pollfd fd{Master, POLLIN, 0};
    if (poll(&fd, 1, timeoutMillis) <= 0 || (fd.revents & POLLIN) == 0) return false;
    char buffer[4096];
    ssize_t got = read(Master, buffer, sizeof(buffer));
    if (got <= 0) return false;
    Output.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int Master = -1;
  int Slave = -1;
  pid_t Pid = -1;
  bool Ended = false;
};
