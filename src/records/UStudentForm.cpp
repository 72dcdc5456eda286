// The entry form and the listing of a record.
#include "UStudentForm.h"

#include <cstring>

#include "../dialogue/UAsk.h"
#include "../dialogue/UCompose.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"

namespace {

// A mark and the comma and blank after it, one store each.
constexpr ByteFormTable MarkThenComma = DecimalsWith(", ");

// A course whose low 8 bits are outside 1 to 5 has no sound number of
// sessions; it is refused and asked again.
bool AskCourse(StudentRecord& record) {
  for (;;) {
    ShowPrompt("Введите курс: "_cp);
    auto course = static_cast<std::uint8_t>(AskInteger());
    if (AnswerMissing()) return false;
    if (course >= 1 && course <= MaxCourse) {
      record.Course = course;
      return true;
    }
    ShowLine("Курс должен быть числом от 1 до 5."_cp);
  }
}

// A group or a mark: a byte. Typed at a terminal, a number outside 0 to 255
// is refused rather than quietly stored as another one; a script's answers
// keep their low 8 bits, as they always have.
std::uint8_t AskByte() {
  return static_cast<std::uint8_t>(AskIntegerWithin(0, 255, "Нужно целое число от 0 до 255."_cp));
}

}  // namespace

bool InputStudent(StudentRecord& record) {
  ShowPrompt("Введите ФИО: "_cp);
  StoreText(record.FullName, AskField(NameLength));
  if (AnswerMissing()) return false;
  if (!AskCourse(record)) return false;
  ShowPrompt("Введите группу: "_cp);
  record.Group = AskByte();
  if (AnswerMissing()) return false;
  ShowLine("Введите результаты сессий:"_cp);
  const int sessions = MeaningfulSessions(record);
  for (int s = 1; s <= sessions; ++s) {
    ShowLine("Сейссия №"_cp, s, ": ");
    ExamSession& session = record.Sessions[s - 1];
    for (int j = 1; j <= ExamsPerSession; ++j) {
      ExamResult& exam = session.Exams[j - 1];
      ShowPrompt("Название "_cp, j, "-го экзамена: "_cp);
      StoreText(exam.ExamName, AskField(ExamNameLength));
      if (AnswerMissing()) return false;
      ShowPrompt("Оценка за "_cp, j, "-й экзамен: "_cp);
      exam.Mark = AskByte();
      if (AnswerMissing()) return false;
    }
  }
  ShowLine("Ввод закончен!"_cp);
  return true;
}

namespace {

inline char* PutLineEnd(char* out, LineEnd lineEnd) {
  std::memcpy(out, lineEnd.Bytes, sizeof(lineEnd.Bytes));
  return out + lineEnd.Size;
}

}  // namespace

namespace {

template <ListingReader Shown>
char* ComposeListingFor(char* out, std::uint64_t number, const StudentRecord& record, LineEnd lineEnd) {
  constexpr std::string_view CourseText = " курс, "_cp;
  constexpr std::string_view GroupText = " группа."_cp;
  constexpr std::string_view SessionText = "  Сессия "_cp;
  const auto putName = [](char* to, const auto& field) {
    if constexpr (Shown == ListingReader::Terminal)
      return PutFieldForTerminal(to, field.Chars, TextOf(field).size());
    return PutField(to, field.Chars, TextOf(field).size());
  };
  out = PutText(out, "№"_cp);
  out = PutCount(out, number);
  *out++ = ' ';
  out = putName(out, record.FullName);
  out = PutText(out, ", ");
  out = PutByte(out, record.Course);
  out = PutText(out, CourseText);
  out = PutByte(out, record.Group);
  out = PutText(out, GroupText);
  out = PutLineEnd(out, lineEnd);
  const int sessions = MeaningfulSessions(record);
  for (int s = 1; s <= sessions; ++s) {
    out = PutText(out, SessionText);
    out = PutByte(out, static_cast<std::uint8_t>(s));
    out = PutText(out, ": ");
    for (const ExamResult& exam : record.Sessions[s - 1].Exams) {
      out = putName(out, exam.ExamName);
      out = PutText(out, ": ");
      out = PutForm(out, MarkThenComma[exam.Mark]);
    }
    out = PutLineEnd(out, lineEnd);
  }
  return out;
}

}  // namespace

char* ComposeListing(char* out, std::uint64_t number, const StudentRecord& record, LineEnd lineEnd,
                     ListingReader reader) {
  // The reader is known before the first record and stays for all of them:
  // each gets its own copy of the composer, with no test inside.
  if (reader == ListingReader::Terminal)
    return ComposeListingFor<ListingReader::Terminal>(out, number, record, lineEnd);
  return ComposeListingFor<ListingReader::File>(out, number, record, lineEnd);
}

namespace {

template <ListingReader Shown>
void PrintFor(std::uint64_t number, const StudentRecord& record) {
  ShowComposed<ListingLimit>(
      [&](char* out) { return ComposeListingFor<Shown>(out, number, record, ConsoleLineEnd); });
}

}  // namespace

void PrintStudent(std::uint64_t number, const StudentRecord& record) {
  if (ShowsOnTerminal()) {
    PrintFor<ListingReader::Terminal>(number, record);
  } else {
    PrintFor<ListingReader::File>(number, record);
  }
}
