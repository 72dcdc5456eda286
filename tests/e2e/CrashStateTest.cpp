// Crashes at any instant of a writing command: the files a crash can leave are rebuilt from a trace
// of the command's requests to the system (every prefix of its changes, the last one torn part-way,
// a change the disk had not yet been made to keep lost), and the next opening must find each file
// exactly as before the command or exactly as after it, with no journal left. Then real kills at
// random moments on large files, and a journal that a user who may not write the file comes upon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"
#include "RecordBytes.h"
#include "SystemCallTracer.h"

namespace {

using systemcalls::Call;
using systemcalls::Descriptor;
using systemcalls::DescriptorOf;
using systemcalls::Hex;
using systemcalls::StringOf;

constexpr const char* PosixOnly = "crash states are rebuilt from the POSIX program's requests to the system";

// ---- The trace --------------------------------------------------------------

std::string Normal(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// A path argument, relative to the folder descriptor before it (or to the
// working folder).
std::string PathOf(std::string_view argument, const std::string& folder) {
  const std::string name = StringOf(argument).value_or("");
  return Normal(name.starts_with('/') ? name : folder + "/" + name);
}

// ---- The file system a crash leaves ------------------------------------------

// One change the command asked of the file system (or an opening, which
// names the descriptor later changes go through).
struct Change {
  enum Kind { Open, Write, WriteAt, Cut, Sync, Remove, Rename, Link } What = Open;
  int Fd = -1;
  std::string Path, To;     // Open, Remove, Rename, Link (Path empty: Link of Fd)
  std::string Bytes;        // Write, WriteAt
  std::int64_t Offset = 0;  // WriteAt's offset, Cut's length
  bool Create = false, Truncate = false, Unnamed = false, Folder = false;  // Open
};

bool IsWrite(const Change& c) {
  return c.What == Change::Write || c.What == Change::WriteAt || c.What == Change::Cut;
}

// The changes a traced run made to the files under `folder`; requests on
// anything else (the console, the libraries) are left out, and what the model
// cannot follow is added to *unknown.
std::vector<Change> ChangesIn(const std::string& trace, const std::string& folder, std::string* unknown) {
  std::vector<Change> changes;
  auto mine = [&](const std::string& path) { return path == folder || path.starts_with(folder + "/"); };
  for (const Call& call : systemcalls::CallsOf(trace)) {
    if (call.Failed() || call.Result.starts_with("?")) continue;
    const std::string& line = call.Line;
    const std::vector<std::string>& a = call.Arguments;
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    auto unknownCall = [&] { *unknown += line.substr(0, 300) + "\n"; };
    Change c;
    if (call.Name == "openat") {
      c.Path = PathOf(arg(1), DescriptorOf(arg(0)).Path);
      if (!mine(c.Path)) continue;
      const std::string flags = arg(2);
      c.Fd = DescriptorOf(call.Result).Number;
      c.Unnamed = flags.find("O_TMPFILE") != std::string::npos;
      c.Folder = !c.Unnamed && (flags.find("O_DIRECTORY") != std::string::npos || c.Path == folder);
      c.Create = flags.find("O_CREAT") != std::string::npos;
      c.Truncate = flags.find("O_TRUNC") != std::string::npos;
    } else if (call.Name == "write" || call.Name == "pwrite64" || call.Name == "ftruncate" ||
               call.Name == "fdatasync" || call.Name == "fsync" || call.Name == "fallocate") {
      const Descriptor d = DescriptorOf(arg(0));
      // An unnamed file shows as "FOLDER/#INODE (deleted)".
      if (!mine(d.Path)) continue;
      c.Fd = d.Number;
      if (call.Name == "fallocate") {
        // Room reserved without a change of length changes nothing seen.
        if (arg(1).find("FALLOC_FL_KEEP_SIZE") == std::string::npos) unknownCall();
        continue;
      }
      if (call.Name == "write" || call.Name == "pwrite64") {
        std::optional<std::string> bytes = StringOf(arg(1));
        if (!bytes) {
          unknownCall();
          continue;
        }
        c.What = call.Name == "write" ? Change::Write : Change::WriteAt;
        c.Bytes = bytes->substr(0, static_cast<std::size_t>(std::stoll(call.Result)));
        if (c.What == Change::WriteAt) c.Offset = std::stoll(arg(3));
      } else if (call.Name == "ftruncate") {
        c.What = Change::Cut;
        c.Offset = std::stoll(arg(1));
      } else {
        c.What = Change::Sync;
      }
    } else if (call.Name == "unlink" || call.Name == "unlinkat") {
      c.What = Change::Remove;
      c.Path = call.Name == "unlink" ? PathOf(arg(0), folder) : PathOf(arg(1), DescriptorOf(arg(0)).Path);
      if (!mine(c.Path)) continue;
    } else if (call.Name == "rename" || call.Name == "renameat" || call.Name == "renameat2") {
      c.What = Change::Rename;
      const bool plain = call.Name == "rename";
      c.Path = plain ? PathOf(arg(0), folder) : PathOf(arg(1), DescriptorOf(arg(0)).Path);
      c.To = plain ? PathOf(arg(1), folder) : PathOf(arg(3), DescriptorOf(arg(2)).Path);
      if (!mine(c.Path) && !mine(c.To)) continue;
    } else if (call.Name == "linkat") {
      c.What = Change::Link;
      const std::string from = StringOf(arg(1)).value_or("");
      c.To = PathOf(arg(3), DescriptorOf(arg(2)).Path);
      if (!mine(c.To)) continue;
      if (from.starts_with("/proc/self/fd/") && arg(4).find("AT_SYMLINK_FOLLOW") != std::string::npos)
        c.Fd = std::atoi(from.c_str() + 14);
      else
        c.Path = PathOf(arg(1), DescriptorOf(arg(0)).Path);
    } else {
      continue;
    }
    changes.push_back(c);
  }
  return changes;
}

// Names to files, files to bytes, descriptors to files: as much of a file
// system as the commands use.
struct FileSystem {
  std::map<std::string, std::size_t> Names;
  std::vector<std::string> Files;
  struct Opened {
    std::size_t File = 0;
    std::int64_t Offset = 0;  // where the next write goes
    bool Folder = false;
  };
  std::map<int, Opened> Descriptors;
  std::string Fault;  // a change the model cannot follow

  std::size_t NewFile(std::string bytes = {}) {
    Files.push_back(std::move(bytes));
    return Files.size() - 1;
  }
};

void Put(std::string& file, std::int64_t offset, std::string_view bytes) {
  const auto at = static_cast<std::size_t>(offset);
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  file.replace(at, bytes.size(), bytes);
}

// Applies `c`; `keep` bytes of a write only (a write torn by the crash), or
// nothing of its effect on the bytes when `lost` (a change the disk had
// not kept).
void Apply(FileSystem& fs, const Change& c, std::size_t keep, bool lost) {
  auto opened = fs.Descriptors.find(c.Fd);
  const bool onFile = opened != fs.Descriptors.end() && !opened->second.Folder;
  if (c.What != Change::Open && c.What != Change::Remove && c.What != Change::Rename &&
      !(c.What == Change::Link && c.Fd < 0) && !(c.What == Change::Sync && opened != fs.Descriptors.end()) &&
      !onFile) {
    fs.Fault +=
        "a change through descriptor " + std::to_string(c.Fd) + ", which the model did not see opened\n";
    return;
  }
  switch (c.What) {
    case Change::Open: {
      FileSystem::Opened o;
      o.Folder = c.Folder;
      if (c.Unnamed) {
        o.File = fs.NewFile();
      } else if (!c.Folder) {
        auto named = fs.Names.find(c.Path);
        if (named != fs.Names.end()) {
          o.File = named->second;
          if (c.Truncate && !lost) fs.Files[o.File].clear();
        } else if (c.Create) {
          o.File = fs.NewFile();
          if (!lost) fs.Names[c.Path] = o.File;
        } else {
          fs.Fault += "an opening of " + c.Path + ", which the model does not hold\n";
          return;
        }
      }
      fs.Descriptors[c.Fd] = o;
      break;
    }
    case Change::Write:
    case Change::WriteAt: {
      FileSystem::Opened& o = opened->second;
      const std::int64_t offset = c.What == Change::Write ? o.Offset : c.Offset;
      if (!lost) Put(fs.Files[o.File], offset, std::string_view(c.Bytes).substr(0, keep));
      if (c.What == Change::Write) o.Offset += static_cast<std::int64_t>(c.Bytes.size());
      break;
    }
    case Change::Cut:
      if (!lost) fs.Files[opened->second.File].resize(static_cast<std::size_t>(c.Offset), '\0');
      break;
    case Change::Sync: break;
    case Change::Remove:
      if (!lost) fs.Names.erase(c.Path);
      break;
    case Change::Rename: {
      if (lost) break;
      auto named = fs.Names.find(c.Path);
      if (named == fs.Names.end()) {
        fs.Fault += "a renaming of " + c.Path + ", which the model does not hold\n";
        return;
      }
      const std::size_t file = named->second;
      fs.Names.erase(named);
      fs.Names[c.To] = file;
      break;
    }
    case Change::Link:
      if (lost) {
      } else if (c.Fd >= 0) {
        fs.Names[c.To] = opened->second.File;
      } else if (fs.Names.count(c.Path) != 0) {
        fs.Names[c.To] = fs.Names[c.Path];
      } else {
        fs.Fault += "a link to " + c.Path + ", which the model does not hold\n";
      }
      break;
  }
}

// One way a crash can leave the files: the first `count` changes applied,
// the last one torn after `keep` bytes, the change numbered `lost` not kept.
struct CrashPoint {
  std::size_t Count = 0;
  std::size_t Keep = std::string::npos;
  std::size_t Lost = std::string::npos;
};

std::string Describe(const std::vector<Change>& changes, const CrashPoint& p) {
  auto one = [&](std::size_t i) {
    const Change& c = changes[i];
    static const char* names[] = {"open", "write", "pwrite", "ftruncate", "sync", "unlink", "rename", "link"};
    return Concat("#", i + 1, " ", names[c.What], " ", c.Path, c.To.empty() ? "" : " -> ", c.To, " fd ", c.Fd,
                  " offset ", c.Offset, " bytes ", c.Bytes.size());
  };
  std::string text = Concat("the first ", p.Count, " of ", changes.size(), " changes");
  if (p.Count > 0) text += ", the last being " + one(p.Count - 1);
  if (p.Keep != std::string::npos) text += Concat(", torn after ", p.Keep, " bytes");
  if (p.Lost != std::string::npos) text += ", with " + one(p.Lost) + " lost";
  return text;
}

// The names under a folder and their bytes.
using Files = std::map<std::string, std::string>;

FileSystem Replay(const Files& before, const std::string& folder, const std::vector<Change>& changes,
                  const CrashPoint& p) {
  FileSystem fs;
  for (const auto& [name, bytes] : before) fs.Names[folder + "/" + name] = fs.NewFile(bytes);
  for (std::size_t i = 0; i < p.Count; ++i) {
    Apply(fs, changes[i], i + 1 == p.Count ? p.Keep : std::string::npos, i == p.Lost);
  }
  return fs;
}

Files FilesOf(const FileSystem& fs, const std::string& folder) {
  Files files;
  for (const auto& [path, file] : fs.Names) {
    if (path.starts_with(folder + "/")) files[path.substr(folder.size() + 1)] = fs.Files[file];
  }
  return files;
}

// The changes among the first `count` that no later sync within them made
// safe, so that a power cut may lose any of them: the writes to a file
// until a sync of that file, the names made, removed or changed until a
// sync of the folder.
std::vector<std::size_t> Unsynced(const Files& before, const std::string& folder,
                                  const std::vector<Change>& changes, std::size_t count) {
  FileSystem fs;
  for (const auto& [name, bytes] : before) fs.Names[folder + "/" + name] = fs.NewFile(bytes);
  std::map<std::size_t, std::vector<std::size_t>> writes;  // file -> its writes not yet synced
  std::vector<std::size_t> names;
  for (std::size_t i = 0; i < count; ++i) {
    const Change& c = changes[i];
    auto opened = fs.Descriptors.find(c.Fd);
    const bool named = fs.Names.count(c.Path) != 0;
    if (IsWrite(c) && opened != fs.Descriptors.end()) writes[opened->second.File].push_back(i);
    if (c.What == Change::Open && c.Truncate && named) writes[fs.Names[c.Path]].push_back(i);
    if ((c.What == Change::Open && c.Create && !named && !c.Unnamed && !c.Folder) ||
        c.What == Change::Remove || c.What == Change::Rename || c.What == Change::Link)
      names.push_back(i);
    if (c.What == Change::Sync && opened != fs.Descriptors.end()) {
      if (opened->second.Folder)
        names.clear();
      else
        writes.erase(opened->second.File);
    }
    Apply(fs, c, std::string::npos, false);
  }
  for (const auto& [file, indices] : writes) names.insert(names.end(), indices.begin(), indices.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Every crash point of a run: each prefix; each prefix whose last change is
// a write torn after 512 and 4096 of its bytes and at the first 512- and
// 4096-byte boundary of the file within it; and each of these with one of
// the changes before that no sync had yet made safe lost.
std::vector<CrashPoint> CrashPoints(const Files& before, const std::string& folder,
                                    const std::vector<Change>& changes) {
  std::vector<CrashPoint> points;
  for (std::size_t count = 0; count <= changes.size(); ++count) {
    std::set<std::size_t> keeps = {std::string::npos};
    if (count > 0 &&
        (changes[count - 1].What == Change::Write || changes[count - 1].What == Change::WriteAt)) {
      const Change& last = changes[count - 1];
      for (std::size_t block : {512, 4096}) {
        std::set<std::size_t> cuts = {block};
        if (last.What == Change::WriteAt) {
          const auto offset = static_cast<std::size_t>(last.Offset);
          cuts.insert((offset / block + 1) * block - offset);
        }
        for (std::size_t keep : cuts) {
          if (keep < last.Bytes.size()) keeps.insert(keep);
        }
      }
    }
    const std::vector<std::size_t> unsynced = Unsynced(before, folder, changes, count);
    for (std::size_t keep : keeps) {
      points.push_back({count, keep});
      for (std::size_t lost : unsynced) {
        if (lost + 1 != count || keep == std::string::npos) points.push_back({count, keep, lost});
      }
    }
  }
  return points;
}

// ---- The model itself, on a made-up trace ---------------------------------------

TEST(CrashModel, FollowsOpeningsWritesCutsNamesAndUnnamedFiles) {
  const std::string d = "/d";
  auto fd = [](int n, const std::string& path) { return Concat(n, "<", Hex(path), ">"); };
  auto str = [](const std::string& bytes) { return Concat("\"", Hex(bytes), "\""); };
  const std::string trace = Concat(
      "123  openat(AT_FDCWD<", Hex(d), ">, ", str("f"), ", O_RDWR|O_CLOEXEC) = ", fd(3, "/d/f"), "\n",
      // Positioned writes, one of them beyond the end.
      "123  pwrite64(", fd(3, "/d/f"), ", ", str("XY"), ", 2, 1) = 2\n", "123  pwrite64(", fd(3, "/d/f"),
      ", ", str("Z"), ", 1, 6) = 1\n",
      // Console output and libraries are not the folder's.
      "123  write(1<", Hex("/dev/null"), ">, ", str("menu"), ", 4) = 4\n", "123  openat(AT_FDCWD<", Hex(d),
      ">, ", str("/lib/x.so"), ", O_RDONLY) = 4<", Hex("/lib/x.so"), ">\n", "123  ftruncate(", fd(3, "/d/f"),
      ", 5) = 0\n", "123  fdatasync(", fd(3, "/d/f"), ") = 0\n",
      // A journal made, written in order, removed; a write that failed changes nothing.
      "123  openat(AT_FDCWD<", Hex(d), ">, ", str("f-journal"),
      ", O_RDWR|O_CREAT|O_TRUNC, 0666) = ", fd(5, "/d/f-journal"), "\n", "123  write(", fd(5, "/d/f-journal"),
      ", ", str("ab"), ", 2) = 2\n", "123  write(", fd(5, "/d/f-journal"), ", ", str("cd"), ", 2) = 2\n",
      "123  write(", fd(5, "/d/f-journal"), ", ", str("ef"), ", 2) = -1 ENOSPC (No space left on device)\n",
      // An unnamed text, given a name through its descriptor, then the old one's.
      "123  openat(AT_FDCWD<", Hex(d), ">, ", str("/d"), ", O_WRONLY|O_CLOEXEC|O_TMPFILE, 0644) = 6<",
      Hex("/d/#77"), ">(deleted)\n", "123  write(6<", Hex("/d/#77"), ">(deleted), ", str("new"), ", 3) = 3\n",
      "123  linkat(AT_FDCWD<", Hex(d), ">, ", str("/proc/self/fd/6"), ", AT_FDCWD<", Hex(d), ">, ",
      str("/d/.t.tmp"), ", AT_SYMLINK_FOLLOW) = 0\n", "123  rename(", str("/d/.t.tmp"), ", ", str("/d/t.txt"),
      ") = 0\n", "123  openat(AT_FDCWD<", Hex(d), ">, ", str("."), ", O_RDONLY|O_DIRECTORY) = ", fd(7, "/d"),
      "\n", "123  fsync(", fd(7, "/d"), ") = 0\n", "123  unlinkat(", fd(7, "/d"), ", ", str("gone"),
      ", 0) = 0\n");
  std::string unknown;
  const std::vector<Change> changes = ChangesIn(trace, d, &unknown);
  EXPECT_EQ(unknown, "");
  ASSERT_EQ(changes.size(), 15u);
  const Files before = {{"f", "abcd"}, {"t.txt", "old"}, {"gone", "x"}};
  const FileSystem all = Replay(before, d, changes, {changes.size()});
  EXPECT_EQ(all.Fault, "");
  EXPECT_EQ(FilesOf(all, d),
            (Files{{"f", std::string("aXYd\0", 5)}, {"f-journal", "abcd"}, {"t.txt", "new"}}));
  // Before the cut, the file reached past its end with a hole.
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {3}), d).at("f"), std::string("aXYd\0\0Z", 7));
  // The second journal write torn after one byte.
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {8, 1}), d).at("f-journal"), "abc");
  // The first journal write lost: the second still goes to its own offset.
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {8, std::string::npos, 6}), d).at("f-journal"),
            std::string("\0\0cd", 4));
  // The unnamed text has its temporary name between the link and the renaming.
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {11}), d).at(".t.tmp"), "new");
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {11}), d).at("t.txt"), "old");
  // Writes after their file's last sync may be lost, and so may names made,
  // changed or removed after the folder's last sync; nothing before them.
  EXPECT_EQ(Unsynced(before, d, changes, 8), (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_EQ(Unsynced(before, d, changes, 4), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(Unsynced(before, d, changes, 5), (std::vector<std::size_t>{}));
  EXPECT_EQ(Unsynced(before, d, changes, 13), (std::vector<std::size_t>{5, 6, 7, 9, 10, 11}));
  EXPECT_EQ(Unsynced(before, d, changes, 15), (std::vector<std::size_t>{6, 7, 9, 14}));
  // A renaming lost: the old text keeps its name, the new one its temporary name.
  const Files renamingLost = FilesOf(Replay(before, d, changes, {12, std::string::npos, 11}), d);
  EXPECT_EQ(renamingLost.at("t.txt"), "old");
  EXPECT_EQ(renamingLost.at(".t.tmp"), "new");
  // The journal's name lost: its bytes are in a file nobody can find.
  EXPECT_EQ(FilesOf(Replay(before, d, changes, {8, std::string::npos, 5}), d).count("f-journal"), 0u);
  // A link lost but the renaming of its name kept cannot happen.
  EXPECT_NE(Replay(before, d, changes, {12, std::string::npos, 10}).Fault, "");
  // A write through a descriptor the model never saw opened is its fault, not a change dropped in silence.
  std::string strange;
  FileSystem fs = Replay(
      before, d, ChangesIn(Concat("write(", fd(9, "/d/f"), ", ", str("x"), ", 1) = 1\n"), d, &strange), {1});
  EXPECT_NE(fs.Fault, "");
}

// ---- The commands that write ----------------------------------------------------

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s %07d", prefix, i);
  return text;
}

// A course-1 student; every other one has fives in the second session, so
// that the selection takes it.
std::string RecordsOf(const char* prefix, int count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count) * recordbytes::RecordSize);
  for (int i = 0; i < count; ++i) {
    recordbytes::Record r;
    r.Name(Numbered(prefix, i)).Course(1).Group(i % 256);
    for (int s = 1; s <= 2; ++s) {
      for (int j = 1; j <= 5; ++j)
        r.Exam(s, j, Concat("E", j), s == 2 ? (i % 2 == 0 ? 5 : 3) : (i + j) % 4 + 2);
    }
    bytes += r.Bytes;
  }
  return bytes;
}

// The import's text of `count` students.
std::string TextOf(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 100);
  for (int i = 0; i < count; ++i) {
    text += Concat(Numbered("Txt", i), ": 1 ", i % 256, " \r\n");
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 5; ++j) text += Concat("T", j + 1, ": ", (i + s + j) % 4 + 2, " ");
      text += "\r\n";
    }
  }
  return text;
}

// The entry form's answers for one student.
std::string FormFor(const char* name) {
  std::string input = Concat(name, "\n1\n7\n");
  for (int k = 0; k < 10; ++k) input += Concat("F", k % 5 + 1, "\n", 5 - k % 2, "\n");
  return input;
}

// The load's CSV input of `count` students.
std::string CsvOf(int count) {
  std::string csv = "n,name,course,group,session,exam_number,exam,mark\n";
  for (int i = 1; i <= count; ++i) csv += Concat(i, ",", Numbered("Csv", i), ",0,5,,,,\n");
  return csv;
}

// A writing command: the files before it, the menu's answers (or the command
// line of a load), and the files it writes: record files, whose next opening
// puts them right, and text files.
struct WritingCommand {
  std::string Name;
  Files Before;
  std::string Input;
  std::vector<std::string> Arguments;
  std::vector<std::string> RecordFiles = {"f"};
  std::vector<std::string> TextFiles = {};
};

constexpr std::size_t WritingCommandCount = 14;

// Writing command number `k` on a record file of `n` records (one at a time:
// at 10^5 records each holds files of tens of megabytes).
WritingCommand WritingCommandOf(int n, std::size_t k) {
  const std::string f = RecordsOf("Old", n);
  const std::string open = "2\nf\n";
  switch (k) {
    case 0: return {"add", {{"f", f}}, open + "3\n" + FormFor("Added") + "0\n", {}};
    case 1: return {"delete of the middle record", {{"f", f}}, Concat(open, "4\n", n / 2, "\n0\n"), {}};
    case 2: return {"delete of the last record", {{"f", f}}, Concat(open, "4\n", n, "\n0\n"), {}};
    case 3: return {"modify", {{"f", f}}, Concat(open, "5\n", n / 2, "\n", FormFor("Modified"), "0\n"), {}};
    case 4:
      return {"import over a larger file", {{"f", f}, {"t.txt", TextOf(n / 2)}}, open + "9\nt.txt\n0\n", {}};
    case 5:
      return {"import over a smaller file",
              {{"f", f}, {"t.txt", TextOf(n + n / 4 + 1)}},
              open + "9\nt.txt\n0\n",
              {}};
    case 6: return {"selection into a new file", {{"f", f}}, open + "7\nr\n0\n", {}, {"f", "r"}};
    case 7:
      return {"selection into an existing file",
              {{"f", f}, {"r", RecordsOf("Res", n)}},
              open + "7\nr\n0\n",
              {},
              {"f", "r"}};
    case 8: return {"create over an existing file", {{"f", f}}, "1\nf\ny\n0\n", {}};
    case 9:
      return {"export over an existing text",
              {{"f", f}, {"out.txt", "the old text\r\n"}},
              open + "8\nout.txt\n0\n",
              {},
              {"f"},
              {"out.txt"}};
    case 10:
      return {
          "load replacing the records", {{"f", f}, {"in.csv", CsvOf(n / 2)}}, "", {"load", "f", "in.csv"}};
    case 11:
      return {"load --append", {{"f", f}, {"in.csv", CsvOf(n / 2)}}, "", {"load", "--append", "f", "in.csv"}};
    // The groups are the records' numbers modulo 256: a span from the
    // third record on is changed, and what follows the second record moves up.
    case 12: return {"set", {{"f", f}}, "", {"set", "f", "--group=2-5,200", "course=+1", "mark:2:E1=4"}};
    default: return {"delete", {{"f", f}}, "", {"delete", "f", "--group=1,3-4"}};
  }
}

RunResult RunWriting(const WritingCommand& c, const std::string& dir, RunOptions options = {}) {
  if (c.Arguments.empty()) return RunProgram(dir, c.Input, options);
  std::vector<std::string> argv = options.Prefix;
  options.Prefix.clear();
  for (const std::string& word : ProgramCommand()) argv.push_back(word);
  argv.insert(argv.end(), c.Arguments.begin(), c.Arguments.end());
  options.Environment.push_back("LC_ALL=C.UTF-8");
  return RunCommand(argv, dir, "", options);
}

// A folder's files (no sub-folders are made) and their bytes.
Files FilesIn(const std::string& dir) {
  Files files;
  for (const std::string& name : NamesIn(dir)) files[name] = ReadFileBytes(dir + "/" + name);
  return files;
}

void MakeFiles(const std::string& dir, const Files& files) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

std::optional<std::string> FileIn(const Files& files, const std::string& name) {
  auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// Names, sizes and a checksum of the bytes, short enough for a failure's message.
std::string Digest(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) {
    std::uint64_t sum = 14695981039346656037ull;
    for (char c : bytes) sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    text += Concat(name, ": ", bytes.size(), " bytes, checksum ", sum, "\n");
  }
  return text;
}

std::string Shown(const std::optional<std::string>& file) {
  return file ? Concat(file->size(), " bytes") : std::string("no file");
}

// What is wrong with `dir` after the recovery: a file that is neither as
// before nor as after the command, or a journal left; empty when nothing.
std::string WrongIn(const std::string& dir, const WritingCommand& c, const Files& after) {
  std::string wrong;
  std::vector<std::string> names = c.RecordFiles;
  names.insert(names.end(), c.TextFiles.begin(), c.TextFiles.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    const std::optional<std::string> got =
        FileExists(path) ? std::optional(ReadFileBytes(path)) : std::nullopt;
    const std::optional<std::string> old = FileIn(c.Before, name), now = FileIn(after, name);
    // A record file that the command created and had not committed may stay,
    // empty, as embedded record stores leave a new file: no record of it is
    // lost or half written.
    const bool madeAndEmpty =
        !old && got && got->empty() &&
        std::find(c.RecordFiles.begin(), c.RecordFiles.end(), name) != c.RecordFiles.end();
    if (got != old && got != now && !madeAndEmpty)
      wrong += Concat(name, " is neither as before (", Shown(old), ") nor as after (", Shown(now),
                      "): ", Shown(got), "\n");
  }
  // A journal is left wrongly when its record file is there to be put right;
  // one whose new record file lost its name in the crash has no file to
  // give anything back to, and the next creation of that name takes it.
  for (const std::string& name : c.RecordFiles) {
    if (FileExists(dir + "/" + name + "-journal") && FileExists(dir + "/" + name))
      wrong += name + "-journal is left\n";
  }
  return wrong;
}

// strace, writing to `trace` every request that can change a file, each
// descriptor with its path, every string whole and in hex.
std::vector<std::string> TracingTo(const std::string& trace) {
  return systemcalls::Tracer{.Calls =
                                 "openat,write,pwrite64,ftruncate,fdatasync,fsync,unlink,unlinkat,rename,"
                                 "renameat,renameat2,linkat,fallocate",
                             .Log = trace,
                             .Threads = true,
                             .Paths = true,
                             .Hex = true,
                             .StringBytes = 1000000}
      .Prefix();
}

struct CrashStates : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~CrashStates() override { RemoveTree(Dir); }
  void SetUp() override {
    if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
    SKIP_WITHOUT_TRACER(Dir);
  }
};

TEST_F(CrashStates, EveryCrashOfAWritingCommandLeavesEachFileAsBeforeOrAsAfter) {
  const std::string run = std::filesystem::canonical(Dir).string() + "/run";
  const std::string state = Dir + "/state";
  const std::string trace = Dir + "/trace";
  for (std::size_t k = 0; k < WritingCommandCount; ++k) {
    const WritingCommand c = WritingCommandOf(8, k);
    SCOPED_TRACE(c.Name);
    MakeFiles(run, c.Before);
    RunOptions traced;
    traced.Prefix = TracingTo(trace);
    RunResult ran = RunWriting(c, run, traced);
    ASSERT_EQ(ran.ExitCode, 0) << ran.Err;
    const Files after = FilesIn(run);
    ASSERT_NE(Digest(after), Digest(c.Before)) << "the command changed nothing";
    std::string unknown;
    const std::vector<Change> changes = ChangesIn(ReadFileBytes(trace), run, &unknown);
    EXPECT_EQ(unknown, "") << "requests the model cannot follow";
    // The model, given every change, ends where the command did.
    const FileSystem whole = Replay(c.Before, run, changes, {changes.size()});
    ASSERT_EQ(whole.Fault, "");
    ASSERT_EQ(Digest(FilesOf(whole, run)), Digest(after)) << "the model does not follow the command";
    std::set<std::string> seen;
    int states = 0, failures = 0;
    for (const CrashPoint& p : CrashPoints(c.Before, run, changes)) {
      const FileSystem fs = Replay(c.Before, run, changes, p);
      // A change lost that a later one needs (a name renamed after its
      // making was lost) is no state a disk can be left in.
      if (p.Lost != std::string::npos && !fs.Fault.empty()) continue;
      ASSERT_EQ(fs.Fault, "") << Describe(changes, p);
      const Files crashed = FilesOf(fs, run);
      std::string key;
      for (const auto& [name, bytes] : crashed) key += Concat(name, '\0', bytes.size(), '\0', bytes);
      if (!seen.insert(key).second) continue;
      ++states;
      MakeFiles(state, crashed);
      for (const std::string& name : c.RecordFiles) {
        if (!FileExists(state + "/" + name)) continue;
        RunResult opened = RunProgram(state, "2\n" + name + "\n0\n");
        EXPECT_EQ(opened.ExitCode, 0) << Describe(changes, p) << "\n" << opened.Err;
      }
      const std::string wrong = WrongIn(state, c, after);
      if (!wrong.empty() && ++failures <= 3)
        ADD_FAILURE() << "after a crash at " << Describe(changes, p) << ":\n" << wrong;
    }
    EXPECT_GE(states, 3);
    EXPECT_EQ(failures, 0) << "crash states that recovered wrong, of " << states;
  }
}

// ---- A journal that the user may not play back ------------------------------------

// The files an import left when it was ended with its journal whole and its
// first write of records (a batch: here all of them) made over the old ones,
// rebuilt from its trace.
Files InterruptedImport(const std::string& dir, const WritingCommand& import) {
  const std::string run = std::filesystem::canonical(dir).string() + "/run";
  const std::string trace = dir + "/trace";
  MakeFiles(run, import.Before);
  RunOptions traced;
  traced.Prefix = TracingTo(trace);
  RunResult ran = RunWriting(import, run, traced);
  EXPECT_EQ(ran.ExitCode, 0) << ran.Err;
  std::string unknown;
  const std::vector<Change> changes = ChangesIn(ReadFileBytes(trace), run, &unknown);
  FileSystem fs = Replay(import.Before, run, {}, {});
  int recordWrites = 0;
  for (const Change& c : changes) {
    Apply(fs, c, std::string::npos, false);
    auto opened = fs.Descriptors.find(c.Fd);
    const bool onRecordFile = opened != fs.Descriptors.end() && !opened->second.Folder &&
                              fs.Names.count(run + "/f") != 0 && opened->second.File == fs.Names[run + "/f"];
    if (c.What == Change::WriteAt && onRecordFile && ++recordWrites == 1) break;
  }
  std::filesystem::remove_all(run);
  std::filesystem::remove(trace);
  return FilesOf(fs, run);
}

// A user who may not write the record file (or its folder) finds a whole
// journal beside it: the query refuses with one line and reads nothing, and
// both files stay as they are for someone who may write them, whose next
// query plays the journal back.
TEST_F(CrashStates, AQueryThatMayNotPlayAWholeJournalBackRefusesAndChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a query as another user needs root";
  const WritingCommand import = WritingCommandOf(8, 4);
  ASSERT_EQ(import.Name, "import over a larger file");
  const Files crashed = InterruptedImport(Dir, import);
  ASSERT_EQ(crashed.count("f-journal"), 1u) << "the import made no journal";
  ASSERT_NE(crashed.at("f"), import.Before.at("f")) << "the record file was not yet written";
  const std::string refused =
      "students: f: незаконченное изменение (журнал рядом с файлом); файл должен открыть тот, кто может в "
      "него "
      "писать\n";
  struct Case {
    const char* Name;
    unsigned FileMode, FolderMode;
  };
  for (Case k : {Case{"a read-only file", 0644, 0777}, Case{"a read-only folder", 0666, 0755}}) {
    SCOPED_TRACE(k.Name);
    const std::string dir = Dir + "/kept";
    MakeFiles(dir, crashed);
    for (const auto& [name, bytes] : crashed) ::chmod((dir + "/" + name).c_str(), k.FileMode);
    ::chmod(dir.c_str(), k.FolderMode);
    WriteFileBytes(Dir + "/in.csv", CsvOf(2));
    ::chmod((Dir + "/in.csv").c_str(), 0644);
    const std::vector<std::string> queries[] = {
        {"count", "f"}, {"list", "f"}, {"load", "f", Dir + "/in.csv"}};
    for (const std::vector<std::string>& query : queries) {
      SCOPED_TRACE(query[0]);
      WritingCommand asNobody;
      asNobody.Arguments = query;
      RunOptions nobody;
      nobody.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      RunResult run = RunWriting(asNobody, dir, nobody);
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, refused);
      EXPECT_EQ(Digest(FilesIn(dir)), Digest(crashed));
    }
    WritingCommand asOwner;
    asOwner.Arguments = {"count", "f"};
    RunResult owner = RunWriting(asOwner, dir);
    EXPECT_EQ(owner.ExitCode, 0) << owner.Err;
    EXPECT_EQ(owner.Out, "8\n");
    EXPECT_EQ(Digest(FilesIn(dir)), Digest(import.Before));
    ::chmod(dir.c_str(), 0777);
  }
}

// ---- Kills --------------------------------------------------------------------

// SIGKILL at random moments of each writing command on 10^5 records: at a
// random time within the command's own length, once a name has appeared in
// the folder (the journal, the result, the text's temporary name), or once
// the file it writes has changed its size; then a query, which puts the
// file right at its opening.
struct Kills : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Kills() override { RemoveTree(Dir); }
};

TEST_F(Kills, AKillAtARandomMomentLeavesEachFileAsBeforeOrAsAfterTheNextQuery) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "SIGKILL is sent to the POSIX program only";
  const std::string run = Dir + "/run";
  const auto seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
  SCOPED_TRACE(Concat("random seed ", seed));
  std::mt19937 random(seed);
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  };
  for (std::size_t k = 0; k < WritingCommandCount; ++k) {
    const WritingCommand c = WritingCommandOf(100000, k);
    SCOPED_TRACE(c.Name);
    MakeFiles(run, c.Before);
    const Clock::time_point started = Clock::now();
    RunResult whole = RunWriting(c, run);
    const auto took = since(started);
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    const Files after = FilesIn(run);
    const std::string written = run + "/" + (c.TextFiles.empty() ? c.RecordFiles.back() : c.TextFiles.back());
    for (int kill = 0; kill < 3; ++kill) {
      MakeFiles(run, c.Before);
      const std::int64_t size = FileSize(written);
      const std::size_t names = NamesIn(run).size();
      const int trigger = static_cast<int>(random() % 3);
      const long long wait = static_cast<long long>(random() % static_cast<unsigned>(took + 1));
      std::optional<Clock::time_point> armed;
      RunOptions options;
      options.KillWhen = [&] {
        if (!armed) {
          if (trigger == 0 || (trigger == 1 && NamesIn(run).size() > names) ||
              (trigger == 2 && FileSize(written) != size))
            armed = Clock::now();
          else
            return false;
        }
        return since(*armed) >= (trigger == 0 ? wait : wait / 4);
      };
      const char* triggers[] = {"", "after a name appeared, then ", "after the file changed, then "};
      SCOPED_TRACE(Concat("kill ", kill + 1, " ", triggers[trigger], trigger == 0 ? wait : wait / 4, " ms"));
      RunResult killed = RunWriting(c, run, options);
      for (const std::string& name : c.RecordFiles) {
        if (!FileExists(run + "/" + name)) continue;
        WritingCommand query;
        query.Arguments = {"count", name};
        RunResult counted = RunWriting(query, run);
        EXPECT_EQ(counted.ExitCode, 0) << counted.Err;
      }
      EXPECT_EQ(WrongIn(run, c, after), "") << (killed.Killed ? "killed" : "not killed: it ended first");
    }
  }
}

}  // namespace
