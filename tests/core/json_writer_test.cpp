/*
 * Holds the append_json functions, which add to a string, to the same text that dump_json gives
 * for the same value. The expected text comes from dump_json itself, so the two ways of writing
 * JSON cannot drift apart on these inputs unnoticed. The inputs sit at the edges: signed zero, the
 * limits of double and 64-bit integers, escapes and broken UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_writer.h"

namespace nuvra {
namespace {

TEST(JsonWriter, ScalarsAreWrittenExactlyAsTheTreeSerialiserWritesThem) {
  const double numbers[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3.0, 123456789012345678.0, 1e15, 1e16, 1e21, 1e-4, 1e-5,
                            5e-324, std::numeric_limits<double>::max(), 36.1 * 1000, 2.5e-7, 33000.000000000004};
  for (double number : numbers) {
    std::string out;
    append_json_number(out, number);
    EXPECT_EQ(out, dump_json(Json(number))) << number;
  }
  // JSON has no spelling for NaN or the infinities, so the expected text is given literally.
  for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    append_json_number(out, odd);
    EXPECT_EQ(out, "null");
  }
  for (std::int64_t integer : {std::int64_t{0}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()}) {
    std::string out;
    append_json_integer(out, integer);
    EXPECT_EQ(out, dump_json(Json(integer)));
  }
  // The length 5 carries the NUL and the x after it; without it the string would end at "nul".
  const std::string texts[] = {
      "", "plain", "quote \" and \\ backslash", "tab\tnew\nline\rform\fback\b", std::string("nul\0x", 5),
      "\x01\x1f\x7f", "ไทย บาท", "emoji \xF0\x9F\x98\x80", "bad \xff byte", "cut \xE0\xA4", "overlong \xC0\xAF",
      "surrogate \xED\xA0\x80", "above \xF4\x90\x80\x80", "lone \x80 continuation", "\xE2\x82",
  };
  for (const auto& text : texts) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, dump_json(Json(text))) << text;
  }
  // The keys are given as b, then a, so both writers must agree on their order. The last value is
  // the largest unsigned 64-bit integer, which a signed one cannot hold.
  const Json values[] = {nullptr, true, false, Json::object(), Json::array(), Json{{"b", 1}, {"a", {1.5, "x", nullptr}}},
                         Json(std::uint64_t{18446744073709551615ull})};
  for (const auto& value : values) {
    std::string out;
    append_json_value(out, value);
    EXPECT_EQ(out, dump_json(value));
  }
}

}  // namespace
}  // namespace nuvra
