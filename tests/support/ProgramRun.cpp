// Running the program under test and handling its files.
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts the program under test as a child process, feeds its input through a pipe while
// collecting both outputs, and reports how it ended; the rest prepares and inspects the files such
// runs work on. RunProgram and RunStudents build a command line and hand it to RunCommand, which
// does all the process work. Environment variables choose the program and its launcher; the
// built-in STUDENTS_EXE serves when STUDENTS_PROGRAM is unset or empty. Cp turns the UTF-8 of the
// test sources into the Windows-1251 bytes that the dialogue uses.
std::string ProgramPath() {
  const char* chosen = std::getenv("STUDENTS_PROGRAM");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return STUDENTS_EXE;
}

// The prefix is split at white space with no regard for quotes, so a launcher word cannot contain
// a space. The program's path is added whole.
std::vector<std::string> ProgramCommand() {
  std::vector<std::string> words;
  const char* prefix = std::getenv("STUDENTS_PROGRAM_PREFIX");
  std::istringstream launcher(prefix != nullptr ? prefix : "");
  for (std::string word; launcher >> word;) words.push_back(word);
  words.push_back(ProgramPath());
  return words;
}

std::string ProgramFileName() {
  return std::filesystem::path(ProgramPath()).filename().string();
}

bool TestingWindowsProgram() {
  const char* target = std::getenv("STUDENTS_TARGET");
  return target != nullptr && std::string_view(target) == "windows";
}

// mkdtemp replaces the X's in place, hence the writable copy ended by a zero byte. The caller
// removes the folder with RemoveTree.
std::string MakeScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "students-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Other users (the unprivileged runs) must be able to work in it.
  ::chmod(buffer.data(), 0777);
  return buffer.data();
}

// Errors are dropped because fixtures call this from their destructors, where an exception would
// end the test process.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

namespace {

// The limit, 256 MiB, applies to standard output and standard error separately.
constexpr std::size_t MaxCollectedOutput = 256u << 20;

// The monotonic clock does not jump when the system time is set, so a deadline built on it stays
// right.
long long NowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::vector<std::string> QueryLocale() {
  if (TestingWindowsProgram()) return {"LANG=ru_RU.UTF-8", "LC_ALL=ru_RU.UTF-8"};
  return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

std::string QueryText(std::string_view utf8) {
  return TestingWindowsProgram() ? Cp(utf8) : std::string(utf8);
}

// The locale entries go after the caller's, and a later entry replaces an earlier one of the same
// name. A run that needs another LC_ALL must therefore go through RunCommand.
RunResult RunStudents(const std::string& dir, const std::vector<std::string>& arguments,
                      std::string_view input, RunOptions options) {
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> locale = QueryLocale();
  options.Environment.insert(options.Environment.end(), locale.begin(), locale.end());
  return RunCommand(argv, dir, input, options);
}

// Throws when a pipe or the fork fails. What goes wrong later is told by the result: exit code 125
// when the child cannot enter `dir` or open a redirected file, 127 when the command cannot be
// started.
RunResult RunCommand(const std::vector<std::string>& argv, const std::string& dir, std::string_view input,
                     const RunOptions& options) {
  std::vector<std::string> full = options.Prefix;
  full.insert(full.end(), argv.begin(), argv.end());
  int in[2], out[2], err[2];
  // Close-on-exec, so that programs started at once from several threads do
  // not hold each other's pipes open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child must leave through exec or _exit: returning would run the tests a second time, and
  // exit would flush buffers copied from the parent.
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(125);
    if (options.CloseStdin) {
      close(0);
    } else if (!options.StdinPath.empty()) {
      // Opened after the chdir, so a relative path counts from `dir`.
      int fd = open(options.StdinPath.c_str(), O_RDONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 0);
      close(fd);
    } else {
      // The copy made by dup2 does not inherit close-on-exec, so it survives the exec although the
      // pipe's own descriptor does not.
      dup2(in[0], 0);
    }
    // Unless output goes to the pipe, the parent sees its end at once and result.Out stays empty,
    // so a stage that waits for text never starts.
    if (options.CloseStdout) {
      close(1);
    } else if (options.StdoutFd >= 0) {
      dup2(options.StdoutFd, 1);
    } else if (!options.StdoutPath.empty()) {
      int fd = open(options.StdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    if (options.CloseStderr) {
      close(2);
    } else {
      dup2(err[1], 2);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The program starts with its standard descriptors only, whatever the
    // test process holds open, and with the default reaction to SIGPIPE and
    // to the requests to end, none blocked: only its own handling may keep it
    // alive on a closed pipe or hold a signal back. (A shell without job
    // control starts its background commands ignoring SIGINT, and an ignored
    // signal stays ignored through exec.)
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // putenv keeps the pointer it is given, so each entry needs a copy of its own.
    for (const std::string& entry : options.Environment) putenv(strdup(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must give up the child's ends: while it held a write end itself, reading the
  // outputs would never reach their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input and read both outputs together, so that neither side can
  // block the other; a program that stops reading early is no error.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write of a long input could stop the parent while the child waits for its full
  // output pipe to be read, and neither would go on.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  RunResult result;
  std::string pending(input);  // everything to feed so far, stages included
  std::size_t fed = 0;
  std::size_t nextStage = 0;
  std::size_t searchFrom = 0;  // where the next stage looks for its text
  bool inOpen = true, outOpen = true, errOpen = true;
  long long deadline = NowMillis() + static_cast<long long>(options.TimeoutSeconds) * 1000;
  for (;;) {
    // A stage is tried only when all earlier input has been written. The search resumes behind the
    // last match, so a prompt that appears twice can serve two stages: a match of length 2 at
    // offset 10 moves the start to 12. The action runs before the stage's input is queued.
    while (inOpen && fed == pending.size() && nextStage < options.Stages.size()) {
      const RunStage& stage = options.Stages[nextStage];
      std::size_t found = result.Out.find(stage.AfterOutput, searchFrom);
      if (found == std::string::npos) break;
      searchFrom = found + stage.AfterOutput.size();
      if (stage.Action) stage.Action();
      pending += stage.Input;
      ++nextStage;
    }
    // Closing the pipe gives the program its end of input, which must wait until the last stage
    // has been fed.
    if (inOpen && fed == pending.size() && nextStage == options.Stages.size()) {
      close(in[1]);
      inOpen = false;
    }
    if (!outOpen && !errOpen) break;
    // The signal is sent once at most. AfterKill runs straight after it, when the child may not
    // have ended yet.
    if (options.KillWhen && !result.Killed && options.KillWhen()) {
      kill(pid, options.KillSignal);
      result.Killed = true;
      if (options.AfterKill) options.AfterKill();
    }
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    // Input is polled only while some is pending; an idle pipe with room is always ready and would
    // make the loop spin.
    if (inOpen && fed < pending.size()) fds[n++] = {in[1], POLLOUT, 0};
    long long left = deadline - NowMillis();
    if (left <= 0) {
      // The kill also shows up as a signal in the result, so this flag tells a timeout from other
      // ends. Output collected so far is kept.
      result.TimedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A kill condition is asked again every few milliseconds.
    if (options.KillWhen && !result.Killed && left > 2) left = 2;
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, a hang-up or error included: the read or write below then reports the
      // end and closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        // A write may take only part of the input; `fed` remembers where the next one continues.
        ssize_t put = write(in[1], pending.data() + fed, pending.size() - fed);
        if (put > 0) fed += static_cast<std::size_t>(put);
        if (put < 0 && errno != EAGAIN) {
          // The program no longer reads: nothing more can be given to it.
          close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        close(fds[i].fd);
        (isOut ? outOpen : errOpen) = false;
      } else {
        std::string& into = isOut ? result.Out : result.Err;
        into.append(buffer, static_cast<std::size_t>(got));
        // A program that runs away with its output must fail its test, not
        // take the whole test process down with it.
        if (into.size() > MaxCollectedOutput && !result.OutputOverflow) {
          // The flag keeps the kill from being repeated. The loop goes on reading until the pipes
          // end.
          result.OutputOverflow = true;
          kill(pid, SIGKILL);
        }
      }
    }
  }
  if (inOpen) close(in[1]);
  if (outOpen) close(out[0]);
  if (errOpen) close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child either exits or dies of a signal, so one of the two fields is set and the other keeps
  // its default.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

RunResult RunProgram(const std::string& dir, std::string_view input, const RunOptions& options) {
  return RunCommand(ProgramCommand(), dir, input, options);
}

bool RunByCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// An empty entry in PATH means the current folder: "/usr/bin::/bin" is tried as /usr/bin, "." and
// /bin.
bool ToolInstalled(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    if (::access(((folder.empty() ? "." : folder) + "/" + tool).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The folder is created even when the mount fails; Mounted tells whether the size limit holds, and
// Why gives the reason if not.
SmallFileSystem::SmallFileSystem(const std::string& at, const std::string& size) : At(at) {
  std::filesystem::create_directory(At);
  if (::geteuid() != 0) {
    Why = "mounting a small file system needs root";
    return;
  }
  RunResult mount = RunCommand({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", At}, At, "");
  Mounted = mount.ExitCode == 0;
  if (!Mounted) Why = "this machine does not let tests mount a tmpfs: " + mount.Err;
}

SmallFileSystem::~SmallFileSystem() {
  // Runs from "/", since a process working inside the mount would keep it busy.
  if (Mounted) RunCommand({"umount", At}, "/", "");
}

// The lock belongs to the open file description, so it also conflicts with another opening of the
// file in the same process. The request does not wait: a conflict returns false. F_UNLCK as `type`
// releases it.
bool SetRecordFileLock(int fd, short type) {
  // The byte far beyond any record that the program locks.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = off_t{1} << 62;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// A missing file reads as "", just like an empty one; FileExists or FileSize tells them apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Looks through the descriptors of running processes in /proc, which also finds files already
// removed from the folder. Processes that end or refuse access meanwhile are passed over; -1 means
// no match.
std::int64_t LargestOpenFileIn(const std::string& folder, std::string_view namePrefix) {
  namespace fs = std::filesystem;
  // The links in /proc hold resolved paths, so the folder must be resolved too before the prefixes
  // are compared.
  const std::string prefix = fs::weakly_canonical(folder).string() + "/" + std::string(namePrefix);
  std::int64_t largest = -1;
  std::error_code failed;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", failed)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", gone)) {
      std::error_code unread;
      const std::string target = fs::read_symlink(fd.path(), unread).string();
      if (unread || !target.starts_with(prefix)) continue;
      struct stat info {};
      if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
        largest = std::max(largest, static_cast<std::int64_t>(info.st_size));
    }
  }
  return largest;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Expects valid UTF-8 of at most three bytes a character and throws for one without a mapping
// here. "П" is D0 9F: the lead gives 0x10, the next byte makes 0x41F, and 0x41F - 0x410 + 0xC0 =
// 0xCF. Ё and ё lie outside the continuous range and are mapped singly.
std::string Cp(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t c;
    std::size_t length;
    if (lead < 0x80) {
      c = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      length = 2;
    } else {
      c = lead & 0x0F;
      length = 3;
    }
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if (c >= 0x410 && c <= 0x44F)
      out.push_back(static_cast<char>(c - 0x410 + 0xC0));
    else if (c == 0x401)
      out.push_back(static_cast<char>(0xA8));
    else if (c == 0x451)
      out.push_back(static_cast<char>(0xB8));
    else if (c == 0x2116)
      out.push_back(static_cast<char>(0xB9));
    else if (c == 0x2014)  // the em dash
      out.push_back(static_cast<char>(0x97));
    else if (c == 0x2026)  // the ellipsis
      out.push_back(static_cast<char>(0x85));
    else if (c == 0xAB || c == 0xBB)  // « and », which stand at their own code points
      out.push_back(static_cast<char>(c));
    else
      throw std::runtime_error("no Windows-1251 form in a test text");
  }
  return out;
}
