// The daily snapshots: one row per holding and day, one row per day for the whole
// portfolio (registered in history/tables.cpp). A holding's snapshots outlive the holding:
// they are its history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// One holding's state on one day. Type, symbol and currency are copied into the row, so it can be
// read without the holding it came from.
struct HoldingSnapshot {
  static constexpr const char* TABLE = "holding_snapshot";
  static constexpr const char* KEYS[] = {"snapshot_date", "holding_id"};
  // The key values come from the row itself, so they must be set before it is inserted.
  static constexpr bool AUTO_ID = false;

  CivilDate snapshot_date{};
  std::int64_t holding_id = 0;
  std::string asset_type;
  std::string symbol;
  double quantity = 0.0;
  // Empty means no price was known, which is different from a price of 0; the two market values
  // below follow the same rule.
  OptionalNumber price_native;
  std::string native_ccy = "THB";
  // Baht per unit of the native currency, derived from the two market values; it stays 1 when they
  // cannot give a rate.
  double fx_to_thb = 1.0;
  OptionalNumber mv_native;
  OptionalNumber mv_thb;
  double cost_total_native = 0.0;
  double cost_total_thb = 0.0;
  double avg_cost_native = 0.0;
  std::string price_source;
  Instant created_at{};

  // Self is deduced, so one list serves both const and mutable rows. insert_with binds by position
  // in this order, so a new member must be visited here to be stored.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("snapshot_date", row.snapshot_date);
    visit("holding_id", row.holding_id);
    visit("asset_type", row.asset_type);
    visit("symbol", row.symbol);
    visit("quantity", row.quantity);
    visit("price_native", row.price_native);
    visit("native_ccy", row.native_ccy);
    visit("fx_to_thb", row.fx_to_thb);
    visit("mv_native", row.mv_native);
    visit("mv_thb", row.mv_thb);
    visit("cost_total_native", row.cost_total_native);
    visit("cost_total_thb", row.cost_total_thb);
    visit("avg_cost_native", row.avg_cost_native);
    visit("price_source", row.price_source);
    visit("created_at", row.created_at);
  }
};

// The day's totals over its holding rows, all in baht.
struct PortfolioSnapshot {
  static constexpr const char* TABLE = "portfolio_snapshot";
  static constexpr const char* KEYS[] = {"snapshot_date"};
  static constexpr bool AUTO_ID = false;

  CivilDate snapshot_date{};
  double total_mv_thb = 0.0;
  double total_cost_thb = 0.0;
  // The amounts from here to real_estate_thb split the market value by asset type.
  double cash_thb = 0.0;
  double bond_thb = 0.0;
  double equity_thb = 0.0;
  double gold_thb = 0.0;
  double mf_thb = 0.0;
  double real_estate_thb = 0.0;
  // Counts every holding row of the day, including those without a market value.
  std::int64_t holdings_count = 0;
  // Money paid in is positive and money taken out negative. portfolio_snapshot_of leaves it at 0,
  // so whoever knows the flow must set it before the insert; otherwise a deposit reads as a gain.
  double net_external_flow_thb = 0.0;
  Instant created_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("snapshot_date", row.snapshot_date);
    visit("total_mv_thb", row.total_mv_thb);
    visit("total_cost_thb", row.total_cost_thb);
    visit("cash_thb", row.cash_thb);
    visit("bond_thb", row.bond_thb);
    visit("equity_thb", row.equity_thb);
    visit("gold_thb", row.gold_thb);
    visit("mf_thb", row.mf_thb);
    visit("real_estate_thb", row.real_estate_thb);
    visit("holdings_count", row.holdings_count);
    visit("net_external_flow_thb", row.net_external_flow_thb);
    visit("created_at", row.created_at);
  }
};

}  // namespace nuvra
