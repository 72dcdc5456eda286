// The entry form and the listing of a record.
#include "UStudentForm.h"

#include <cstring>
#include <string>

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UShow.h"

namespace {

// A mark and the comma and blank after it, one store each.
constexpr ByteFormTable MarkThenComma = DecimalsWith(", ");

// A course whose low 8 bits are outside 1 to 5 has no sound number of
// sessions; it is refused and asked again.
bool AskCourse(StudentRecord& record, const StudentRecord* present) {
  for (;;) {
    std::uint8_t course = 0;
    if (present == nullptr) {
      ShowPrompt("Введите курс: "_cp);
      course = static_cast<std::uint8_t>(AskInteger());
    } else {
      ShowPrompt("Введите курс ["_cp, present->Course, "]: ");
      course = static_cast<std::uint8_t>(AskIntegerOr(present->Course));
    }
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

// A byte whose present value is the default (asked at a terminal only).
std::uint8_t AskByteOr(std::uint8_t present) {
  for (;;) {
    const std::int32_t value = AskIntegerOr(present);
    if (AnswerMissing() || (value >= 0 && value <= 255)) return static_cast<std::uint8_t>(value);
    RefuseAnswer("Нужно целое число от 0 до 255."_cp);
  }
}

// A text as a question shows it for its default: every byte that could
// drive the terminal as '?'.
template <std::size_t N>
std::string Shown(const BoundedText<N>& field) {
  char text[N];
  const char* end = PutFieldForTerminal(text, field.Chars, TextOf(field).size());
  return std::string(text, static_cast<std::size_t>(end - text));
}

// A text field's answer: with a present value shown as the default, an
// empty answer keeps it.
template <std::size_t N>
void AskText(BoundedText<N>& field, const BoundedText<N>* present) {
  std::string answer = AskField(N, N == ExamNameLength ? InputKind::ExamName : InputKind::Name);
  if (present != nullptr && answer.empty() && !AnswerMissing()) answer = TextOf(*present);
  StoreText(field, answer);
}

// The default part of a question: " [value]" when there is one.
template <std::size_t N>
std::string DefaultOf(const BoundedText<N>* present) {
  if (present == nullptr || TextOf(*present).empty()) return {};
  return " [" + Shown(*present) + "]";
}

}  // namespace

bool InputStudent(StudentRecord& record, const StudentRecord* present) {
  if (present != nullptr) RememberExamNames(*present);
  if (present == nullptr) {
    ShowPrompt("Введите ФИО: "_cp);
  } else {
    ShowPrompt("Введите ФИО"_cp, DefaultOf(&present->FullName), ": ");
  }
  AskText(record.FullName, present != nullptr ? &present->FullName : nullptr);
  if (AnswerMissing()) return false;
  if (!AskCourse(record, present)) return false;
  if (present == nullptr) {
    ShowPrompt("Введите группу: "_cp);
    record.Group = AskByte();
  } else {
    ShowPrompt("Введите группу ["_cp, present->Group, "]: ");
    record.Group = AskByteOr(present->Group);
  }
  if (AnswerMissing()) return false;
  ShowLine("Введите результаты сессий:"_cp);
  const int sessions = MeaningfulSessions(record);
  // Sessions the present record has keep their exams as defaults; the
  // sessions a higher course adds start empty.
  const int presentSessions = present != nullptr ? MeaningfulSessions(*present) : 0;
  for (int s = 1; s <= sessions; ++s) {
    ShowLine("Сейссия №"_cp, s, ": ");
    ExamSession& session = record.Sessions[s - 1];
    for (int j = 1; j <= ExamsPerSession; ++j) {
      ExamResult& exam = session.Exams[j - 1];
      const ExamResult* was = s <= presentSessions ? &present->Sessions[s - 1].Exams[j - 1] : nullptr;
      if (was == nullptr) {
        ShowPrompt("Название "_cp, j, "-го экзамена: "_cp);
      } else {
        ShowPrompt("Название "_cp, j, "-го экзамена"_cp, DefaultOf(&was->ExamName), ": ");
      }
      AskText(exam.ExamName, was != nullptr ? &was->ExamName : nullptr);
      if (AnswerMissing()) return false;
      if (was == nullptr) {
        ShowPrompt("Оценка за "_cp, j, "-й экзамен: "_cp);
        exam.Mark = AskByte();
      } else {
        ShowPrompt("Оценка за "_cp, j, "-й экзамен ["_cp, was->Mark, "]: ");
        exam.Mark = AskByteOr(was->Mark);
      }
      if (AnswerMissing()) return false;
    }
  }
  ShowLine("Ввод закончен!"_cp);
  RememberExamNames(record);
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

void RememberExamNames(const StudentRecord& record) {
  if (!AnswersAtTerminal()) return;
  for (const ExamSession& session : record.Sessions) {
    for (const ExamResult& exam : session.Exams) RememberWord(InputKind::ExamName, TextOf(exam.ExamName));
  }
}

void PrintStudent(std::uint64_t number, const StudentRecord& record) {
  if (ShowsOnTerminal()) {
    RememberExamNames(record);
    PrintFor<ListingReader::Terminal>(number, record);
  } else {
    PrintFor<ListingReader::File>(number, record);
  }
}
