// The command line: its table of commands and options, the parsing of its
// words (an option's name shortened while it stays unambiguous), the usage
// errors, help, --version and the dispatch to the command named (the
// queries are in queries/, the load's work in load/). It stands above
// both, as the menu stands above the menu's commands.
#include "UCommandLine.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "../base/UJoin.h"
#include "../commandline/UQueryLine.h"
#include "../formats/UWorkbook.h"
#include "../load/UEdit.h"
#include "../load/ULoad.h"
#include "../platform/UPlatform.h"
#include "../queries/UQueries.h"
#include "../queries/USort.h"
#include "../records/UNameSearch.h"

namespace {

// ---- Messages -------------------------------------------------------------------

// A usage error: the command line makes no sense.
void UsageError(std::string_view what, std::string_view message) {
  Complain(what, Join(message, "; справка: students --help"_cp));
}

// A word of the command line as messages name it: each character that
// Windows-1251 lacks as one '?', and each byte that could drive a terminal
// (see TerminalSafe) as '?' too, on any stream, since a message is the
// program's text; every other character as it is.
std::string Shown(std::string_view word) {
  std::string shown;
  (void)OsSystemTextToCp1251(word, &shown);
  for (char& c : shown) c = TerminalSafe[static_cast<unsigned char>(c)];
  return shown;
}

// ---- Command line ------------------------------------------------------------------

bool ParseNumber(const std::string& text, std::int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && ptr == end && *value >= 1;
}

// The option bits.
constexpr std::uint32_t FormatOption = 1;
constexpr std::uint32_t FromOption = 2;
constexpr std::uint32_t ToOption = 4;
constexpr std::uint32_t AppendOption = 8;
constexpr std::uint32_t BomOption = 16;

constexpr std::uint32_t CourseOption = 32;
constexpr std::uint32_t GroupOption = 64;
constexpr std::uint32_t NameOption = 128;
constexpr std::uint32_t DebtsOption = 256;
constexpr std::uint32_t MinAverageOption = 512;
constexpr std::uint32_t MaxAverageOption = 1024;
constexpr std::uint32_t SortOption = 2048;
constexpr std::uint32_t ByOption = 4096;
constexpr std::uint32_t HtmlOption = 8192;
// set and delete
constexpr std::uint32_t NumbersOption = 1u << 14;
constexpr std::uint32_t AllOption = 1u << 15;
constexpr std::uint32_t DryRunOption = 1u << 16;
constexpr std::uint32_t YesOption = 1u << 17;
constexpr std::uint32_t SkipMissingOption = 1u << 18;
constexpr std::uint32_t EditOptions = NumbersOption | AllOption | DryRunOption | YesOption;
constexpr std::uint32_t SepOption = 1u << 19;
constexpr std::uint32_t WideOption = 1u << 20;
constexpr std::uint32_t XlsxOption = 1u << 21;
constexpr std::uint32_t OutputOption = 1u << 22;
constexpr std::uint32_t ColourOption = 1u << 23;
constexpr std::uint32_t BufferSizeOption = 1u << 24;
// The options that choose the output's format.
constexpr std::uint32_t ShapeOptions = FormatOption | HtmlOption | XlsxOption;
constexpr std::uint32_t FilterOptions =
    CourseOption | GroupOption | NameOption | DebtsOption | MinAverageOption | MaxAverageOption;

std::string ChoiceOf(std::uint32_t bits, std::string_view between, std::string_view last = {});

// --html and --xlsx are formats too, taken by some of the commands: one of
// those the command takes.
bool TakeShape(QueryLine& line, QueryShape shape) {
  if (line.Shape != QueryShape::Text) {
    UsageError(line.Command->Name,
               Join("только один из "_cp, ChoiceOf(line.Command->Options & ShapeOptions, ", ", " и "_cp)));
    return false;
  }
  line.Shape = shape;
  return true;
}

bool TakeCsv(QueryLine& line, const QueryOption&, const std::string*) {
  return TakeShape(line, QueryShape::Csv);
}

bool TakeJson(QueryLine& line, const QueryOption&, const std::string*) {
  return TakeShape(line, QueryShape::Json);
}

bool TakeHtml(QueryLine& line, const QueryOption&, const std::string*) {
  return TakeShape(line, QueryShape::Html);
}

bool TakeXlsx(QueryLine& line, const QueryOption&, const std::string*) {
  return TakeShape(line, QueryShape::Xlsx);
}

bool ValueRefused(const QueryLine& line, const QueryOption& option, std::string_view wanted) {
  UsageError(line.Command->Name, Join(option.Name, wanted));
  return false;
}

bool TakeNumberList(QueryLine& line, const QueryOption& option, const std::string* value) {
  const bool course = option.Bit == CourseOption;
  std::bitset<256>& set = course ? line.Filter.Courses : line.Filter.Groups;
  if (value == nullptr || !ParseNumberList(*value, &set)) {
    return ValueRefused(line, option, " ждёт номера от 0 до 255 через запятую или их диапазоны: 31,33-35"_cp);
  }
  (course ? line.Filter.ByCourse : line.Filter.ByGroup) = true;
  return true;
}

bool TakeName(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value == nullptr) return ValueRefused(line, option, " ждёт ТЕКСТ"_cp);
  line.Filter.ByName = true;
  std::string& text = line.Filter.FoldedName;
  // A letter Windows-1251 lacks is in no name: 41 bytes match none.
  if (!OsSystemTextToCp1251(*value, &text)) text.assign(41, ' ');
  for (char& c : text) c = FoldCase(c);
  return true;
}

bool TakeDebts(QueryLine& line, const QueryOption&, const std::string*) {
  line.Filter.Debts = true;
  return true;
}

// A refused bound is named with what is wrong with it.
bool TakeAverage(QueryLine& line, const QueryOption& option, const std::string* value) {
  AverageBound& bound = option.Bit == MinAverageOption ? line.Filter.MinAverage : line.Filter.MaxAverage;
  if (value == nullptr) return ValueRefused(line, option, " ждёт десятичное число: 4.5 или 4,5"_cp);
  const AverageParse parse = ParseAverage(*value, &bound);
  std::string fault;
  switch (parse.Fault) {
    case AverageFault::None: return true;
    case AverageFault::Empty: fault = "пустое значение"_cp; break;
    case AverageFault::NotADigit:
      // The character, whole: the first of the rest in Windows-1251.
      fault = Join("«"_cp, Shown(std::string_view(*value).substr(parse.At)).substr(0, 1), "» не цифра"_cp);
      break;
    case AverageFault::SecondPoint: fault = "вторая десятичная точка"_cp; break;
    case AverageFault::NoDigitBefore: fault = "нет цифры перед точкой"_cp; break;
    case AverageFault::NoDigitAfter: fault = "нет цифры после точки"_cp; break;
  }
  return ValueRefused(
      line, option,
      Join(": «"_cp, Shown(*value), "» — "_cp, fault, ", а нужно десятичное число: 4.5 или 4,5"_cp));
}

bool TakeSort(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value == nullptr || !ParseSortKeys(*value, &line.Sort)) {
    return ValueRefused(
        line, option,
        " ждёт ключи n, name, course, group, average, debts через запятую (-КЛЮЧ: по убыванию)"_cp);
  }
  line.Sorted = true;
  return true;
}

// As the sort tools take a buffer's size: 64M, 512K, 1G, 4096b; a bare
// number is KiB.
bool TakeBufferSize(QueryLine& line, const QueryOption& option, const std::string* value) {
  std::int64_t bytes = 0;
  if (value == nullptr || !ParseBufferSize(*value, &bytes)) {
    return ValueRefused(line, option, " ждёт размер памяти: число с суффиксом b, K, M, G или T (64M)"_cp);
  }
  if (bytes < LeastSortBudget) {
    return ValueRefused(
        line, option,
        Join(": «"_cp, Shown(*value), "» — мало, нужно не меньше "_cp, LeastSortBudget >> 10, "K"));
  }
  line.SortBudget = bytes;
  return true;
}

bool TakeBy(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value == nullptr || !ParseReportBy(*value, &line.By)) {
    return ValueRefused(line, option, " ждёт course, group, exam или session"_cp);
  }
  return true;
}

// ',' ';' or "tab" (a tab itself too), as a shell lets each be written.
bool TakeSep(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value != nullptr && (*value == "," || *value == "comma")) {
    line.Separator = CsvSeparator::Comma;
  } else if (value != nullptr && (*value == ";" || *value == "semicolon")) {
    line.Separator = CsvSeparator::Semicolon;
  } else if (value != nullptr && (*value == "tab" || *value == "\t")) {
    line.Separator = CsvSeparator::Tab;
  } else {
    return ValueRefused(line, option, " ждёт «,», «;» или tab"_cp);
  }
  return true;
}

// auto, always or never, as GNU tools take them (with their other names).
bool TakeColour(QueryLine& line, const QueryOption& option, const std::string* value) {
  static constexpr std::pair<std::string_view, ColourWhen> Words[] = {
      {"auto", ColourWhen::Auto},     {"tty", ColourWhen::Auto},   {"if-tty", ColourWhen::Auto},
      {"always", ColourWhen::Always}, {"yes", ColourWhen::Always}, {"force", ColourWhen::Always},
      {"never", ColourWhen::Never},   {"no", ColourWhen::Never},   {"none", ColourWhen::Never}};
  for (const auto& [word, when] : Words) {
    if (value != nullptr && *value == word) {
      line.Colour = when;
      return true;
    }
  }
  return ValueRefused(line, option, " ждёт auto, always или never"_cp);
}

bool TakeWide(QueryLine& line, const QueryOption&, const std::string*) {
  line.Wide = true;
  return true;
}

bool TakeOutput(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value == nullptr || value->empty()) return ValueRefused(line, option, " ждёт имя файла"_cp);
  line.Output = *value;
  return true;
}

bool TakeBom(QueryLine& line, const QueryOption&, const std::string*) {
  line.Bom = true;
  return true;
}

bool TakeAppend(QueryLine& line, const QueryOption&, const std::string*) {
  line.Append = true;
  return true;
}

bool TakeRecordNumber(const QueryLine& line, const QueryOption& option, const std::string* value,
                      std::int64_t* number) {
  if (value != nullptr && ParseNumber(*value, number)) return true;
  UsageError(line.Command->Name, Join(option.Name, " ждёт номер записи от 1"_cp));
  return false;
}

bool TakeNumbers(QueryLine& line, const QueryOption& option, const std::string* value) {
  if (value == nullptr || !ParseRecordNumbers(*value, &line.Numbers)) {
    return ValueRefused(line, option, " ждёт номера записей от 1 через запятую или их диапазоны: 3,5-9"_cp);
  }
  line.ByNumber = true;
  return true;
}

bool TakeFlag(QueryLine& line, const QueryOption& option, const std::string*) {
  (option.Bit == AllOption      ? line.All
   : option.Bit == DryRunOption ? line.DryRun
   : option.Bit == YesOption    ? line.Yes
                                : line.SkipMissing) = true;
  return true;
}

bool TakeFrom(QueryLine& line, const QueryOption& option, const std::string* value) {
  return TakeRecordNumber(line, option, value, &line.From);
}

bool TakeTo(QueryLine& line, const QueryOption& option, const std::string* value) {
  return TakeRecordNumber(line, option, value, &line.To);
}

// Each option with what a command's help says of it.
constexpr QueryOption Options[] = {
    {"--csv", FormatOption, "", TakeCsv, "CSV (RFC 4180) в UTF-8 со строкой заголовка"_cp},
    {"--json", FormatOption, "", TakeJson, "JSON Lines в UTF-8: по объекту в строке"_cp},
    {"--bom", BomOption, "", TakeBom,
     "с --csv: метка порядка байтов UTF-8 в начале, по которой табличный редактор узнаёт UTF-8"_cp},
    {"--from", FromOption, "N", TakeFrom, "с записи номер N (от 1)"_cp},
    {"--to", ToOption, "M", TakeTo, "по запись номер M"_cp},
    {"--append", AppendOption, "", TakeAppend, "записи ВВОДА — после записей ФАЙЛА, а не вместо них"_cp},
    {"--course", CourseOption, "СПИСОК"_cp, TakeNumberList,
     "курс из СПИСКА номеров от 0 до 255 или их диапазонов: 1,3-5"_cp},
    {"--group", GroupOption, "СПИСОК"_cp, TakeNumberList, "группа из СПИСКА, как 31,33-35"_cp},
    {"--name", NameOption, "ТЕКСТ"_cp, TakeName, "в ФИО есть ТЕКСТ (регистр букв не важен), как у find"_cp},
    {"--debts", DebtsOption, "", TakeDebts, "есть экзамен с оценкой 2 и ниже (0 и 1 тоже)"_cp},
    {"--min-average", MinAverageOption, "X", TakeAverage,
     "средний балл экзаменов не ниже X (4.5 или 4,5); запись без экзаменов не проходит"_cp},
    {"--max-average", MaxAverageOption, "X", TakeAverage,
     "средний балл экзаменов не выше X; запись без экзаменов не проходит"_cp},
    {"--sort", SortOption, "КЛЮЧИ"_cp, TakeSort,
     "порядок по КЛЮЧАМ через запятую: n, name, course, group, average, debts (число долгов); "
     "-КЛЮЧ — по убыванию; равные — в порядке файла; поток (ФАЙЛ «-», канал) не сортируется"_cp},
    {"--buffer-size", BufferSizeOption, "РАЗМЕР"_cp, TakeBufferSize,
     "с --sort: память для ключей сортировки (64M; суффиксы K, M, G); сверх неё — части на диске в TMPDIR"_cp},
    {"--by", ByOption, "course|group|exam|session", TakeBy,
     "строки отчёта: по курсам (так без --by), группам, названиям экзаменов или сессиям"_cp},
    {"--html", HtmlOption, "", TakeHtml, "страница XHTML с таблицей и диаграммой, для браузера и печати"_cp},
    {"--n", NumbersOption, "СПИСОК"_cp, TakeNumbers, "отобрать записи с номерами из СПИСКА, как 3,5-9"_cp},
    {"--all", AllOption, "", TakeFlag, "отобрать все записи (без --n и фильтров)"_cp},
    {"--dry-run", DryRunOption, "", TakeFlag,
     "показать, что изменится, и ничего не писать; с --csv или --json — новые записи"_cp},
    {"--yes", YesOption, "", TakeFlag, "не спрашивать подтверждения на терминале"_cp},
    {"--skip-missing", SkipMissingOption, "", TakeFlag,
     "пропускать записи без экзамена ИМЯ из mark:S:ИМЯ= (без него — ошибка)"_cp},
    {"--xlsx", XlsxOption, "", TakeXlsx,
     "книга Office Open XML для табличных редакторов, на стандартный вывод, если это не терминал"_cp},
    {"--sep", SepOption, ",|;|tab", TakeSep,
     "с --csv: разделитель полей (без --sep — «,»); с «;» дробные числа пишутся с запятой"_cp},
    {"--wide", WideOption, "", TakeWide,
     "с --csv или --xlsx: строка на студента, столбец на экзамен каждой сессии"_cp},
    {"--output", OutputOption, "ФАЙЛ"_cp, TakeOutput, "с --xlsx: книга в ФАЙЛ, а не на стандартный вывод"_cp},
    {"--color", ColourOption, "auto|always|never", TakeColour,
     "цветные полосы текста: auto — на терминале с цветами и без NO_COLOR (так без --color), "
     "always — всегда, never — никогда"_cp},
};
static_assert(std::size(Options) <= 32, "ParseLine keeps one bit for each option");

// The names of the options of one choice (or of several: `bits`), joined by
// `between` and the last two by `last` when it is given, each with the name
// of its value.
std::string ChoiceOf(std::uint32_t bits, std::string_view between, std::string_view last) {
  std::vector<std::string> names;
  for (const QueryOption& option : Options) {
    if ((option.Bit & bits) == 0) continue;
    names.push_back(std::string(option.Name));
    if (!option.Value.empty()) names.back().append(Join(" ", option.Value));
  }
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined.append(i + 1 == names.size() && !last.empty() ? last : between);
    joined.append(names[i]);
  }
  return joined;
}

std::size_t OperandCount(const QueryCommand& command) {
  return command.OperandNames[1].empty() ? (command.OperandNames[0].empty() ? 0 : 1) : 2;
}

// The other names of --help, which every command that is no option itself
// takes as an option: the help of that command.
constexpr std::string_view HelpName = "--help";
constexpr std::string_view HelpShortName = "-h";

// What the options given so far have said.
struct GivenOptions {
  std::uint32_t Options = 0;  // one bit for each option of the table
  std::uint32_t Choices = 0;  // the Bits of the choices made
};

enum class Taken : std::uint8_t { Option, Help, Refused };

// The option `word` (an option's name, or "name=value") that stands at
// arguments[*i]; its value is what follows "=", or else the next word, which
// it then takes. An option's whole name names it whatever the command (and a
// command that does not take it refuses it); a shortened one names only one
// of the command's own options or --help. Refused after a usage error, which
// it has reported.
Taken TakeOption(const std::vector<std::string>& arguments, std::size_t* i, GivenOptions& given,
                 QueryLine& line) {
  const QueryCommand& command = *line.Command;
  const std::string& word = arguments[*i];
  const std::size_t equals = word.find('=');
  const std::string_view name = std::string_view(word).substr(0, equals);
  std::size_t index = 0;
  while (index < std::size(Options) && Options[index].Name != name) ++index;
  if (index == std::size(Options)) {
    std::vector<std::string_view> names;
    std::vector<std::size_t> indices;
    for (std::size_t k = 0; k < std::size(Options); ++k) {
      if ((command.Options & Options[k].Bit) == 0) continue;
      names.push_back(Options[k].Name);
      indices.push_back(k);
    }
    names.push_back(HelpName);
    names.push_back(HelpShortName);
    std::string ambiguity;
    const std::size_t found = FindOptionName(names, name, &ambiguity);
    if (found == names.size()) {
      UsageError(command.Name,
                 ambiguity.empty() ? Join("неизвестный параметр «"_cp, Shown(name), "»"_cp) : ambiguity);
      return Taken::Refused;
    }
    if (found >= indices.size()) {
      if (equals == std::string::npos) return Taken::Help;
      UsageError(command.Name, Join("параметр «"_cp, names[found], "» не принимает значения"_cp));
      return Taken::Refused;
    }
    index = indices[found];
  }
  const QueryOption& option = Options[index];
  std::string_view refusal;
  if ((command.Options & option.Bit) == 0) {
    refusal = "» не для этого запроса"_cp;
  } else if ((given.Options & (1u << index)) != 0) {
    refusal = "» дан дважды"_cp;
  } else if (option.Value.empty() && equals != std::string::npos) {
    refusal = "» не принимает значения"_cp;
  }
  if (!refusal.empty()) {
    UsageError(command.Name, Join("параметр «"_cp, option.Name, refusal));
    return Taken::Refused;
  }
  if ((given.Choices & option.Bit) != 0) {
    UsageError(command.Name, Join("только один из "_cp, ChoiceOf(option.Bit, " и "_cp)));
    return Taken::Refused;
  }
  given.Options |= 1u << index;
  given.Choices |= option.Bit;
  std::string inlineValue;
  const std::string* value = nullptr;
  if (equals != std::string::npos) {
    inlineValue = word.substr(equals + 1);
    value = &inlineValue;
  } else if (!option.Value.empty() && *i + 1 < arguments.size()) {
    value = &arguments[++*i];
  }
  return option.Take(line, option, value) ? Taken::Option : Taken::Refused;
}

std::string Superfluous(std::string_view word) {
  return Join("лишний аргумент «"_cp, Shown(word), "»"_cp);
}

enum class Parsed : std::uint8_t { Run, Help, Refused };

// Options may stand anywhere after the command's name; "--" ends them, and
// "-" alone is an operand (FILE "-" is standard input). --help among them
// asks for the command's help, whatever follows it, as in GNU programs; the
// operands are counted once the options have been read.
Parsed ParseLine(const std::vector<std::string>& arguments, QueryLine& line) {
  const QueryCommand& command = *line.Command;
  // --help and --version are options themselves: nothing may follow them.
  if (command.Name.starts_with('-')) {
    if (arguments.size() == 1) return Parsed::Run;
    UsageError("", Superfluous(arguments[1]));
    return Parsed::Refused;
  }
  const std::size_t wanted = OperandCount(command);
  const bool optional = !command.OptionalOperand.empty();
  const std::size_t most = command.MoreOperands ? SIZE_MAX : wanted + (optional ? 1 : 0);
  bool optionsEnded = false;
  GivenOptions given;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line.Operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const Taken taken = TakeOption(arguments, &i, given, line);
    if (taken != Taken::Option) return taken == Taken::Help ? Parsed::Help : Parsed::Refused;
  }
  if (line.Operands.size() > most) {
    UsageError(command.Name, Superfluous(line.Operands[most]));
    return Parsed::Refused;
  }
  if (line.Operands.size() < wanted) {
    const std::string_view* names = command.OperandNames;
    if (optional) {
      UsageError(command.Name, Join("нужны "_cp, names[0], " и, если нужно, "_cp, command.OptionalOperand));
    } else {
      UsageError(command.Name, wanted == 2 ? Join("нужны "_cp, names[0], " и "_cp, names[1])
                                           : Join("нужен ровно один "_cp, names[0]));
    }
    return Parsed::Refused;
  }
  if (line.Bom && line.Shape != QueryShape::Csv) {
    UsageError(command.Name, "параметр «--bom» только вместе с --csv"_cp);
    return Parsed::Refused;
  }
  if ((given.Choices & SepOption) != 0 && line.Shape != QueryShape::Csv) {
    UsageError(command.Name, "параметр «--sep» только вместе с --csv"_cp);
    return Parsed::Refused;
  }
  if (line.Wide && line.Shape != QueryShape::Csv && line.Shape != QueryShape::Xlsx) {
    UsageError(command.Name, "параметр «--wide» только вместе с --csv или --xlsx"_cp);
    return Parsed::Refused;
  }
  if ((given.Choices & ColourOption) != 0 && line.Shape != QueryShape::Text) {
    UsageError(command.Name, "параметр «--color» только для текста отчёта"_cp);
    return Parsed::Refused;
  }
  if (!line.Output.empty() && line.Shape != QueryShape::Xlsx) {
    UsageError(command.Name, "параметр «--output» только вместе с --xlsx"_cp);
    return Parsed::Refused;
  }
  if (line.Shape == QueryShape::Xlsx) {
    std::string refusal;
    if (!WorkbooksWritten()) {
      (void)WriteWorkbook("", {}, nullptr, &refusal);
    } else if (line.Output.empty() && OsStandardOutputIsTerminal()) {
      refusal =
          "книга --xlsx не выводится на терминал: перенаправьте вывод в файл (> книга.xlsx) или дайте --output=ФАЙЛ"_cp;
    }
    if (!refusal.empty()) {
      UsageError(command.Name, refusal);
      return Parsed::Refused;
    }
  }
  return Parsed::Run;
}

// The load checks the whole input before FILE is touched (ULoad.cpp). FILE
// "-" would be a file of that name, not a stream, and a forgotten INPUT
// would wait on the terminal until Ctrl+D loaded nothing over FILE: both are
// refused, and "-" reads a terminal when asked to.
int LoadCommand(const QueryLine& line) {
  if (line.Operands[0] == "-") {
    UsageError(line.Command->Name, "ФАЙЛ не может быть «-» (файл с таким именем пишется ./-)"_cp);
    return QueryUsage;
  }
  if (line.Operands.size() == 1 && OsStandardInputIsTerminal()) {
    UsageError(line.Command->Name,
               "не указан ВВОД, а стандартный ввод — терминал (чтобы читать с него, укажите «-»)"_cp);
    return QueryUsage;
  }
  const LoadFormat format = line.Shape == QueryShape::Csv    ? LoadFormat::Csv
                            : line.Shape == QueryShape::Json ? LoadFormat::Json
                                                             : LoadFormat::Detect;
  const std::string* input = line.Operands.size() > 1 ? &line.Operands[1] : nullptr;
  return RunLoad(LoadRequest{line.Operands[0], input, format, line.Append});
}

// --help and --version are text like the queries' own: in the system's
// encoding whatever the stream is, lines ended by LF.
int HelpCommand(const QueryLine&);

// The name and version, then the copyright and the license, as GNU programs
// show them.
int VersionCommand(const QueryLine& line) {
  QueryOutput& out = *line.Out;
  StartOutput(out, true);
  AddTextLine(out, Join("students ", line.Version));
  AddTextLine(out, "Copyright (C) 2026 The students developers");
  AddTextLine(out, "License MIT: <https://opensource.org/licenses/MIT>");
  AddTextLine(out, "This is free software: you are free to change and redistribute it.");
  AddTextLine(out, "There is NO WARRANTY, to the extent permitted by law.");
  FinishQueryOutput(out);
  return QueryOk;
}

constexpr std::string_view File = "ФАЙЛ"_cp;
// The options of list, find and best for spreadsheets.
constexpr std::uint32_t SheetOptions = XlsxOption | SepOption | WideOption | OutputOption;
constexpr std::string_view HelpSummary =
    "справка о КОМАНДЕ, как\n"
    "students КОМАНДА --help;\n"
    "без КОМАНДЫ — эта справка"_cp;

// What --help says above the queries and above the load, and what the load does.
constexpr std::string_view QueriesHeading =
    "Запросы только читают ФАЙЛ и выводят результат в кодировке системы:"_cp;
constexpr std::string_view LoadHeading =
    "Загрузка записывает ФАЙЛ, только если во ВВОДЕ (UTF-8) нет ни одной ошибки:"_cp;
constexpr std::string_view LoadSummary =
    "записи из CSV или JSON Lines, как их\n"
    "выводит list, вместо записей ФАЙЛА\n"
    "(--append: после них); без ВВОДА,\n"
    "если это не терминал, или с «-»\n"
    "читает стандартный ввод; файл с\n"
    "именем «-» пишите как ./-"_cp;

constexpr std::string_view EditHeading = "Изменения проверяются целиком и пишутся в ФАЙЛ все или никакие:"_cp;
constexpr std::string_view SetSummary =
    "ПРИСВАИВАНИЯ отобранным записям:\n"
    "name=, course=[+-]N, group=[+-]N,\n"
    "exam:S:J=, mark:S:J=, mark:S:ИМЯ=,\n"
    "rename-exam=СТАРОЕ:НОВОЕ"_cp;
constexpr std::string_view DeleteSummary =
    "удаляет отобранные записи; остальные\n"
    "сдвигаются, сохраняя порядок"_cp;

constexpr std::string_view ReportSummary =
    "сводка по курсам (группам, экзаменам,\n"
    "сессиям): студенты, оценки, средний\n"
    "балл, долги, лучшие; --html: страница\n"
    "с диаграммой для браузера"_cp;

// What the exit codes of each kind of command say.
constexpr std::string_view UsageExit = "ошибка в командной строке"_cp;
constexpr QueryExit QueryExits[] = {
    {QueryOk, "готово"_cp},
    {QueryFailed, "ошибка ФАЙЛА или стандартного вывода"_cp},
    {QueryUsage, UsageExit},
};
constexpr QueryExit FindExits[] = {
    {QueryOk, "нашлась хотя бы одна запись"_cp},
    {QueryNothingFound, "не нашлось ни одной"_cp},
    {QueryFindFailed, "ошибка ФАЙЛА, стандартного вывода или в командной строке"_cp},
};
constexpr QueryExit CheckExits[] = {
    {QueryOk, "проблем нет (предупреждения — не проблемы)"_cp},
    {QueryFailed, "найдена проблема, или ошибка ФАЙЛА или стандартного вывода"_cp},
    {QueryUsage, UsageExit},
};
constexpr QueryExit LoadExits[] = {
    {QueryOk, "записи в ФАЙЛЕ"_cp},
    {QueryFailed, "во ВВОДЕ есть ошибка или не удалась работа с файлом; ФАЙЛ как был"_cp},
    {QueryUsage, UsageExit},
};
constexpr QueryExit EditExits[] = {
    {QueryOk, "изменение записано в ФАЙЛ (с --dry-run — показано)"_cp},
    {QueryFailed, "ничего не отобрано, изменение отклонено или не удалась работа с файлом; ФАЙЛ как был"_cp},
    {QueryUsage, UsageExit},
};
constexpr QueryExit HelpExits[] = {
    {QueryOk, "готово"_cp},
    {QueryFailed, "ошибка стандартного вывода"_cp},
    {QueryUsage, UsageExit},
};

// What the help of load and of the edits says of the formats.
constexpr QueryOptionNote LoadNotes[] = {
    {"--csv",
     "ВВОД — CSV, как его выводит list --csv (без --csv и --json формат узнаётся по первому знаку)"_cp},
    {"--json", "ВВОД — JSON Lines или массив JSON, как его выводит list --json"_cp},
};
constexpr QueryOptionNote EditNotes[] = {
    {"--csv", "с --dry-run: новые записи в CSV"_cp},
    {"--json", "с --dry-run: новые записи в JSON Lines"_cp},
};

constexpr QueryCommand Commands[] = {
    {"count",
     CountQuery,
     FilterOptions,
     {File, ""},
     "",
     "число записей (с фильтрами — отобранных)"_cp,
     QueriesHeading,
     QueryExits,
     "students count group.dat --course=2 --debts"},
    {"list",
     ListQuery,
     FormatOption | BomOption | FromOption | ToOption | FilterOptions | SortOption | BufferSizeOption |
         SheetOptions,
     {File, ""},
     "",
     "записи с N-й по M-ю"_cp,
     "",
     QueryExits,
     "students list group.dat --csv --sep=';' --bom > group.csv"},
    {"find",
     FindQuery,
     FormatOption | BomOption | FilterOptions | SortOption | BufferSizeOption | SheetOptions,
     {"ТЕКСТ"_cp, File},
     "",
     "записи, в ФИО которых есть ТЕКСТ"_cp,
     "",
     FindExits,
     "students find иванов group.dat"_cp},
    {"best",
     BestQuery,
     FormatOption | BomOption | FilterOptions | SortOption | BufferSizeOption | SheetOptions,
     {File, ""},
     "",
     "лучшие студенты (как пункт 7)"_cp,
     "",
     QueryExits,
     "students best group.dat --sort=-average --json"},
    {"report",
     ReportQuery,
     FormatOption | BomOption | HtmlOption | FilterOptions | ByOption | XlsxOption | SepOption |
         OutputOption | ColourOption,
     {File, ""},
     "",
     ReportSummary,
     "",
     QueryExits,
     "students report group.dat --by=group --course=2 --html > report.html"},
    {"check",
     CheckQuery,
     0,
     {File, ""},
     "",
     "проверка записей"_cp,
     "",
     CheckExits,
     "students check received.dat || echo damaged"},
    {"load",
     LoadCommand,
     FormatOption | AppendOption,
     {File, ""},
     "ВВОД"_cp,
     LoadSummary,
     LoadHeading,
     LoadExits,
     "students load group.dat group.csv",
     {},
     false,
     LoadNotes},
    {"set",
     SetCommand,
     FormatOption | BomOption | FilterOptions | EditOptions | SkipMissingOption,
     {File, "ПРИСВАИВАНИЕ..."_cp},
     "",
     SetSummary,
     EditHeading,
     EditExits,
     "students set group.dat --n=3,5-9 group=+1 mark:1:Физика=5"_cp,
     {},
     true,
     EditNotes},
    {"delete",
     DeleteCommand,
     FormatOption | BomOption | FilterOptions | EditOptions,
     {File, ""},
     "",
     DeleteSummary,
     "",
     EditExits,
     "students delete group.dat --course=5 --dry-run",
     {},
     false,
     EditNotes},
    {HelpName,
     HelpCommand,
     0,
     {"", ""},
     "",
     "эта справка"_cp,
     "",
     HelpExits,
     "students --help",
     HelpShortName},
    {"help", HelpCommand, 0, {"", ""}, "КОМАНДА"_cp, HelpSummary, "", HelpExits, "students help list"},
    {"--version",
     VersionCommand,
     0,
     {"", ""},
     "",
     "версия программы"_cp,
     "",
     HelpExits,
     "students --version"},
};

// A note names an option its command takes.
constexpr bool NotesNameTheirOptions() {
  for (const QueryCommand& command : Commands) {
    for (const QueryOptionNote& note : command.Notes) {
      bool found = false;
      for (const QueryOption& option : Options) {
        found = found || (option.Name == note.Name && (command.Options & option.Bit) != 0);
      }
      if (!found) return false;
    }
  }
  return true;
}
static_assert(NotesNameTheirOptions(),
              "a note of the command table names an option its command does not take");

// The words of a command's line in the help: the program's and the command's
// names, its operands and options, the operand that may be left out last and
// in brackets.
std::vector<std::string> UsageWords(const QueryCommand& command) {
  std::vector<std::string> words{"students", std::string(command.Name)};
  if (!command.ShortName.empty()) {
    words.back().push_back(',');
    words.emplace_back(command.ShortName);
  }
  for (std::string_view operand : command.OperandNames) {
    if (!operand.empty()) words.emplace_back(operand);
  }
  std::uint32_t shown = 0;
  for (const QueryOption& option : Options) {
    if ((command.Options & option.Bit) == 0 || (shown & option.Bit) != 0) continue;
    // The filters are told of once, below the commands.
    if ((option.Bit & FilterOptions) != 0) {
      if ((shown & FilterOptions) == 0) words.emplace_back("[ФИЛЬТРЫ]"_cp);
      shown |= FilterOptions;
      continue;
    }
    shown |= option.Bit;
    words.push_back(Join("[", ChoiceOf(option.Bit, "|"), "]"));
  }
  if (!command.OptionalOperand.empty()) words.push_back(Join("[", command.OptionalOperand, "]"));
  return words;
}

// A command's lines of the whole help: its heading, if any and asked for; its
// line of words; and what it does in a column of its own (from the next line
// on when they reach it).
void ShowCommandHelp(QueryOutput& out, const QueryCommand& command, bool withHeading) {
  constexpr std::size_t Column = 39;
  if (withHeading && !command.Heading.empty()) AddTextLine(out, command.Heading);
  std::string usage = " ";
  for (const std::string& word : UsageWords(command)) usage.append(Join(" ", word));
  std::string_view summary = command.Summary;
  if (usage.size() < Column) {
    usage.resize(Column, ' ');
  } else {
    AddTextLine(out, usage);
    usage.assign(Column, ' ');
  }
  for (;;) {
    const std::size_t end = summary.find('\n');
    AddTextLine(out, Join(usage, summary.substr(0, end)));
    if (end == std::string_view::npos) break;
    summary.remove_prefix(end + 1);
    usage.assign(Column, ' ');
  }
}

// The words of a text: what stands between blanks and line ends.
std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \n", at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Lines of at most `width` characters (Windows-1251 has one byte for each):
// `lead`, then `words` one blank apart, the lines after the first indented by
// `indent` blanks. A lead shorter than the indent is filled up to it with
// blanks; a word longer than a line is cut.
void AddWrapped(QueryOutput& out, std::string_view lead, std::size_t indent,
                const std::vector<std::string>& words, std::size_t width) {
  std::string line(lead);
  bool begun = !line.empty() && line.back() != ' ';  // a word stands last: the next follows a blank
  if (line.size() < indent) line.resize(indent, ' ');
  const std::size_t room = width > indent ? width - indent : 1;
  for (std::string_view word : words) {
    if (begun && line.size() + 1 + word.size() > width) {
      AddTextLine(out, line);
      line.assign(indent, ' ');
      begun = false;
    }
    while (word.size() > room) {
      AddTextLine(out, Join(line, word.substr(0, room)));
      word.remove_prefix(room);
      line.assign(indent, ' ');
    }
    if (begun) line.push_back(' ');
    line.append(word);
    begun = true;
  }
  if (line.find_first_not_of(' ') != std::string::npos) AddTextLine(out, line);
}

// The width of a command's help: the terminal's, not below 40, or 80 when
// standard output is no terminal.
std::size_t HelpWidth() {
  constexpr int Least = 40, Redirected = 80;
  if (!OsStandardOutputIsTerminal()) return Redirected;
  return static_cast<std::size_t>(std::max(OsTerminalColumns(), Least));
}

// One entry of a list of the help: its name and, in the column, what it is
// (from the next line on when the name reaches the column).
void AddEntry(QueryOutput& out, std::string_view name, std::size_t column, std::string_view text,
              std::size_t width) {
  std::string lead = Join("  ", name);
  if (lead.size() + 2 > column) {
    AddTextLine(out, lead);
    lead.clear();
  }
  lead.resize(column, ' ');
  AddWrapped(out, lead, column, WordsOf(text), width);
}

// What the help of `command` says of `option`: the command's note on it, or
// its own description.
std::string_view DescriptionOf(const QueryCommand& command, const QueryOption& option) {
  for (const QueryOptionNote& note : command.Notes) {
    if (note.Name == option.Name) return note.Description;
  }
  return option.Description;
}

// The entries of the options of `command` that are (or are not) filters.
void AddOptionEntries(QueryOutput& out, const QueryCommand& command, bool filters, std::size_t width) {
  constexpr std::size_t Column = 24;
  for (const QueryOption& option : Options) {
    if ((command.Options & option.Bit) == 0 || ((option.Bit & FilterOptions) != 0) != filters) continue;
    const std::string name =
        option.Value.empty() ? std::string(option.Name) : Join(option.Name, "=", option.Value);
    AddEntry(out, name, Column, DescriptionOf(command, option), width);
  }
  if (!filters && !command.Name.starts_with('-')) {
    AddEntry(out, Join(HelpName, ", ", HelpShortName), Column, "эта справка"_cp, width);
  }
}

// The command that `name` names, or nullptr.
const QueryCommand* FindQueryCommand(std::string_view name) {
  for (const QueryCommand& command : Commands) {
    if (command.Name == name || (!command.ShortName.empty() && command.ShortName == name)) return &command;
  }
  return nullptr;
}

// The help of one command, fitted to the terminal: its line of words, what it
// does, its options, its filters, its exit codes and an example.
int ShowHelpOf(QueryOutput& out, const QueryCommand& command) {
  const std::size_t width = HelpWidth();
  StartOutput(out, true);
  const std::vector<std::string> words = UsageWords(command);
  AddWrapped(out, Join("Использование: "_cp, words[0]), 4, {words.begin() + 1, words.end()}, width);
  AddWrapped(out, "", 0, WordsOf(command.Summary), width);
  if (!command.Name.starts_with('-')) {
    AddTextLine(out, "");
    AddTextLine(out, "Параметры:"_cp);
    AddOptionEntries(out, command, false, width);
  }
  if ((command.Options & FilterOptions) != 0) {
    AddTextLine(out, "");
    AddTextLine(out, "Фильтры (все вместе — И):"_cp);
    AddOptionEntries(out, command, true, width);
  }
  AddTextLine(out, "");
  AddTextLine(out, "Коды возврата:"_cp);
  for (const QueryExit& exit : command.Exits)
    AddEntry(out, std::to_string(exit.Code), 5, exit.Meaning, width);
  AddTextLine(out, "");
  AddTextLine(out, "Пример:"_cp);
  const std::vector<std::string> example = WordsOf(command.Example);
  AddWrapped(out, Join("  ", example[0]), 4, {example.begin() + 1, example.end()}, width);
  AddTextLine(out, "");
  AddTextLine(out, "Подробно: man students."_cp);
  FinishQueryOutput(out);
  return QueryOk;
}

// help COMMAND is that command's help; --help and help alone, the whole help.
int HelpCommand(const QueryLine& line) {
  QueryOutput& out = *line.Out;
  if (!line.Operands.empty()) {
    const QueryCommand* command = FindQueryCommand(line.Operands[0]);
    if (command == nullptr) {
      UsageError(line.Command->Name, Join("неизвестная команда «"_cp, Shown(line.Operands[0]), "»"_cp));
      return QueryUsage;
    }
    return ShowHelpOf(out, *command);
  }
  StartOutput(out, true);
  AddTextLine(out, "students — база данных студентов в файле записей."_cp);
  AddTextLine(out, "");
  AddTextLine(out, "Без аргументов программа открывает меню."_cp);
  for (const QueryCommand& command : Commands) ShowCommandHelp(out, command, true);
  AddTextLine(out, "");
  AddTextLine(out, "ФАЙЛ «-» запросов — стандартный ввод. Параметр пишется и так: --from=N,"_cp);
  AddTextLine(out, "и короче, пока однозначен: --fr=N."_cp);
  AddTextLine(out, "После «--» параметров нет: students list -- -x читает файл «-x»."_cp);
  AddTextLine(out, "--bom: метка порядка байтов UTF-8 перед CSV, для табличных редакторов."_cp);
  AddTextLine(out, "");
  AddTextLine(out, "ФИЛЬТРЫ count, list, find, best и report (все вместе — И):"_cp);
  AddTextLine(out, "  --course=СПИСОК, --group=СПИСОК  курс (группа) из списка: 31,33-35"_cp);
  AddTextLine(out, "  --name=ТЕКСТ    в ФИО есть ТЕКСТ, как у find"_cp);
  AddTextLine(out, "  --debts         есть экзамен с оценкой 2 и ниже (0 и 1 тоже)"_cp);
  AddTextLine(out, "  --min-average=X, --max-average=X  средний балл экзаменов не ниже"_cp);
  AddTextLine(out, "                  (не выше) X, как 4.5 или 4,5; без экзаменов — не проходит"_cp);
  AddTextLine(out, "Экзамен — непустое место сессии 1..2*курс: с названием или оценкой не 0."_cp);
  AddTextLine(out, "--sort=КЛЮЧ[,КЛЮЧ...] для list, find, best: n, name, course, group,"_cp);
  AddTextLine(out, "  average, debts (число долгов); -КЛЮЧ — по убыванию; имена по алфавиту,"_cp);
  AddTextLine(out, "  без среднего — в конце, равные — в порядке файла; n записи сохраняется."_cp);
  AddTextLine(out, "  Сортировка держит ключи в памяти до --buffer-size=РАЗМЕР (64M; K, M, G),"_cp);
  AddTextLine(out, "  дальше пишет их в TMPDIR, и читает записи снова (под той же блокировкой);"_cp);
  AddTextLine(out, "  поток (ФАЙЛ «-», канал) не сортирует."_cp);
  AddTextLine(out, "report --by=course|group|exam|session (по умолчанию course)."_cp);
  AddTextLine(out, "ОТБОР set и delete: --n=СПИСОК (номера записей: 3,5-9) и ФИЛЬТРЫ, все"_cp);
  AddTextLine(out, "  вместе — И, или --all (все записи); без отбора ничего не меняется."_cp);
  AddTextLine(out, "  --dry-run: показать, что изменится, и ничего не писать (с --csv и --json —"_cp);
  AddTextLine(out, "  новые записи); на терминале без --yes команда спрашивает подтверждение."_cp);
  AddTextLine(out, "  mark:S:ИМЯ=M — оценка экзамена ИМЯ сессии S (без учёта регистра); запись без"_cp);
  AddTextLine(out, "  него — ошибка, с --skip-missing — пропускается. Итог — на стандартный вывод"_cp);
  AddTextLine(out, "  ошибок: «изменено записей: N» («удалено записей: N»)."_cp);
  AddTextLine(out, "Других аргументов программа не принимает. Подробно: man students."_cp);
  FinishQueryOutput(out);
  return QueryOk;
}

// The command that the first word names: a name of the table, or --help or
// --version shortened. Nullptr after a usage error in *refusal.
const QueryCommand* FindFirstCommand(const std::string& word, std::string* refusal) {
  const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
  const std::string_view name = std::string_view(word).substr(0, equals);
  std::vector<std::string_view> names;
  std::vector<const QueryCommand*> commands;
  for (const QueryCommand& command : Commands) {
    names.push_back(command.Name);
    commands.push_back(&command);
    if (command.ShortName.empty()) continue;
    names.push_back(command.ShortName);
    commands.push_back(&command);
  }
  const std::size_t found = FindOptionName(names, name, refusal);
  if (found == names.size()) {
    if (refusal->empty()) {
      *refusal = word.size() > 1 && word[0] == '-' ? Join("неизвестный параметр «"_cp, Shown(name), "»"_cp)
                                                   : Join("неизвестная команда «"_cp, Shown(word), "»"_cp);
    }
    return nullptr;
  }
  if (equals != std::string::npos) {
    *refusal = Join("параметр «"_cp, names[found], "» не принимает значения"_cp);
    return nullptr;
  }
  return commands[found];
}

}  // namespace

std::size_t FindOptionName(std::span<const std::string_view> names, std::string_view word,
                           std::string* ambiguity) {
  ambiguity->clear();
  std::vector<std::size_t> begun;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) return i;
    if (word.size() > 2 && word.starts_with("--") && names[i].starts_with(word)) begun.push_back(i);
  }
  if (begun.size() == 1) return begun[0];
  if (begun.size() > 1) {
    *ambiguity = Join("параметр «"_cp, Shown(word), "» неоднозначен: "_cp);
    for (std::size_t i : begun) ambiguity->append(Join(i == begun[0] ? "" : ", ", names[i]));
  }
  return names.size();
}

std::span<const QueryCommand> QueryCommands() {
  return Commands;
}

std::span<const QueryOption> QueryOptions() {
  return Options;
}

int RunCommandLine(const std::vector<std::string>& arguments, std::string_view version) {
  // The output of this run, handed to the command in its line. Its buffer
  // is left as it comes (not zeroed): only what is written is touched.
  const std::unique_ptr<QueryOutput> out(new QueryOutput);
  QueryLine line;
  line.Out = out.get();
  line.Version = version;
  std::string refusal;
  line.Command = FindFirstCommand(arguments[0], &refusal);
  if (line.Command == nullptr) {
    UsageError("", refusal);
    return QueryUsage;
  }
  switch (ParseLine(arguments, line)) {
    case Parsed::Run: return line.Command->Run(line);
    case Parsed::Help: return ShowHelpOf(*out, *line.Command);
    case Parsed::Refused: break;
  }
  return QueryUsage;
}
