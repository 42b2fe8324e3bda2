/*
 * Builds holding views with awkward contents and checks that append_view_json writes the same
 * bytes as dumping the to_json tree. Two builders fill the views, one with priced-fund values and
 * one with broken or missing ones, and the test adds a default view. Each view goes through both
 * writers and the texts are compared, so a change to one writer's escaping, number format or key
 * order has to be made in the other too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "valuation/holding_view.h"

namespace nuvra {
namespace {

// GCC 12 reports a false -Wrestrict inside std::string for these literal assignments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
HoldingView priced_fund() {
  HoldingView view;
  view.holding.id = 42;
  view.holding.asset_type = "mutual_fund";
  // The quotes and the backslash must be escaped in JSON, as must the newline, tab and 0x01 byte
  // in the notes below.
  view.holding.symbol = "K-\"FIX\"\\A";
  view.holding.display_name = "กองทุน ตราสารหนี้ \xF0\x9F\x93\x88";
  view.holding.quantity = 1234.5678;
  view.holding.avg_cost_native = 10.1;
  view.holding.proj_id = "M0001_2560";
  view.holding.fund_class_name = "A";
  view.holding.maturity_date = CivilDate{date::year{2030}, date::June, date::day{30}};
  view.holding.coupon_frequency = 2;
  view.holding.notes = "line one\nline two\ttabbed\x01";
  view.holding.custom_fields = Json{{"broker", "KS"}, {"tags", {"core", 1, nullptr}}};
  view.holding.is_shared = std::nullopt;
  view.holding.share_fields = "[\"rent\",\"notes\"]";
  view.current_price_native = 12.345;
  view.market_value_native = 1234.5678 * 12.345;
  view.market_value_thb = *view.market_value_native;
  view.cost_total_native = 1234.5678 * 10.1;
  view.cost_total_thb = view.cost_total_native;
  // Dereferences market_value_native, so it must stay after the line that sets it.
  view.unrealized_pl_native = *view.market_value_native - view.cost_total_native;
  view.unrealized_pl_thb = view.unrealized_pl_native;
  view.unrealized_pl_pct = 22.22772277227723;
  view.price_source = "sec_api";
  view.price_stale = true;
  // 1e-7, 1e21 and the negative zero below depend on how numbers are printed; -0.0 equals 0.0 as a
  // number, so only the text shows a lost sign.
  view.cumulative_distributions_native = 1e-7;
  view.cumulative_distributions_thb = 1e21;
  view.total_return_thb = -0.0;
  view.total_return_pct = 0.1;
  view.change_pct_1d = -3.5;
  return view;
}
#pragma GCC diagnostic pop

HoldingView property_with_odd_values() {
  HoldingView view;
  view.holding.id = 7;
  view.holding.asset_type = "real_estate";
  view.holding.symbol = "RE-7";
  // 0xFF cannot occur in UTF-8, and E0 A4 starts a three-byte character whose last byte is absent.
  view.holding.display_name = "bad \xff byte and cut \xE0\xA4";
  view.holding.quantity = 1;
  // JSON has no literal for infinity or NaN, so both writers must choose the same substitute.
  view.holding.avg_cost_native = std::numeric_limits<double>::infinity();
  view.holding.is_occupied = false;
  view.holding.occupancy_status = "vacant";
  view.holding.rent_monthly_net = 0.0;
  view.holding.lease_start_date = CivilDate{};  // a date the file could not give
  view.holding.is_shared = true;
  view.holding.share_fields = "not json";
  view.holding.custom_reminders = Json::array();
  view.market_value_native = std::nan("");
  view.cost_total_native = std::numeric_limits<double>::quiet_NaN();
  view.rent_period = Json{{"next_to_mark_period_start", "2026-06-01"}, {"days_until_next_due", -15},
                          {"is_overdue", true}, {"balance_periods", 0}};
  view.share_url = "http://127.0.0.1:9/token/7";
  view.error = "no NAV in window";
  view.price_source = "unknown";
  return view;
}

TEST(HoldingView, TheStreamedFormIsByteForByteTheTreeForm) {
  const HoldingView cases[] = {HoldingView{}, priced_fund(), property_with_odd_values()};
  for (const auto& view : cases) {
    std::string streamed;
    append_view_json(streamed, view);
    EXPECT_EQ(streamed, dump_json(to_json(view))) << "holding " << view.holding.id;
  }
  std::string two;  // appends, never replaces
  append_view_json(two, cases[1]);
  two += ',';
  append_view_json(two, cases[2]);
  EXPECT_EQ(two, dump_json(to_json(cases[1])) + "," + dump_json(to_json(cases[2])));
}

}  // namespace
}  // namespace nuvra
