/*
 * Checks the core helpers: rounding and number text, whole-text parsing, dates and timestamps,
 * UTF-8 text, and configuration. The tests compare literal inputs with literal results, mostly in
 * small tables, and share no fixture. Two of them carry state from line to line: the UTF-8 test
 * changes the process-wide locale for a few checks, and the data directory test builds up one
 * Environment map step by step, so its assertions depend on their order.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "core/config.h"
#include "core/dates.h"
#include "core/json.h"
#include "core/numbers.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace nuvra {
namespace {

// Ties are judged on the double actually stored, not on the decimal text. 2.5 and 0.125 are exact
// in binary, so they are real ties and go to the even digit, "2" and "0.12". 2.675 is stored
// slightly below its decimal text, so it is no tie and gives "2.67". A negative value that rounds
// to zero loses its sign: -0.001 gives "0.00".
TEST(Rounding, HalfToEvenOnTheBinaryValue) {
  struct Case { double value; int decimals; const char* text; };
  const Case cases[] = {
      {2.5, 0, "2"}, {3.5, 0, "4"}, {2.675, 2, "2.67"}, {1.005, 2, "1.00"}, {0.125, 2, "0.12"},
      {-2.5, 0, "-2"}, {-0.001, 2, "0.00"}, {1234.5678, 2, "1234.57"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
    // The expected number is read back from the same text, which ties round_to to format_fixed.
    // This comparison takes -0.0 as equal to 0.0, so only the text check above sees the sign of a
    // rounded zero.
    EXPECT_DOUBLE_EQ(round_to(c.value, c.decimals), std::strtod(c.text, nullptr)) << c.value;
  }
}

// The table pins where the notation changes: 0.0001 and 1234567890123456.0 are written out, while
// 1e-05 and 1e16 take an exponent of at least two digits. Whole values get ".0" in the written-out
// form only.
TEST(Numbers, ShortestTextReadsBackAndAlwaysShowsAFraction) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {100.0, "100.0"}, {100.01, "100.01"}, {100.0000005, "100.0000005"}, {0.1, "0.1"}, {-2.5, "-2.5"},
      {150.0, "150.0"}, {0.0, "0.0"}, {1e-05, "1e-05"}, {0.0001, "0.0001"}, {1e16, "1e+16"},
      {1234567890123456.0, "1234567890123456.0"}, {1.5e-7, "1.5e-07"}, {0.3333333333333333, "0.3333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
}

TEST(Numbers, WholeTextParsing) {
  EXPECT_EQ(parse_integer(" 18600 "), 18600);
  // The whole text has to be used up, apart from outer spaces. A parser that stopped at the first
  // odd character would give 18600 here and 1 for "1e3" below.
  EXPECT_EQ(parse_integer("18600abc"), std::nullopt);
  EXPECT_EQ(parse_integer(""), std::nullopt);
  EXPECT_EQ(parse_integer("1e3"), std::nullopt);
  // The second argument lets commas through as group separators. Without it the same text is
  // refused outright, not cut at the comma to 41.
  EXPECT_EQ(parse_number("41,250.50", true), 41250.5);
  EXPECT_EQ(parse_number("41,250.50"), std::nullopt);
  EXPECT_EQ(parse_number("nan"), std::nullopt);
  EXPECT_FALSE(is_positive_finite(0.0));
  // Every ordered comparison with NaN is false, so a test written as "not zero or below" would let
  // it through.
  EXPECT_FALSE(is_positive_finite(std::nan("")));
  EXPECT_TRUE(is_positive_finite(0.01));
}

TEST(Dates, StrictIsoDatesAndMonthArithmetic) {
  EXPECT_TRUE(parse_iso_date("2024-02-29"));
  // The first entries with a bad calendar value are well formed but name days or months that do
  // not exist; the rest break the ten-character form by a missing zero, missing dashes, a trailing
  // character or no text at all.
  for (const char* bad : {"2024-02-30", "2023-02-29", "2024-13-01", "2024-1-01", "20240101", "2024-01-01x", ""}) {
    EXPECT_FALSE(parse_iso_date(bad)) << bad;
  }
  auto jan31 = *parse_iso_date("2025-01-31");
  // A day the target month lacks is pulled back to that month's last day, so 31 January plus one
  // month is 28 February. Chaining from there would give 28 March instead of the 31 March expected
  // next.
  EXPECT_EQ(iso_date(add_months(jan31, 1)), "2025-02-28");
  EXPECT_EQ(iso_date(add_months(jan31, 2)), "2025-03-31");  // from the start date, never chained
  EXPECT_EQ(iso_date(add_months(jan31, 3)), "2025-04-30");
  EXPECT_EQ(iso_date(add_months(*parse_iso_date("2024-02-29"), 12)), "2025-02-28");
  EXPECT_EQ(iso_date(add_months(jan31, -2)), "2024-11-30");
}

TEST(Dates, TimestampForms) {
  // 02:30 UTC is 09:30 at the seven-hour offset used below, so a form that mixed up UTC and local
  // time would show the wrong hour.
  auto instant = date::sys_days{date::year{2026} / 5 / 21} + std::chrono::hours(2) + std::chrono::minutes(30);
  EXPECT_EQ(db_timestamp(instant), "2026-05-21 02:30:00.000000");
  EXPECT_EQ(iso_timestamp_utc(instant), "2026-05-21T02:30:00");
  auto local = LocalDateTime::from_utc(instant, std::chrono::hours(7));
  EXPECT_EQ(iso_timestamp_local(local), "2026-05-21T09:30:00+07:00");
  EXPECT_EQ(file_stamp(local), "20260521-093000");
  EXPECT_EQ(parse_db_timestamp("2026-05-21 02:30:00.000000"), instant);
  EXPECT_EQ(parse_db_timestamp("2026-05-21T02:30:00"), instant);
}

TEST(Text, Utf8CountsCodePoints) {
  std::string thai = "ทองคำแท่ง";  // 9 code points, 27 bytes
  EXPECT_EQ(utf8_length(thai), 9u);
  EXPECT_EQ(utf8_prefix(thai, 3), "ทอง");
  // Neither 0xFF nor 0xFE can occur in UTF-8, and each gets its own replacement character, EF BF
  // BD, instead of one for the pair.
  EXPECT_EQ(sanitize_utf8("ok\xff\xfe"), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(dump_json(Json("a\xff")), "\"a\xEF\xBF\xBD\"");  // never throws on bad bytes
  EXPECT_EQ(percent_encode("../x?y z"), "..%2Fx%3Fy%20z");
  // Under a single-byte locale <cctype> takes high bytes for letters; the helpers never do.
  if (std::setlocale(LC_ALL, "C.UTF-8") || std::setlocale(LC_ALL, "C")) {
    EXPECT_EQ(percent_encode("ทอง"), "%E0%B8%97%E0%B8%AD%E0%B8%87");
    EXPECT_EQ(to_lower_ascii("ABC ทอง"), "abc ทอง");
    // The locale belongs to the whole process, so it is put back to the one a C program starts
    // with before other tests run.
    std::setlocale(LC_ALL, "C");
  }
  EXPECT_EQ(percent_decode("%2e%2E/a%20b"), "../a b");
}

TEST(Config, DotenvParsing) {
  auto values = parse_dotenv(
      "# comment\nexport A=1\nB = \"two words\"\nC='x#y'\nD=plain # note\n\nbroken line\n"
      "E=\"http://127.0.0.1:9\" # local proxy\nF='a b'  # note\nG=\"unclosed\nH=\r\nI=\"x\"\r\n");
  EXPECT_EQ(values.at("A"), "1");
  EXPECT_EQ(values.at("B"), "two words");
  EXPECT_EQ(values.at("C"), "x#y");
  EXPECT_EQ(values.at("D"), "plain");
  EXPECT_EQ(values.count("broken line"), 0u);
  EXPECT_EQ(values.at("E"), "http://127.0.0.1:9");  // a comment after a quoted value
  EXPECT_EQ(values.at("F"), "a b");
  EXPECT_EQ(values.at("G"), "\"unclosed");
  EXPECT_EQ(values.at("H"), "");
  EXPECT_EQ(values.at("I"), "x");
}

TEST(Config, CorsOriginListIsTrimmedWithEmptyItemsDropped) {
  EXPECT_EQ(parse_origin_list(" http://a.test:1 ,, http://b.test ,"),
            (std::vector<std::string>{"http://a.test:1", "http://b.test"}));
  EXPECT_TRUE(parse_origin_list("").empty());
}

TEST(Config, DataDirectoryChoice) {
  testing::TempDir temp;
  Environment environment{{"HOME", temp.path().string()}};
  EXPECT_EQ(decide_data_dir(environment, false, "/src/nuvra"), fs::path("/src/nuvra/data"));
  EXPECT_EQ(decide_data_dir(environment, true, "/src/nuvra"), temp.path() / ".local/share/Nuvra");
  environment["PORTFOLIO_DATA_DIR"] = "   ";  // blank counts as not set
  EXPECT_EQ(decide_data_dir(environment, true, "/src/nuvra"), temp.path() / ".local/share/Nuvra");
  environment["PORTFOLIO_DATA_DIR"] = "~/books";
  // The leading ~ stands for HOME in the Environment map passed in, not for the home of whoever
  // runs the test.
  EXPECT_EQ(decide_data_dir(environment, true, "/src/nuvra"), fs::path(temp.path().string() + "/books"));

  environment["PORTFOLIO_DATA_DIR"] = (temp.path() / "d").string();
  environment["MARKET_DATA_PROXY_URL"] = "http://127.0.0.1:1/proxy/";
  Config config = Config::load(environment, {});
  // Neither folder exists before Config::load, so loading has to create both the data directory
  // and history below it.
  EXPECT_TRUE(fs::is_directory(temp.path() / "d" / "history"));
  EXPECT_EQ(config.market_data_proxy_url, "http://127.0.0.1:1/proxy");
  EXPECT_EQ(config.cors_origins, std::vector<std::string>{"http://localhost:5173"});
  EXPECT_EQ(config.yahoo_finance_url, "https://query1.finance.yahoo.com");
}

}  // namespace
}  // namespace nuvra
