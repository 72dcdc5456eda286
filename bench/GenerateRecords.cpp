// Benchmark input: writes a record file of N students with Russian names
// (Windows-1251), courses 1 to 5, exam names and marks 2 to 5. The layout is
// written field by field from the byte offsets of the record, independently of
// the program's own types, so that a benchmark never depends on the code it
// measures for its input. The same seed always gives the same file.
//
//   GenerateRecords FILE COUNT [SEED] [real]
//
// With `real`, students as a large university has them: surnames of a long
// list drawn unevenly (a few of them very common), so that most students
// share their surname and many their whole name; six courses; one exam
// place in twelve empty.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t RecordSize = 643;
constexpr std::size_t NameOffset = 0;  // length byte, then 40 characters
constexpr std::size_t CourseOffset = 41;
constexpr std::size_t GroupOffset = 42;
constexpr std::size_t SessionsOffset = 43;  // 10 sessions of 60 bytes
constexpr std::size_t SessionSize = 60;     // 5 exams of 12 bytes
constexpr std::size_t ExamSize = 12;        // length byte, 10 characters, mark

// UTF-8 Russian text to Windows-1251: А..я are 0xC0..0xFF, Ё 0xA8, ё 0xB8;
// ASCII stays as it is. The lists below hold nothing else.
std::string ToCp1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    i += 2;
    if (code >= 0x410 && code <= 0x44F) {
      out.push_back(static_cast<char>(0xC0 + (code - 0x410)));
    } else if (code == 0x401) {
      out.push_back(static_cast<char>(0xA8));
    } else if (code == 0x451) {
      out.push_back(static_cast<char>(0xB8));
    } else {
      std::fprintf(stderr, "GenerateRecords: no Windows-1251 form for U+%04X\n", code);
      std::exit(2);
    }
  }
  return out;
}

std::vector<std::string> ToCp1251(std::initializer_list<std::string_view> list) {
  std::vector<std::string> out;
  for (std::string_view s : list) out.push_back(ToCp1251(s));
  return out;
}

// A small xorshift generator: fast, and the same sequence on every machine.
struct Random {
  std::uint64_t State;
  std::uint64_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>((Next() >> 11) % n); }
};

void PutText(unsigned char* field, std::size_t capacity, const std::string& text) {
  std::size_t length = text.size() < capacity ? text.size() : capacity;
  field[0] = static_cast<unsigned char>(length);
  std::memcpy(field + 1, text.data(), length);
}

// Marks lean towards the good ones, as real sessions do: 2 (10 %), 3 (25 %),
// 4 (35 %), 5 (30 %). About 1.7 % of the students then pass the selection.
unsigned char Mark(Random& random) {
  unsigned r = random.Below(100);
  if (r < 10) return 2;
  if (r < 35) return 3;
  if (r < 70) return 4;
  return 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: GenerateRecords FILE COUNT [SEED] [real]\n");
    return 2;
  }
  const char* path = argv[1];
  const long long count = std::atoll(argv[2]);
  const bool real = argc > 4 && std::strcmp(argv[4], "real") == 0;
  Random random{argc > 3 && std::strcmp(argv[3], "-") != 0 ? std::strtoull(argv[3], nullptr, 10) | 1u
                                                           : 0x9E3779B97F4A7C15ull};

  const auto maleSurnames = ToCp1251({"Иванов",   "Смирнов",  "Кузнецов",
                                      "Попов",    "Васильев", "Петров",
                                      "Соколов",  "Михайлов", "Новиков",
                                      "Фёдоров",  "Морозов",  "Волков",
                                      "Алексеев", "Лебедев",  "Семёнов",
                                      "Егоров",   "Павлов",   "Козлов",
                                      "Степанов", "Николаев", "Орлов",
                                      "Андреев",  "Макаров",  "Никитин",
                                      "Захаров",  "Зайцев",   "Соловьёв",
                                      "Борисов",  "Яковлев",  "Григорьев",
                                      "Романов",  "Воробьёв", "Константинопольский"});
  const auto maleNames = ToCp1251({"Александр", "Дмитрий", "Максим", "Сергей",  "Андрей",  "Алексей", "Артём",
                                   "Илья",      "Кирилл",  "Михаил", "Никита",  "Матвей",  "Роман",   "Егор",
                                   "Арсений",   "Иван",    "Денис",  "Евгений", "Тимофей", "Владимир"});
  const auto malePatronymics =
      ToCp1251({"Александрович", "Дмитриевич", "Сергеевич", "Андреевич", "Алексеевич", "Михайлович",
                "Иванович", "Владимирович", "Николаевич", "Петрович", "Юрьевич", "Викторович"});
  const auto femaleNames =
      ToCp1251({"Анастасия", "Мария", "Анна", "Виктория", "Екатерина", "Наталья", "Ольга", "Елена", "Дарья",
                "Полина", "Софья", "Алёна", "Ксения", "Татьяна", "Юлия", "Ирина", "Светлана", "Вероника"});
  const auto femalePatronymics =
      ToCp1251({"Александровна", "Дмитриевна", "Сергеевна", "Андреевна", "Алексеевна", "Михайловна",
                "Ивановна", "Владимировна", "Николаевна", "Петровна", "Юрьевна", "Викторовна"});
  const auto exams = ToCp1251(
      {"Математика", "Физика",      "История",          "Философия", "Химия", "Экономика",  "Английский",
       "Алгебра",    "Геометрия",   "Механика",         "Логика",    "Право", "Социология", "Биология",
       "Черчение",   "Базы данных", "Программирование", "Сети ЭВМ",  "ОС",    "Политология"});
  // Иванов gives Иванова, Константинопольский gives Константинопольская
  // (Windows-1251: а 0xE0, и 0xE8, й 0xE9, я 0xFF).
  const auto femaleSurname = [](const std::string& male) {
    const std::string adjectival = {static_cast<char>(0xE8), static_cast<char>(0xE9)};
    if (male.size() > 2 && male.compare(male.size() - 2, 2, adjectival) == 0) {
      return male.substr(0, male.size() - 2) + static_cast<char>(0xE0) + static_cast<char>(0xFF);
    }
    return male + static_cast<char>(0xE0);
  };

  // The real mode's surnames: the list above, and each of its stems with
  // the endings of other common surnames (Иванов, Иванин, Иванцев, ...).
  std::vector<std::string> surnames = maleSurnames;
  if (real) {
    const auto endings = ToCp1251({"ин", "ский", "енко", "цев", "ихин", "ушкин", "ец", "ёнок"});
    for (const std::string& male : maleSurnames) {
      // The stem: the surname without its last two letters.
      const std::string stem = male.substr(0, male.size() > 4 ? male.size() - 2 : male.size());
      for (const std::string& ending : endings) surnames.push_back(stem + ending);
    }
  }
  // Uneven: the square of an even draw puts a few surnames first.
  const auto drawSurname = [&]() -> const std::string& {
    if (!real) return maleSurnames[random.Below(static_cast<unsigned>(maleSurnames.size()))];
    const double u = static_cast<double>(random.Below(1u << 20)) / (1u << 20);
    return surnames[static_cast<std::size_t>(u * u * static_cast<double>(surnames.size()))];
  };

  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  std::vector<unsigned char> chunk;
  chunk.reserve(RecordSize * 4096);
  unsigned char record[RecordSize];
  for (long long k = 0; k < count; ++k) {
    std::memset(record, 0, sizeof(record));
    std::string name;
    const std::string& surname = drawSurname();
    if (random.Below(2) == 0) {
      name = surname + ' ' + maleNames[random.Below(static_cast<unsigned>(maleNames.size()))] + ' ' +
             malePatronymics[random.Below(static_cast<unsigned>(malePatronymics.size()))];
    } else {
      name = femaleSurname(surname) + ' ' +
             femaleNames[random.Below(static_cast<unsigned>(femaleNames.size()))] + ' ' +
             femalePatronymics[random.Below(static_cast<unsigned>(femalePatronymics.size()))];
    }
    PutText(record + NameOffset, 40, name);  // the longest names are cut at 40, as the form does
    const unsigned course = 1 + random.Below(real ? 6 : 5);
    record[CourseOffset] = static_cast<unsigned char>(course);
    record[GroupOffset] = static_cast<unsigned char>(1 + random.Below(40));
    // A record holds 10 sessions: a sixth course has the fifth's.
    for (unsigned s = 0; s < 2 * course && s < 10; ++s) {
      for (unsigned j = 0; j < 5; ++j) {
        unsigned char* exam = record + SessionsOffset + SessionSize * s + ExamSize * j;
        if (real && random.Below(12) == 0) continue;  // an empty place
        PutText(exam, 10, exams[random.Below(static_cast<unsigned>(exams.size()))]);
        exam[11] = Mark(random);
      }
    }
    chunk.insert(chunk.end(), record, record + RecordSize);
    if (chunk.size() >= RecordSize * 4096) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
        std::perror(path);
        return 1;
      }
      chunk.clear();
    }
  }
  if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size() || std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
