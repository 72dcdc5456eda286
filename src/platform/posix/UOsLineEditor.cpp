// The line editor on a POSIX system: libedit, with a history of its own for
// each kind of answer, kept in memory only, and Tab completing from the words
// the dialogue hands in. The editor speaks the locale's encoding and the
// dialogue Windows-1251; the one locale conversion stands in between. Built
// without libedit (STUDENTS_NO_LINE_EDITING), there is no editor and the
// console reads the terminal's own lines.
#include "../UErrorCodes.h"
#include "../UTerminal.h"

#ifdef STUDENTS_NO_LINE_EDITING

bool OsLineEditorReady() {
  return false;
}

int OsEditLine(std::string_view, int, const std::vector<std::string>*, std::string* line) {
  line->clear();
  return OsNotSupported;
}

#else

#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

struct Editor {
  bool Looked = false;
  EditLine* Line = nullptr;
  History* Histories[OsHistoryCount] = {};
  // The C and POSIX locales are taken as UTF-8 (ProgramCodeset); the editor
  // is told so by a UTF-8 locale of its own thread while it works.
  locale_t Utf8 = static_cast<locale_t>(0);
  std::string Prompt;  // in the locale's encoding
  const std::vector<std::string>* Completions = nullptr;
  bool Interrupted = false;
  bool ListedLast = false;  // the last key was a Tab that listed the words
};

Editor Edit;

// The editor's own locale while it runs, and the program's after.
struct EditorLocale {
  locale_t Was = static_cast<locale_t>(0);
  EditorLocale() {
    if (Edit.Utf8 != static_cast<locale_t>(0)) Was = uselocale(Edit.Utf8);
  }
  ~EditorLocale() {
    if (Was != static_cast<locale_t>(0)) uselocale(Was);
  }
  EditorLocale(const EditorLocale&) = delete;
  EditorLocale& operator=(const EditorLocale&) = delete;
};

char* PromptOf(EditLine*) {
  return Edit.Prompt.data();
}

// A key from standard input, decoded in the editor's locale. Ctrl+C ends
// the wait where it leaves the question; elsewhere the signal ends the
// program, the editor putting the terminal back first.
int ReadKey(EditLine*, wchar_t* key) {
  std::mbstate_t state{};
  for (;;) {
    if (InterruptEndsAnswer() && !AwaitInputOrInterrupt()) {
      Edit.Interrupted = true;
      *key = L'\0';
      return -1;
    }
    char byte = 0;
    const ssize_t got = ::read(0, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *key = L'\0';
      return got == 0 ? 0 : -1;
    }
    wchar_t decoded = 0;
    const std::size_t used = std::mbrtowc(&decoded, &byte, 1, &state);
    if (used == static_cast<std::size_t>(-2)) continue;
    if (used == static_cast<std::size_t>(-1)) {
      // No character: it stands as one the record cannot hold.
      state = std::mbstate_t{};
      decoded = L'?';
    }
    *key = decoded;
    return 1;
  }
}

// Windows-1251 text of the line before the cursor.
std::string TypedBeforeCursor(EditLine* line) {
  const LineInfo* info = el_line(line);
  std::string typed;
  LocaleTextToCp1251(std::string_view(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer)),
                     &typed);
  return typed;
}

// Tab: the line so far completed to the one word it begins, or as far as
// all such words agree; a second Tab lists them below the line.
unsigned char Complete(EditLine* line, int) {
  const bool listedLast = Edit.ListedLast;
  Edit.ListedLast = false;
  if (Edit.Completions == nullptr) return CC_ERROR;
  const std::string typed = TypedBeforeCursor(line);
  std::vector<const std::string*> found;
  for (const std::string& word : *Edit.Completions) {
    if (word.size() > typed.size() && word.compare(0, typed.size(), typed) == 0) found.push_back(&word);
  }
  if (found.empty()) return CC_ERROR;
  std::size_t common = found[0]->size();
  for (const std::string* word : found) {
    std::size_t i = typed.size();
    while (i < common && i < word->size() && (*word)[i] == (*found[0])[i]) ++i;
    common = i;
  }
  if (common > typed.size()) {
    std::string added;
    AppendCp1251AsLocale(std::string_view(*found[0]).substr(typed.size(), common - typed.size()), added);
    if (el_insertstr(line, added.c_str()) != 0) return CC_ERROR;
    return CC_REFRESH;
  }
  if (!listedLast) {
    Edit.ListedLast = true;
    return CC_REFRESH_BEEP;
  }
  std::string list = "\n";
  for (const std::string* word : found) {
    AppendCp1251AsLocale(*word, list);
    list += "  ";
  }
  list += "\n";
  std::fputs(list.c_str(), stdout);
  std::fflush(stdout);
  return CC_REDISPLAY;
}

// Ctrl+W: the word before the cursor goes, back to the blank before it, as
// in a shell; letters of any alphabet alike, whatever the locale classes.
unsigned char DeleteWordBefore(EditLine* line, int) {
  const LineInfoW* info = el_wline(line);
  const wchar_t* at = info->cursor;
  while (at > info->buffer && at[-1] == L' ') --at;
  while (at > info->buffer && at[-1] != L' ') --at;
  if (at == info->cursor) return CC_ERROR;
  el_wdeletestr(line, static_cast<int>(info->cursor - at));
  return CC_REFRESH;
}

// Whether TERM names a terminal the editor knows: it says so on its error
// stream when it falls back to a dumb one.
bool MakeEditor() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  if (::isatty(0) != 1 || ::isatty(1) != 1) return false;
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (name != nullptr && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) {
    Edit.Utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (Edit.Utf8 == static_cast<locale_t>(0)) return false;
  }
  EditorLocale locale;
  char* said = nullptr;
  std::size_t saidSize = 0;
  FILE* errors = open_memstream(&said, &saidSize);
  if (errors == nullptr) return false;
  EditLine* line = el_init("students", stdin, stdout, errors);
  std::fflush(errors);
  const bool known = line != nullptr && saidSize == 0;
  std::fclose(errors);
  std::free(said);
  if (!known) {
    if (line != nullptr) el_end(line);
    return false;
  }
  el_set(line, EL_EDITOR, "emacs");
  el_set(line, EL_SIGNAL, 1);
  el_set(line, EL_PROMPT, PromptOf);
  el_set(line, EL_GETCFN, ReadKey);
  el_set(line, EL_ADDFN, "students-complete", "Complete the answer", Complete);
  el_set(line, EL_BIND, "^I", "students-complete", nullptr);
  // Ctrl+W takes the word before the cursor, as in a shell; Home, End and
  // Delete in each form the common terminals send them.
  el_set(line, EL_ADDFN, "students-delete-word", "Delete the word before the cursor", DeleteWordBefore);
  el_set(line, EL_BIND, "^W", "students-delete-word", nullptr);
  for (const char* home : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) {
    el_set(line, EL_BIND, home, "ed-move-to-beg", nullptr);
  }
  for (const char* end : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) {
    el_set(line, EL_BIND, end, "ed-move-to-end", nullptr);
  }
  el_set(line, EL_BIND, "\033[3~", "ed-delete-next-char", nullptr);
  for (History*& kept : Edit.Histories) {
    kept = history_init();
    if (kept == nullptr) {
      el_end(line);
      return false;
    }
    HistEvent event;
    ::history(kept, &event, H_SETSIZE, 500);
    ::history(kept, &event, H_SETUNIQUE, 1);
  }
  Edit.Line = line;
  return true;
}

}  // namespace

bool OsLineEditorReady() {
  if (!Edit.Looked) {
    Edit.Looked = true;
    (void)MakeEditor();
  }
  return Edit.Line != nullptr;
}

int OsEditLine(std::string_view prompt, int history, const std::vector<std::string>* completions,
               std::string* line) {
  line->clear();
  if (!OsLineEditorReady()) return OsNotSupported;
  EditorLocale locale;
  Edit.Prompt.clear();
  AppendCp1251AsLocale(prompt, Edit.Prompt);
  Edit.Completions = completions;
  Edit.Interrupted = false;
  Edit.ListedLast = false;
  History* kept = Edit.Histories[history >= 0 && history < OsHistoryCount ? history : 0];
  el_set(Edit.Line, EL_HIST, ::history, kept);
  int count = 0;
  const char* typed = el_gets(Edit.Line, &count);
  Edit.Completions = nullptr;
  if (Edit.Interrupted) return ErrorAnswerInterrupted;
  if (typed == nullptr || count <= 0) return OsOk;
  std::string text(typed, static_cast<std::size_t>(count));
  if (text.back() != '\n') text += '\n';
  if (text.size() > 1) {
    HistEvent event;
    const std::string entry = text.substr(0, text.size() - 1);
    ::history(kept, &event, H_ENTER, entry.c_str());
  }
  if (!LocaleTextToCp1251(text, line)) NoteTypedCharacterLacked();
  return OsOk;
}

#endif
