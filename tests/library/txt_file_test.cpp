#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/txt_file.h"
#include "platform/core/codepage.h"
#include "platform/win/fileops.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::library;
using namespace tav::literals;

namespace {

// A fresh host folder mapped as drive T: for each test.
class TxtFileTest : public ::testing::Test {
 protected:
  void put(const std::string& file, const std::string& bytes) { drive_.write(file, bytes); }
  std::string get(const std::string& file) { return drive_.read(file); }
  bool exists(const std::string& file) { return drive_.has(file); }

  // Every readln until the end flag is set, the last one included.
  static std::vector<std::string> allLines(TxtFile& f) {
    std::vector<std::string> lines;
    while (!f.eof()) lines.push_back(f.readln());
    return lines;
  }

  test::TempDrive drive_{'T'};
};

using Lines = std::vector<std::string>;

TEST_F(TxtFileTest, LineEndsAndTheEndFlag) {
  struct Case {
    std::string bytes;
    Lines lines;  // what readln returns until the end flag is set
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\r\nb", {"a", "b"}},                     // a last line without its end
      {"a\nb\n", {"a", "b", ""}},                 // line feeds alone
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"a\r\n\r\n\r\nb", {"a", "", "", "b"}},     // empty lines are lines
      {"a\r\nb\x1A", {"a", "b"}},                 // code 26 ends the text
      {"a\r\n\x1A", {"a", ""}},
      {"x\ry\r\n", {"x\ry", ""}},                 // a lone CR is no line end
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    put("a.txt", c.bytes);
    TxtFile f("T:\\a.txt");
    ASSERT_EQ(f.err, "");
    EXPECT_EQ(allLines(f), c.lines);
    EXPECT_EQ(f.readln(), "");  // at the end the readers return "" without reading
    f.gotop();
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.readln(), c.lines.front());
    f.close();
  }
}

TEST_F(TxtFileTest, LinesLongerThanTheWindowAreReadWholeAndNothingAfterThemIsLost) {
  for (std::size_t len : {4998u, 4999u, 5000u, 5001u, 12345u, 30000u}) {
    SCOPED_TRACE(len);
    std::string longLine(len, 'x');
    longLine[len - 1] = 'y';
    put("long.txt", "first\r\n" + longLine + "\r\nnext\r\n" + longLine + "\nlast");
    TxtFile f("T:\\long.txt");
    EXPECT_EQ(allLines(f), (Lines{"first", longLine, "next", longLine, "last"}));
  }
}

TEST_F(TxtFileTest, HundredThousandLinesWrittenReadAndSearched) {
  const int n = 100000;
  {
    TxtFile w("T:\\big.txt", "C");
    ASSERT_EQ(w.err, "");
    for (int i = 1; i < n; ++i) ASSERT_TRUE(w.writeln(" klucz" + std::to_string(i) + " = " + std::to_string(i)));
    ASSERT_TRUE(w.write(" klucz" + std::to_string(n) + " = " + std::to_string(n)));
    w.close();
  }
  std::string crlf = get("big.txt");
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf += c;
  put("big_lf.txt", lf);
  put("big_end.txt", crlf + "\r\n");

  for (const char* file : {"T:\\big.txt", "T:\\big_lf.txt", "T:\\big_end.txt"}) {
    SCOPED_TRACE(file);
    TxtFile f(file);
    int count = 0;
    double sum = 0;
    bool found = false;
    while (!f.eof()) {
      std::string line = f.readln();
      if (line.empty()) continue;
      ++count;
      EXPECT_EQ(line, " klucz" + std::to_string(count) + " = " + std::to_string(count));
      sum += f.wezN();
      if (f.wezC("KLUCZ77777") == "77777") found = true;
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(sum, double(n) * (n + 1) / 2);
    EXPECT_TRUE(found);
  }
}

TEST_F(TxtFileTest, CommentsTabsAndTrailingBlanks) {
  put("c.txt",
      "x = 1 // note\r\n"
      "url = http://host/a // b\r\n"
      "a\tb   \r\n"
      "p =\tq  \r\n");
  TxtFile f("T:\\c.txt");
  EXPECT_EQ(f.readln(), "x = 1");
  f.gotop();
  EXPECT_EQ(f.readln(true), "x = 1 // note");
  EXPECT_EQ(f.readln(), "url = http://host/a // b");  // a line with "://" is never cut
  EXPECT_EQ(f.readln(), "a\tb");                       // chr9 true: the tab stays
  f.chr9 = false;
  EXPECT_EQ(f.readln(), "p = q");
  EXPECT_EQ(f.wezC(), "\tq");  // the values come from the line as read, tabs and all
}

TEST_F(TxtFileTest, PiecesUpToADelimiter) {
  std::string big(7000, 'b');
  put("d.txt", "a;;" + big + "\t  ;;c\t ;;tail  ");
  TxtFile f("T:\\d.txt");
  EXPECT_EQ(f.read(";;"), "a");
  EXPECT_EQ(f.read(";;"), big + "\t  ");  // chr9 true: exactly as found
  f.chr9 = false;
  EXPECT_EQ(f.read(";;"), "c");
  EXPECT_FALSE(f.eof());
  EXPECT_EQ(f.read(";;"), "tail");
  EXPECT_TRUE(f.eof());

  // A delimiter split across two windows of the file.
  put("e.txt", std::string(4999, 'z') + "<>rest");
  TxtFile g("T:\\e.txt");
  EXPECT_EQ(g.read("<>"), std::string(4999, 'z'));
  EXPECT_EQ(g.read("<>"), "rest");
}

TEST_F(TxtFileTest, ValuesOfNameValueLines) {
  struct Case {
    std::string line;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"  rok = 2025", "rok", "2025"},
      {"  ROK = 2025", "Rok", "2025"},
      {"rok = 2025", "rok", ""},                       // no blank before the name
      {"x k= \"abc def\" y", "k", "abc def"},
      {"x k= \"abc def y", "k", " abc def y"},         // no closing quote: leading blank kept
      {"x k=   ", "k", ""},
      {"x k \"abc\"", "k", ""},                        // no "="
      {" a = 1 b = 2", "b", "2"},
      {" a = 1 b = 2", "a", "1 b = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    put("v.txt", c.line + "\r\n");
    TxtFile f("T:\\v.txt");
    f.readln();
    EXPECT_EQ(f.wezC(c.key), c.value);
  }

  put("v.txt", "rok = 2025  \r\n");
  TxtFile f("T:\\v.txt");
  f.readln();
  EXPECT_EQ(f.wezC(), " 2025");  // keyless: leading blanks stay
  EXPECT_EQ(f.wezN(), 2025);
}

TEST_F(TxtFileTest, Utf8Values) {
  put("u.txt", " miasto = \"Łódź\" x\r\n miasto = Kraków\r\n");
  TxtFile f("T:\\u.txt");
  f.readln();
  EXPECT_EQ(f.wezC("miasto", true), std::string("Łódź"_852));
  EXPECT_EQ(f.wezC("miasto"), "Łódź");
  f.readln();
  EXPECT_EQ(f.wezC("miasto", true), std::string("Kraków"_852));
}

TEST_F(TxtFileTest, TypedValues) {
  struct Case {
    std::string value;
    double n;
    bool l;
  };
  const Case cases[] = {
      {"TRUE", 0, true}, {"True", 0, true}, {" true ", 0, true}, {"T", 0, false},
      {"1", 1, false},   {"", 0, false},    {"-12.5x", -12.5, false}, {"abc", 0, false},
      {"3.", 3, false},  {"1e5", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    put("t.txt", "k =" + c.value);
    TxtFile f("T:\\t.txt");
    f.readln();
    EXPECT_EQ(f.wezN(), c.n);
    EXPECT_EQ(f.wezL(), c.l);
  }
  put("t.txt", "d = 2026.03.15\r\ne = 2026.02.30\r\n");
  TxtFile f("T:\\t.txt");
  f.readln();
  EXPECT_EQ(f.wezD(), Date::fromYmd(2026, 3, 15));
  f.readln();
  EXPECT_TRUE(f.wezD().empty());
}

TEST_F(TxtFileTest, SeparatedLines) {
  struct Case {
    std::string line;
    char separator;
    std::optional<Lines> fields;
  };
  const Case cases[] = {
      {"a,b,c", ',', Lines{"a", "b", "c"}},
      {"a, b ,c", ',', Lines{"a", "b", "c"}},
      {"a,,b", ',', Lines{"a", "", "b"}},
      {"a,b,", ',', Lines{"a", "b"}},
      {"a|b,c", ',', Lines{"a|b", "c"}},
      {"   ", ',', std::nullopt},
      {"a,\"b,c\",d", ',', Lines{"a", "b,c", "d"}},
      {"a,\"x , y\",d", ',', Lines{"a", "x,y", "d"}},
      {"a,\"\",d", ',', Lines{"a", "", "d"}},
      {"\"\",a", ',', Lines{"", "a"}},
      {"a,\"say \"\"hi\"\"\",d", ',', Lines{"a", "say \"hi", "d"}},
      {"\"b,c\",d", ',', Lines{"b,c", "d"}},       // a quoted first field is protected too
      {"a;b;c", ';', Lines{"a", "b", "c"}},
      {"a;b;c", ',', Lines{"a;b;c"}},
      {"a;\"b;c\"", ';', Lines{"a", "b;c"}},
  };
  put("s.txt", "");
  TxtFile f("T:\\s.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f.separator = c.separator;
    EXPECT_EQ(f.csvToTab(c.line), c.fields);
  }
}

TEST_F(TxtFileTest, SeparatedLastLineInTheAnsiCodePage) {
  put("s.txt", cp::utf8ToCp1250("Łódź,Żółw") + "\r\n");
  TxtFile f("T:\\s.txt");
  f.readln();
  f.kodPl = "ANSI";
  EXPECT_EQ(f.csvToTab(), (Lines{std::string("Łódź"_852), std::string("Żółw"_852)}));
}

TEST_F(TxtFileTest, OpeningModes) {
  TxtFile missing("T:\\nie_ma.txt");
  EXPECT_EQ(missing.err, "Brak pliku T:\\nie_ma.txt");
  EXPECT_TRUE(missing.eof());
  EXPECT_EQ(missing.readln(), "");
  EXPECT_FALSE(missing.write("x"));
  EXPECT_FALSE(exists("nie_ma.txt"));

  put("m.txt", "a\r\nb\r\n");
  TxtFile w("T:\\m.txt", "W");  // writing only
  EXPECT_EQ(w.err, "");
  EXPECT_EQ(w.readln(), "");
  EXPECT_TRUE(w.eof());
  EXPECT_TRUE(w.writeln("c"));
  w.close();
  EXPECT_EQ(w.fl, 0);
  EXPECT_EQ(get("m.txt"), "a\r\nb\r\nc\r\n");

  TxtFile r("T:\\m.txt", "R");
  EXPECT_FALSE(r.write("x"));
  EXPECT_EQ(r.err, std::string("Błąd zapisu danych do pliku;T:\\m.txt"_852));
  EXPECT_EQ(r.readln(), "a");
  EXPECT_EQ(r.size(), 9u);
  r.close();
  EXPECT_EQ(get("m.txt"), "a\r\nb\r\nc\r\n");

  TxtFile c("T:\\m.txt", "C");  // an existing file is emptied
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.size(), 0u);
  c.close();
  EXPECT_EQ(get("m.txt"), "");

  put("ro.txt", "old");  // a read-only one is replaced too
  ASSERT_EQ(win::setAttributes("T:\\ro.txt", "+R"), 0);
  TxtFile ro("T:\\ro.txt", "C");
  EXPECT_EQ(ro.err, "");
  EXPECT_TRUE(ro.writeln("new"));
  ro.close();
  EXPECT_EQ(get("ro.txt"), "new\r\n");

  TxtFile c2("T:\\nowy.txt", "C");  // a missing one is created
  EXPECT_EQ(c2.err, "");
  EXPECT_TRUE(exists("nowy.txt"));
  c2.close();
  c2.close();
  EXPECT_EQ(c2.err, std::string("Błąd zamknięcia pliku"_852));

  TxtFile bad(cp::utf8ToCp1250("T:\\brak_folderu\\plik.txt"), "C");
  EXPECT_EQ(bad.err, std::string("Brak możliwości otwarcia pliku (err=-1);T:\\brak_folderu\\plik.txt"_852));
  EXPECT_EQ(bad.fl, -1);
}

TEST_F(TxtFileTest, ReadingAfterWriting) {
  put("rw.txt", "a\r\nb\r\n");
  TxtFile f("T:\\rw.txt", "RW");
  EXPECT_EQ(f.readln(), "a");
  EXPECT_TRUE(f.write("c"));
  EXPECT_EQ(f.readln(), "");  // the write left the file at its end
  EXPECT_TRUE(f.eof());
  f.gotop();
  EXPECT_EQ(allLines(f), (Lines{"a", "b", "c"}));
  EXPECT_TRUE(f.writeln());
  EXPECT_EQ(get("rw.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_TRUE(f.write(std::nullopt));  // nothing to write
  EXPECT_EQ(f.size(), 9u);
}

}  // namespace
