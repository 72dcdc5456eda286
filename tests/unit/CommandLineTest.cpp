// The command line's table against what is said about it elsewhere: the bash
// completion installed with the program offers exactly the table's words, and
// offers them where the command line takes them; the manual pages list every
// option; and how a word names a long option of a table, shortened or whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "base/UCp1251.h"
#include "shell/UCommandLine.h"

namespace {

std::string CompletionScript() {
  std::ifstream in(STUDENTS_DOC_DIR "/students.bash-completion", std::ios::binary);
  EXPECT_TRUE(in.good()) << "no completion script";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Words(const std::string& text, const std::string& separators) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + separators[0]) {
    if (separators.find(c) == std::string::npos) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::vector<std::string> OptionsOf(const QueryCommand& command) {
  std::vector<std::string> names;
  for (const QueryOption& option : QueryOptions()) {
    if ((command.Options & option.Bit) != 0) names.emplace_back(option.Name);
  }
  return names;
}

TEST(CommandLine, TheBashCompletionOffersTheTablesWords) {
  const std::string script = CompletionScript();
  std::smatch found;

  // The first word: every command of the table with its other name, in its
  // order.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(COMP_CWORD == 1\)\)[^"]*"([^"]*)")re")));
  std::vector<std::string> commands;
  for (const QueryCommand& command : QueryCommands()) {
    commands.emplace_back(command.Name);
    if (!command.ShortName.empty()) commands.emplace_back(command.ShortName);
  }
  EXPECT_EQ(Words(found[1], " "), commands);

  // The options after which a value, not a word to complete, follows.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(valued=" ([^"]*) ")re")));
  std::vector<std::string> valued;
  for (const QueryOption& option : QueryOptions()) {
    if (!option.Value.empty()) valued.emplace_back(option.Name);
  }
  EXPECT_EQ(Words(found[1], " "), valued);

  // Each query's options, under the case label that names it.
  std::map<std::string, std::vector<std::string>> offered;
  const std::regex optionCase(R"re(\n\s*([a-z| ]+)\) mapfile -t COMPREPLY < <\(compgen -W "([^"]*)")re");
  for (auto at = std::sregex_iterator(script.begin(), script.end(), optionCase); at != std::sregex_iterator();
       ++at) {
    for (const std::string& query : Words((*at)[1], " |")) offered[query] = Words((*at)[2], " ");
  }
  std::map<std::string, std::vector<std::string>> taken;
  for (const QueryCommand& command : QueryCommands()) {
    if (command.Options != 0) taken[std::string(command.Name)] = OptionsOf(command);
  }
  EXPECT_EQ(offered, taken);

  // File names are completed for the commands whose operands name a file.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(case \$query in\s+([a-z| ]+)\)\s+# )re")));
  std::vector<std::string> withFile;
  for (const QueryCommand& command : QueryCommands()) {
    for (std::string_view operand : command.OperandNames) {
      if (operand == "ФАЙЛ"_cp) withFile.emplace_back(command.Name);
    }
  }
  EXPECT_EQ(Words(found[1], " |"), withFile);

  // After help: the commands that are no options themselves.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(\n\s*help\)[^"]*"([^"]*)")re")));
  std::vector<std::string> commandWords;
  for (const QueryCommand& command : QueryCommands()) {
    if (command.Name[0] != '-') commandWords.emplace_back(command.Name);
  }
  EXPECT_EQ(Words(found[1], " "), commandWords);
}

// What the completion offers, as bash itself runs it, in a folder of two
// files: the queries, a query's own options, file names up to the query's
// last operand (load's input included) and nothing after it; an option's
// value is no operand, and after "--" a word that begins with a dash is one.
TEST(CommandLine, TheBashCompletionOffersFilesUntilTheQueryHasThemAndItsOwnOptions) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "students-completion";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  for (const char* name : {"g.dat", "-x"}) std::ofstream(dir / name).put('\n');
  struct Case {
    std::vector<std::string> Words;  // after "students", the last one being completed
    std::string Offered;             // sorted, one blank between
  };
  const Case cases[] = {
      {{"l"}, "list load"},
      {{"-"}, "--help --version -h"},
      {{"list", ""}, "-x g.dat"},
      {{"list", "g"}, "g.dat"},
      {{"list", "g.dat", ""}, ""},
      {{"list", "g.dat", "-"},
       "--bom --buffer-size --course --csv --debts --from --group --json --max-average --min-average --name "
       "--output --sep --sort --to --wide --xlsx"},
      {{"list", "g.dat", "--sort", "-"}, "-average -course -debts -group -n -name"},
      {{"list", "g.dat", "--sort", "=", "name,c"}, "name,course"},
      {{"list", "g.dat", "--group", ""}, ""},
      {{"report", "g.dat", "--by", ""}, "course exam group session"},
      {{"report", "g.dat", "--by", "=", "s"}, "session"},
      {{"report", "g.dat", "--"},
       "--bom --by --color --course --csv --debts --group --html --json --max-average --min-average --name "
       "--output --sep --xlsx"},
      {{"list", "g.dat", "--sep", "=", ""}, ", ; tab"},
      {{"report", "g.dat", "--color", "=", ""}, "always auto never"},
      {{"report", "g.dat", "--color", "a"}, "always auto"},
      {{"list", "g.dat", "--sep", "t"}, "tab"},
      {{"list", "g.dat", "--from", ""}, ""},
      {{"list", "--from", "3", ""}, "-x g.dat"},
      {{"list", "--from", "=", "3", ""}, "-x g.dat"},
      {{"list", "--from", "=", ""}, ""},
      {{"list", "--csv", "g.dat", ""}, ""},
      {{"list", "-", ""}, ""},
      {{"list", "--", "-"}, "-x"},
      {{"list", "--", "-x", ""}, ""},
      {{"find", ""}, ""},
      {{"find", "ivan", ""}, "-x g.dat"},
      {{"find", "ivan", "g.dat", ""}, ""},
      {{"find", "-"},
       "--bom --buffer-size --course --csv --debts --group --json --max-average --min-average --name "
       "--output "
       "--sep --sort --wide --xlsx"},
      {{"count", "-"}, "--course --debts --group --max-average --min-average --name"},
      {{"count", "g.dat", ""}, ""},
      {{"check", ""}, "-x g.dat"},
      {{"load", ""}, "-x g.dat"},
      {{"load", "g.dat", ""}, "-x g.dat"},
      {{"load", "g.dat", "-", ""}, ""},
      {{"load", "-"}, "--append --csv --json"},
      {{"--help", ""}, ""},
      {{"h"}, "help"},
      {{"help", ""}, "best check count delete find help list load report set"},
      {{"set", ""}, "-x g.dat"},
      {{"set", "g.dat", ""}, "course= exam: group= mark: name= rename-exam="},
      {{"set", "g.dat", "--n", "3", "c"}, "course="},
      {{"set", "g.dat", "--d"}, "--debts --dry-run"},
      {{"delete", "g.dat", ""}, ""},
      {{"delete", "g.dat", "--"},
       "--all --bom --course --csv --debts --dry-run --group --json --max-average --min-average --n --name "
       "--yes"},
      {{"help", "l"}, "list load"},
      {{"help", "list", ""}, ""},
  };
  for (const Case& c : cases) {
    std::string words = "students";
    for (const std::string& word : c.Words) words += " '" + word + "'";
    SCOPED_TRACE(words);
    const std::string command = "cd '" + dir.string() + "' && bash -c 'source \"$0\"; COMP_WORDS=(" + words +
                                "); COMP_CWORD=" + std::to_string(c.Words.size()) +
                                "; _students; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " STUDENTS_DOC_DIR
                                "/students.bash-completion";
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), shell) != nullptr) out += buffer;
    ASSERT_EQ(pclose(shell), 0) << out;
    std::vector<std::string> offered = Words(out, "\n");
    std::sort(offered.begin(), offered.end());
    std::string joined;
    for (const std::string& word : offered) joined += (joined.empty() ? "" : " ") + word;
    EXPECT_EQ(joined, c.Offered);
  }
  std::filesystem::remove_all(dir);
}

// A word names the entry it equals, or else the only long option it begins,
// as getopt_long takes them; an ambiguous one is refused with its candidates.
TEST(CommandLine, AWordNamesTheOptionItEqualsOrTheOnlyOneItBegins) {
  const std::string_view names[] = {"--append", "--all", "--to", "--total", "-h", "count", "--help"};
  struct Case {
    std::string_view Word;
    std::size_t Found;      // 7: none
    std::string Ambiguity;  // UTF-8
  };
  const Case cases[] = {
      {"--append", 0, ""}, {"--app", 0, ""},
      {"--al", 1, ""},     {"--a", 7, "параметр «--a» неоднозначен: --append, --all"},
      {"--to", 2, ""},  // a whole name wins over the longer one it begins
      {"--tot", 3, ""},    {"--t", 7, "параметр «--t» неоднозначен: --to, --total"},
      {"--h", 6, ""},  // "-h" is no long option: nothing shortens to it
      {"-h", 4, ""},       {"count", 5, ""},
      {"cou", 7, ""},  // only long options are shortened
      {"--x", 7, ""},      {"--", 7, ""},
      {"-", 7, ""},        {"--appendix", 7, ""},
      {"", 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Word);
    std::string ambiguity = "left over";
    EXPECT_EQ(FindOptionName(names, c.Word, &ambiguity), c.Found);
    EXPECT_EQ(ambiguity, Cp(c.Ambiguity));
  }
}

// A line of a manual page as it reads: without its macro, fonts, quotes and
// escapes.
std::string PlainRoff(std::string line) {
  if (line.starts_with('.')) line.erase(0, std::min(line.find(' '), line.size()));
  line = std::regex_replace(line, std::regex(R"re(\\f(\[[A-Z]*\]|[A-Z])|\\\(bu|\\&|")re"), "");
  line = std::regex_replace(line, std::regex(R"re(\\-)re"), "-");
  return line;
}

// The manual pages' list of options against the table: each option of the
// table has an entry, tagged with its name, that gives the choices of its
// value and names every command that takes it.
TEST(CommandLine, TheManualPagesListEveryOptionWithItsValuesAndCommands) {
  struct Page {
    std::string Path;
    std::string Section;  // the heading of the list of options
  };
  const Page pages[] = {{STUDENTS_DOC_DIR "/students.1", "OPTIONS"},
                        {STUDENTS_DOC_DIR "/ru/students.1", "ПАРАМЕТРЫ"}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.Path);
    std::ifstream in(page.Path, std::ios::binary);
    ASSERT_TRUE(in.good());
    // The entries of the section: their tags' words and their whole text.
    struct Entry {
      std::vector<std::string> Tag;
      std::string Text;
    };
    std::vector<Entry> entries;
    bool inSection = false, tagNext = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(".SH ")) {
        inSection = line == ".SH " + page.Section;
        continue;
      }
      if (!inSection) continue;
      if (line == ".TP" || line == ".TQ") {
        if (line == ".TP") entries.emplace_back();
        tagNext = true;
        continue;
      }
      if (entries.empty()) continue;
      const std::string plain = PlainRoff(line);
      if (tagNext) {
        for (const std::string& word : Words(plain, " =,")) entries.back().Tag.push_back(word);
        tagNext = false;
      }
      entries.back().Text.append(plain).append(" ");
    }
    ASSERT_FALSE(entries.empty()) << "no " << page.Section;
    for (const QueryOption& option : QueryOptions()) {
      SCOPED_TRACE(std::string(option.Name));
      const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return std::find(e.Tag.begin(), e.Tag.end(), option.Name) != e.Tag.end();
      });
      ASSERT_NE(entry, entries.end()) << "no entry";
      if (option.Value.find('|') != std::string_view::npos) {
        for (const std::string& choice : Words(std::string(option.Value), "|")) {
          EXPECT_NE(entry->Text.find(choice), std::string::npos) << choice << " in " << entry->Text;
        }
      }
      const std::vector<std::string> words = Words(entry->Text, " ,.:;()");
      for (const QueryCommand& command : QueryCommands()) {
        if ((command.Options & option.Bit) == 0) continue;
        EXPECT_TRUE(std::find(words.begin(), words.end(), command.Name) != words.end())
            << command.Name << " in " << entry->Text;
      }
    }
    // --help and --version, which every page tells of too.
    for (const char* name : {"--help", "-h", "--version"}) {
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return std::find(e.Tag.begin(), e.Tag.end(), name) != e.Tag.end();
      })) << name;
    }
  }
}

}  // namespace
