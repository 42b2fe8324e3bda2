// The funding plan: each addition is paid for by the trims, cash first because it is
// already liquid, then the largest trims; whatever the trims cannot cover is a shortfall.
#include <algorithm>

#include "analytics/policy.h"
#include "analytics/policy_format.h"

namespace nuvra {
namespace {

// Amounts this small count as used up, so floating-point residue creates no further funding
// entries.
constexpr double PENNY = 0.01;
// Differences up to this size are not worth a note of their own.
constexpr double NOTE_THRESHOLD_THB = 1000.0;

double amount_of(const Json& suggestion) { return number_member(suggestion, "amount_thb"); }

std::vector<Json> by_amount_desc(std::vector<Json> list) {
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return amount_of(a) > amount_of(b); });
  return list;
}

}  // namespace

// Trims of 300,000 cash and 500,000 shares against additions of 600,000 gold and 400,000 bonds:
// gold takes all the cash and 300,000 of the shares, bonds get the remaining 200,000 and fall
// 200,000 short.
Json funding_plan(const Json& suggestions) {
  std::vector<Json> trims, adds;
  // Any action other than "ADD" is treated as a trim.
  for (const auto& suggestion : suggestions) {
    (suggestion.value("action", "") == "ADD" ? adds : trims).push_back(suggestion);
  }
  trims = by_amount_desc(std::move(trims));
  // Must follow the sort: the stable partition moves cash to the front and leaves the rest largest
  // first.
  std::stable_partition(trims.begin(), trims.end(),
                        [](const Json& trim) { return trim.value("asset_type", "") == "cash"; });
  adds = by_amount_desc(std::move(adds));

  // Parallel to trims by index, and shared by all additions, so what a larger addition takes is no
  // longer there for a smaller one.
  std::vector<double> remaining;
  Json sources = Json::array();
  double total_sources = 0.0;
  for (const auto& trim : trims) {
    remaining.push_back(amount_of(trim));
    total_sources += amount_of(trim);
    sources.push_back(Json{{"asset_type", trim["asset_type"]},
                           {"amount_thb", trim["amount_thb"]},
                           {"from_pct", trim["from_pct"]},
                           {"to_pct", trim["to_pct"]}});
  }

  Json uses = Json::array();
  double total_uses = 0.0;
  for (const auto& add : adds) {
    double need = amount_of(add);
    total_uses += need;
    Json funded_by = Json::array();
    for (std::size_t i = 0; i < trims.size(); ++i) {
      // Stops once the addition is paid for; the next line passes over trims that are already
      // spent.
      if (need <= PENNY) break;
      if (remaining[i] <= PENNY) continue;
      double take = std::min(remaining[i], need);
      funded_by.push_back(Json{{"asset_type", trims[i]["asset_type"]}, {"amount_thb", whole_baht_json(take)}});
      remaining[i] -= take;
      need -= take;
    }
    Json use = add;
    use["funded_by"] = std::move(funded_by);
    // What is left of the need after every trim has been tried.
    use["shortfall_thb"] = whole_baht_json(std::max(0.0, need));
    uses.push_back(std::move(use));
  }

  // Compares the totals, so at most one of shortfall and surplus is above 0.
  double shortfall = std::max(0.0, total_uses - total_sources);
  double surplus = std::max(0.0, total_sources - total_uses);
  std::string note;
  if (shortfall > NOTE_THRESHOLD_THB) {
    note = "ต้องการเงินเพิ่ม ฿" + baht_grouped(shortfall) + " จากภายนอก (เงินเดือน/รายได้) หรือ TRIM bucket อื่นที่เกินเกณฑ์เพิ่ม";
  } else if (surplus > NOTE_THRESHOLD_THB) {
    note = "มีเงินเหลือหลัง rebalance ฿" + baht_grouped(surplus) +
           " → เก็บเป็น cash buffer หรือ deploy เข้า bucket ที่ underweight ที่สุดถัดไป";
  } else {
    note = "Sources + Uses ตรงพอดี — rebalance ปิดได้ครบโดยไม่ต้องเติมเงินใหม่";
  }
  return Json{{"sources", std::move(sources)},
              {"uses", std::move(uses)},
              {"total_sources_thb", whole_baht_json(total_sources)},
              {"total_uses_thb", whole_baht_json(total_uses)},
              {"shortfall_thb", whole_baht_json(shortfall)},
              {"surplus_thb", whole_baht_json(surplus)},
              {"balanced", shortfall < NOTE_THRESHOLD_THB},
              {"note", note}};
}

}  // namespace nuvra
