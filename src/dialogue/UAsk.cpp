// Asking: the reader's side of the dialogue and the rules of its answers.
#include "UAsk.h"

#include <string>

#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UNumberSyntax.h"
#include "../base/UTextBytes.h"
#include "../platform/UTerminal.h"
#include "UConsoleStreams.h"
#include "UShow.h"

namespace {

void Take() {
  ++Reader.Bytes.Position;
}

bool IsEnd(int c) {
  return c == EndOfStream || c == EndMark;
}

void DiscardRestOfLine(Place place) {
  for (;;) {
    int c = NextInput(place);
    if (IsEnd(c)) return;
    Take();
    if (c == LineFeed) return;
  }
}

// Reads the rest of the current line into a text of at most `capacity`
// characters, as AskLine (no capacity) and AskField do.
std::string ReadLineText(std::size_t capacity, Place place) {
  std::string text;
  bool tookAny = false;
  for (;;) {
    int c = NextInput(place);
    if (c == EndOfStream) break;
    if (c == EndMark) {
      if (tookAny) {
        Take();
        DiscardRestOfLine(place);
      }
      break;
    }
    Take();
    tookAny = true;
    if (c == LineFeed) break;
    if (c == CarriageReturn) {
      if (NextInput(place) == LineFeed) {
        Take();
        break;
      }
      continue;  // a carriage return alone is dropped
    }
    text.push_back(static_cast<char>(c));
    if (text.size() == capacity) {
      DiscardRestOfLine(place);
      break;
    }
  }
  Reader.LastAnswerMissing = !tookAny;
  return text;
}

// A byte that no key of the text types: a control character, or DEL. At a
// terminal it is what a key's escape sequence leaves where no line editor
// took the key.
bool HasControlByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return true;
  }
  return false;
}

// A line typed by a person at a terminal: read whole, and refused and asked
// again when it holds a control byte or is longer than `capacity`, rather
// than stored with a sequence in it or cut without a word.
std::string AskTypedLine(std::size_t capacity, Place place) {
  for (;;) {
    // Only what this answer's reading converts counts.
    (void)OsTakeTypedCharacterLacked();
    std::string text = ReadLineText(std::string::npos, place);
    if (Reader.LastAnswerMissing) return text;
    if (HasControlByte(text)) {
      RefuseAnswer("Управляющие символы в ответе не допускаются."_cp);
    } else if (OsTakeTypedCharacterLacked()) {
      RefuseAnswer("В ответе есть знак, которого нет в Windows-1251."_cp);
    } else if (text.size() > capacity) {
      // One literal a statement: clang 14 crashes on a second one appended
      // to the same string here.
      constexpr std::string_view before = "Не длиннее "_cp;
      constexpr std::string_view after = " знаков."_cp;
      std::string why(before);
      why += std::to_string(capacity);
      why.append(after);
      RefuseAnswer(why);
    } else {
      return text;
    }
  }
}

}  // namespace

std::int32_t AskInteger(Here where) {
  Reader.Kind = InputKind::Number;
  Place place = PlaceOf(where);
  for (;;) {
    int c;
    for (;;) {
      c = NextInput(place);
      if (IsEnd(c)) {
        Reader.LastAnswerMissing = true;
        return 0;
      }
      if (c > 32) break;
      Take();
    }
    Reader.LastAnswerMissing = false;
    char token[32];
    std::size_t length = 0;
    while (length < sizeof(token)) {
      c = NextInput(place);
      if (IsEnd(c) || c <= 32) break;
      token[length++] = static_cast<char>(c);
      Take();
    }
    std::int32_t value = 0;
    bool valid = ParseIntegerText(std::string_view(token, length), &value);
    DiscardRestOfLine(place);
    if (valid) return value;
    // A person at a terminal has mistyped: what was typed before stays, and
    // the same question comes again. Redirected answers are a script's, and a
    // wrong one ends the program as it always has.
    if (!Reader.Bytes.Source.IsTerminal) FatalIoError(ErrorInvalidNumber, place);
    RefuseAnswer("Нужно целое число."_cp);
  }
}

std::int32_t AskIntegerOr(std::int32_t present, Here where) {
  Reader.Kind = InputKind::Number;
  const Place place = PlaceOf(where);
  for (;;) {
    const std::string line = AskTypedLine(std::string::npos, place);
    if (Reader.LastAnswerMissing) return 0;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return present;
    const std::size_t end = line.find(' ', first);
    std::int32_t value = 0;
    const std::string_view token =
        std::string_view(line).substr(first, end == std::string::npos ? std::string::npos : end - first);
    if (ParseIntegerText(token, &value)) return value;
    RefuseAnswer("Нужно целое число."_cp);
  }
}

void RefuseAnswer(std::string_view why) {
  ShowLine(why);
  if (Reader.Bytes.Source.IsTerminal) ShowPromptAgain();
}

std::int32_t AskIntegerWithin(std::int32_t low, std::int32_t high, std::string_view why, Here where) {
  for (;;) {
    const std::int32_t value = AskInteger(where);
    if (!Reader.Bytes.Source.IsTerminal || AnswerMissing() || (value >= low && value <= high)) return value;
    RefuseAnswer(why);
  }
}

std::string AskLine(InputKind kind, Here where) {
  Reader.Kind = kind;
  if (AnswersAtTerminal()) return AskTypedLine(std::string::npos, PlaceOf(where));
  return ReadLineText(std::string::npos, PlaceOf(where));
}

std::string AskField(std::size_t capacity, InputKind kind, Here where) {
  Reader.Kind = kind;
  if (AnswersAtTerminal()) return AskTypedLine(capacity, PlaceOf(where));
  return ReadLineText(capacity, PlaceOf(where));
}

char AskChar(Here where) {
  Reader.Kind = InputKind::Other;
  Place place = PlaceOf(where);
  int c = NextInput(place);
  if (IsEnd(c)) {
    Reader.LastAnswerMissing = true;
    return EndMark;
  }
  Reader.LastAnswerMissing = false;
  Take();
  DiscardRestOfLine(place);
  return static_cast<char>(c);
}

void ShowNameRefused(int status) {
  ShowLine("С этим файлом работать нельзя: "_cp, QueryMessage(status), ".");
}

bool AnswerMissing() {
  return Reader.LastAnswerMissing;
}
