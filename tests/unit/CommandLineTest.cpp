// The command line's table against what is said about it elsewhere: the bash
// completion installed with the program offers exactly the table's words.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/UCp1251.h"
#include "queries/UQueries.h"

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

  // The first word: every command of the table, in its order.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(COMP_CWORD == 1\)\)[^"]*"([^"]*)")re")));
  std::vector<std::string> commands;
  for (const QueryCommand& command : QueryCommands()) commands.emplace_back(command.Name);
  EXPECT_EQ(Words(found[1], " "), commands);

  // The options after which a value, not a word to complete, follows.
  ASSERT_TRUE(std::regex_search(script, found, std::regex(R"re(case \$prev in\s+([^)]*)\))re")));
  std::vector<std::string> valued;
  for (const QueryOption& option : QueryOptions()) {
    if (!option.Value.empty()) valued.emplace_back(option.Name);
  }
  EXPECT_EQ(Words(found[1], " |"), valued);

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
}

}  // namespace
