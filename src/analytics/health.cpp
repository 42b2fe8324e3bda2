/*
 * Scores a portfolio out of 100 and proposes trades that would bring it nearer its limits.
 * compute_health fills one Health object, runs its five component methods and adds up their
 * points; the worst component colour becomes the overall colour. Apart from liquidity, the
 * components also append suggestions to a list they share, so ranking has to wait until all five
 * have run. Drift comes from compute_drift, liquidity from the summary's buckets, and the other
 * three from the individual holdings. portfolio_health is the entry that loads the stored policy
 * and sector labels first.
 */
#include "analytics/health.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "analytics/policy.h"
#include "analytics/policy_format.h"
#include "analytics/policy_portfolio.h"
#include "analytics/sectors.h"
#include "analytics/sectors_tables.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

// Texts attached to a suggestion whose "kind" equals this kind.
struct Theory {
  const char* kind;
  const char* theory;
  const char* explanation;
};

// The kinds must match, letter for letter, those the components pass to suggest(); a suggestion
// whose kind has no row here would go out without "theory" and "explanation".
const Theory THEORIES[] = {
    {"asset_class_drift", "Modern Portfolio Theory (Markowitz)",
     "การกระจายเงินไปหลายประเภทตามสัดส่วนเป้าหมายช่วยเพิ่มผลตอบแทนต่อหน่วยความเสี่ยง · เมื่อตลาดวิ่ง สัดส่วนเบี้ยวจาก target → "
     "ต้อง rebalance เพื่อรักษาวินัย (เอาเงินจากตัวบวมไปซื้อตัวลีบ)"},
    {"single_position", "Diversification principle",
     "ห้ามให้ตัวเดียวเกิน 20% ของพอร์ต · ถ้าตัวนั้นเจอ black swan (เช่น Enron / Lehman) พอร์ตจะเจ็บหนัก · ทฤษฎี: relative "
     "loss จาก single name shouldn't exceed 5-7% ของ net worth"},
    {"currency_under", "Yale Endowment Model — Global diversification",
     "สำหรับ THB-based investor sweet spot คือ non-THB 20-40% · ต่ำเกินไป = ไม่ได้รับประโยชน์จาก global growth + "
     "เสี่ยงเงินบาทอ่อนค่าระยะยาว"},
    {"currency_over", "FX hedge discipline",
     "non-THB > 50% เปิดความเสี่ยงสูงถ้าบาทแข็งกลับ · ค่าใช้จ่ายของเราเป็น THB → FX swing 10% = พอร์ตเสีย 10% โดยที่ asset "
     "ไม่ได้ลด"},
    {"sector_concentration", "Sector diversification (post-dot-com lesson)",
     "sector เดียวเกิน 30% ของ equity = bet ใหญ่ · ตัวอย่าง: Tech 2022 -33% ในปีเดียว · ลดเหลือ ≤30% "
     "เพื่อกันความเสี่ยง regime change"},
};

// The reduced answer for a component that has nothing to divide by or compare. It carries no
// max_score or measurements, but always the score and status that compute_health reads.
Json short_component(double score, const char* status, const char* details) {
  return Json{{"score", score}, {"status", status}, {"details", details}};
}

// A holding without a market value counts as 0, so it stays in the lists but adds nothing to a
// sum.
double mv(const HoldingView& view) { return view.market_value_thb.value_or(0.0); }

// Smaller ranks sort first; anything other than "high" or "medium" ranks last with "low".
int urgency_rank(const std::string& urgency) { return urgency == "high" ? 0 : urgency == "medium" ? 1 : 2; }

// Working state of one computation. The reference members mean that the caller's holdings, summary
// and policy must outlive it. total stays 0 until compute_health sets it, and currency, liquidity
// and sector would answer "empty portfolio" if they ran before that.
struct Health {
  App& app;
  const HoldingViewList& holdings;
  const Json& summary;
  const Json& ips;
  SectorLabels labels;
  double total = 0.0;
  std::vector<Json> suggestions{};

  void suggest(Json suggestion) { suggestions.push_back(std::move(suggestion)); }

  // Starts from 30 points and deducts 5 for a class more than 10pp off target and 2 for one more
  // than 5pp off. Drifts of 12, 6 and 3 cost 5 + 2 + 0, leaving 23. These limits are fixed: the
  // policy's own drift threshold does not change the score.
  Json asset_drift() {
    Json rows = compute_drift(ips, summary)["drift"];
    // No rows means no total, no base outside real estate, or no usable target; the component then
    // keeps its full 30 points.
    if (rows.empty()) return short_component(30, "green", "no drift data");
    double max_drift = 0.0, cost = 0.0;
    int over5 = 0, over10 = 0;
    for (const auto& row : rows) {
      // The rows hold drift already rounded to 2 decimals, so 5.004 arrives as 5.0 and is not over
      // the limit.
      double drift = std::fabs(number_member(row, "drift_pp"));
      max_drift = std::max(max_drift, drift);
      if (drift > 10.0) {
        ++over10;
        cost += 5;
      } else if (drift > 5.0) {
        cost += 2;
      }
      if (drift > 5.0) {
        ++over5;
        // The gap is target minus actual value, the opposite sign to the drift: a positive gap
        // means the class is short of money.
        bool add = number_member(row, "gap_thb") > 0.0;
        std::string asset_type = row.value("asset_type", "");
        std::string current = format_shortest(number_member(row, "actual_pct"));
        std::string target = format_shortest(number_member(row, "target_pct"));
        // The expected lift is half a point per pp, capped at 5, which is reached at 10pp. A class
        // at 24% against a target of 30% on a base of 1,000,000 gives ADD 60,000, medium urgency
        // and a lift of 3.
        suggest(Json{{"kind", "asset_class_drift"},
                     {"asset_type", asset_type},
                     {"action", add ? "ADD" : "TRIM"},
                     {"amount_thb", rounded_json(std::fabs(number_member(row, "gap_thb")), 2)},
                     {"current_pct", row["actual_pct"]},
                     {"target_pct", row["target_pct"]},
                     {"urgency", drift > 10.0 ? "high" : "medium"},
                     {"expected_lift_pts", std::min(5.0, drift * 0.5)},
                     {"reasoning", asset_type + " ตอนนี้ " + current + "% (target " + target + "%) · " +
                                       (add ? "ขาด " : "เกิน ") + format_fixed(drift, 1) + "pp · " +
                                       (add ? "เติมเงินตัวที่ขาดให้กลับสู่เป้า" : "ขายตัวที่บวมเอาเงินกระจายไปตัวลีบ")}});
      }
    }
    // The colour follows the worst class alone, not the points: one class 12pp off with the rest
    // within 5pp is red, yet scores 25.
    const char* status = max_drift <= 5.0 ? "green" : max_drift <= 10.0 ? "yellow" : "red";
    // The floor matters once more than six classes are over 10pp, as seven would cost 35.
    return Json{{"score", std::max(0.0, 30.0 - cost)},
                {"max_score", 30},
                {"status", status},
                {"max_drift_pp", rounded_json(max_drift, 2)},
                {"breaches_over_5pp", over5},
                {"breaches_over_10pp", over10},
                {"drifts", rows},
                {"details", "max drift " + format_fixed(max_drift, 1) + "pp · " + std::to_string(over5) + " class > 5pp"}};
  }

  // Judges single holdings by two measures, the sum of squared shares (HHI) and the largest share.
  // Both divide by the value outside real estate, not by total, so a house neither counts as a
  // position nor dilutes the others.
  Json concentration() {
    double liquid_total = 0.0;
    const HoldingView* top = nullptr;
    std::vector<double> values;
    for (const auto& view : holdings) {
      if (view.holding.asset_type == "real_estate") continue;
      values.push_back(mv(view));
      liquid_total += mv(view);
      // The strict comparison keeps the first of equal holdings; the null test lets the first one
      // in even when its value is 0.
      if (!top || mv(view) > mv(*top)) top = &view;
    }
    // Also reached when holdings exist but none has a value, which would otherwise divide by zero.
    if (!top || !(liquid_total > 0.0)) return short_component(0, "red", "empty portfolio");
    // Shares are fractions here, so HHI runs up to 1 for a single holding. Shares of 50%, 30% and
    // 20% give 0.25 + 0.09 + 0.04 = 0.38.
    double hhi = 0.0;
    for (double value : values) hhi += (value / liquid_total) * (value / liquid_total);
    double top1 = mv(*top) / liquid_total * 100.0;
    // The two costs add up to 25 at worst, more than the 20 points available, hence the floor at 0
    // below. One holding at 22% beside thirteen at 6% has an HHI of 0.0952: no HHI cost, 5 for the
    // top share, score 15, yellow.
    double hhi_cost = hhi < 0.10 ? 0 : hhi < 0.18 ? 5 : hhi < 0.25 ? 10 : 15;
    double top_cost = top1 < 15 ? 0 : top1 < 20 ? 3 : top1 < 25 ? 5 : 10;
    const char* status = (hhi >= 0.18 || top1 >= 25) ? "red" : (hhi >= 0.10 || top1 >= 15) ? "yellow" : "green";
    const std::string& symbol = top->holding.symbol;
    // A top share above 20% is at least yellow already, so the 20% limit decides. A portfolio that
    // is yellow or red through HHI alone gets no suggestion, as no single holding stands out.
    if (std::string(status) != "green" && top1 > 20.0) {
      // The amount brings the holding down to 15%, not merely to the 20% limit, with the liquid
      // total taken as unchanged: 30% of 1,000,000 gives 150,000.
      suggest(Json{{"kind", "single_position"},
                   {"symbol", symbol},
                   {"action", "TRIM"},
                   {"amount_thb", rounded_json((top1 - 15.0) / 100.0 * liquid_total, 2)},
                   {"urgency", top1 > 25.0 ? "high" : "medium"},
                   {"expected_lift_pts", top1 > 25.0 ? 5 : 3},
                   {"reasoning", symbol + " ถือ " + format_fixed(top1, 1) +
                                     "% ของพอร์ต · เกิน 20% threshold · ขายลดเหลือ ~15% เพื่อกันความเสี่ยงตัวเดียวพัง"}});
    }
    return Json{{"score", std::max(0.0, 20.0 - hhi_cost - top_cost)},
                {"max_score", 20},
                {"status", status},
                {"hhi", rounded_json(hhi, 4)},
                {"top1_pct", rounded_json(top1, 2)},
                {"top1_symbol", symbol},
                {"details", "HHI " + format_fixed(hhi, 3) + " · top1 " + format_fixed(top1, 1) + "% (" + symbol + ")"}};
  }

  // Scores the share held in currencies other than THB. The divisor is the full total, real estate
  // included, unlike in concentration().
  Json currency() {
    if (!(total > 0.0)) {
      // An empty portfolio still gets the advice to add foreign exposure; with a total of 0 its
      // amount is 0.
      suggest_currency(0.0);
      return short_component(0, "red", "empty portfolio");
    }
    std::vector<std::pair<std::string, double>> by_ccy;
    double non_thb = 0.0;
    for (const auto& view : holdings) {
      const std::string& ccy = view.holding.native_ccy;
      auto found = std::find_if(by_ccy.begin(), by_ccy.end(), [&](const auto& entry) { return entry.first == ccy; });
      // Inserting can move the vector's storage, so the iterator is taken from the insert's
      // result. A new currency starts at 0 and is then added to like a known one.
      if (found == by_ccy.end()) found = by_ccy.insert(by_ccy.end(), {ccy, 0.0});
      found->second += mv(view);
      if (ccy != "THB") non_thb += mv(view);
    }
    double share = non_thb / total * 100.0;
    double score;
    const char* status;
    // The bands lie on both sides of 20-40, and the better band owns a shared edge: exactly 40
    // scores 20, exactly 50 scores 15, exactly 65 scores 10.
    if (share >= 20 && share <= 40) {
      score = 20, status = "green";
    } else if ((share >= 15 && share < 20) || (share > 40 && share <= 50)) {
      score = 15, status = "yellow";
    } else if ((share >= 10 && share < 15) || (share > 50 && share <= 65)) {
      score = 10, status = "yellow";
    } else {
      score = 5, status = "red";
    }
    suggest_currency(share);
    Json ccy_pct = Json::object();
    for (const auto& [ccy, value] : by_ccy) ccy_pct[ccy] = rounded_json(value / total * 100.0, 2);
    return Json{{"score", score},
                {"max_score", 20},
                {"status", status},
                {"non_thb_pct", rounded_json(share, 2)},
                {"by_ccy", ccy_pct},
                {"details", "non-THB " + format_fixed(share, 1) + "% · sweet spot 20-40%"}};
  }

  // Quiet from 20% to 50% inclusive, so a yellow share of 45% brings no advice. Below that, the
  // amount lifts the share to 20%: 12% of 1,000,000 gives 80,000.
  void suggest_currency(double share) {
    if (share < 20.0) {
      suggest(Json{{"kind", "currency_under"},
                   {"action", "ADD non-THB exposure"},
                   {"amount_thb", rounded_json((20.0 - share) / 100.0 * total, 2)},
                   {"urgency", "low"},
                   {"expected_lift_pts", 5},
                   {"reasoning", "FX exposure non-THB ตอนนี้ " + format_fixed(share, 1) +
                                     "% (sweet spot 20-40%) · เพิ่ม USD/SGD assets เช่น VT / SPY / ETF global เพื่อกระจาย"}});
    } else if (share > 50.0) {
      // Aims at 40%, the top of the green band, rather than the 50% that triggers it: 60% of
      // 1,000,000 gives 200,000, shown in the text as 0.2M.
      double amount = (share - 40.0) / 100.0 * total;
      suggest(Json{{"kind", "currency_over"},
                   {"action", "TRIM non-THB → THB"},
                   {"amount_thb", rounded_json(amount, 2)},
                   {"urgency", "medium"},
                   {"expected_lift_pts", 5},
                   {"reasoning", "FX exposure non-THB " + format_fixed(share, 1) +
                                     "% > 50% · เสี่ยงเงินบาทแข็ง · ทยอย convert กลับเป็น THB asset (Thai bond/MF) ~" +
                                     format_fixed(amount / 1e6, 1) + "M"}});
    }
  }

  // Scores cash plus Thai bonds as a share of the full total, taking both from the summary's
  // buckets. It makes no suggestion of its own.
  Json liquidity() {
    if (!(total > 0.0)) return short_component(0, "red", "empty portfolio");
    double cash_value = bucket_value(summary, "cash"), bond_value = bucket_value(summary, "thai_bond");
    double cash = cash_value / total * 100.0;
    double bond = bond_value / total * 100.0;
    double liquid = (cash_value + bond_value) / total * 100.0;
    double score;
    const char* status;
    // Too much liquidity is penalised less than too little: 55% scores 8 and is yellow, 8% scores
    // 5 and is red.
    if (liquid >= 15 && liquid <= 40) {
      score = 15, status = "green";
    } else if ((liquid >= 10 && liquid < 15) || (liquid > 40 && liquid <= 50)) {
      score = 11, status = "yellow";
    } else if (liquid > 50) {
      score = 8, status = "yellow";
    } else {
      score = 5, status = "red";
    }
    return Json{{"score", score},
                {"max_score", 15},
                {"status", status},
                {"liquid_pct", rounded_json(liquid, 2)},
                {"cash_pct", rounded_json(cash, 2)},
                {"bond_pct", rounded_json(bond, 2)},
                {"months_runway", nullptr},
                {"income_coverage_pct", nullptr},
                {"details", "cash " + format_fixed(cash, 1) + "% + bond " + format_fixed(bond, 1) + "% = " +
                                format_fixed(liquid, 1) + "%"}};
  }

  // Groups equity-type holdings by sector label and scores the largest sector's share of equity,
  // not of the portfolio.
  Json sector() {
    if (!(total > 0.0)) return short_component(0, "red", "empty portfolio");
    std::vector<std::pair<std::string, double>> sums;
    double equity = 0.0;
    for (const auto& view : holdings) {
      if (!is_equity_type(view.holding.asset_type)) continue;
      std::string label = resolve_sector_offline(view.holding, labels).sector;
      auto found = std::find_if(sums.begin(), sums.end(), [&](const auto& entry) { return entry.first == label; });
      if (found == sums.end()) found = sums.insert(sums.end(), {label, 0.0});
      found->second += mv(view);
      equity += mv(view);
    }
    // No equity means nothing to concentrate, so full points. The second test covers equity
    // holdings that have no value and would divide by zero.
    if (sums.empty() || !(equity > 0.0)) return short_component(15, "green", "no equity exposure");
    // The front becomes the top sector; sectors of equal value keep the order in which the
    // holdings introduced them.
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto& [top_sector, top_value] = sums.front();
    double of_equity = top_value / equity * 100.0;
    double of_portfolio = top_value / total * 100.0;
    // The limits belong to the better band: exactly 30% still scores 15 and exactly 45% scores 10.
    double score = of_equity <= 30 ? 15 : of_equity <= 45 ? 10 : 5;
    const char* status = of_equity <= 30 ? "green" : of_equity <= 45 ? "yellow" : "red";
    if (std::string(status) != "green") {
      bool red = std::string(status) == "red";
      // The amount is the part above 30% of equity, with the equity sum taken as unchanged: a
      // sector at 50% of 400,000 gives 80,000.
      suggest(Json{{"kind", "sector_concentration"},
                   {"sector", top_sector},
                   {"action", "TRIM sector"},
                   {"amount_thb", rounded_json(std::max(0.0, of_equity - 30.0) / 100.0 * equity, 2)},
                   {"urgency", red ? "high" : "medium"},
                   {"expected_lift_pts", red ? 5 : 3},
                   {"reasoning", top_sector + " " + format_fixed(of_equity, 1) +
                                     "% ของ equity (>30% threshold) · ลดเหลือ ≤30% เพื่อไม่ให้ sector เดียวกระทบพอร์ตหนักเกิน"}});
    }
    // These percentages divide by the portfolio total, so they add up to the equity share rather
    // than to 100.
    Json by_thb = Json::object(), by_pct = Json::object();
    for (const auto& [label, value] : sums) {
      by_thb[label] = rounded_json(value, 2);
      by_pct[label] = rounded_json(value / total * 100.0, 2);
    }
    return Json{{"score", score},
                {"max_score", 15},
                {"status", status},
                {"top_sector", top_sector},
                {"top_pct_of_equity", rounded_json(of_equity, 2)},
                {"top_pct_of_portfolio", rounded_json(of_portfolio, 2)},
                {"by_sector_thb", by_thb},
                {"by_sector_pct_of_port", by_pct},
                {"details", "top: " + top_sector + " " + format_fixed(of_equity, 1) + "% ของ equity (" +
                                format_fixed(of_portfolio, 1) + "% port)"}};
  }

  // Completes the gathered suggestions with their theory texts and sorts them in place. Call it
  // after the components, since anything suggested later would miss both.
  Json ranked_suggestions() {
    for (auto& suggestion : suggestions) {
      std::string kind = suggestion["kind"];
      for (const auto& theory : THEORIES) {
        if (kind == theory.kind) {
          suggestion["theory"] = theory.theory;
          suggestion["explanation"] = theory.explanation;
        }
      }
      suggestion["macro_context"] = nullptr;
    }
    // Urgency outweighs lift: a high one worth 3 points precedes a medium one worth 5. Then the
    // larger lift and the larger amount win, and full ties keep the order of gathering. The
    // comparison reads "urgency" unchecked, so every suggestion must set it.
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const Json& a, const Json& b) {
      int ua = urgency_rank(a["urgency"]), ub = urgency_rank(b["urgency"]);
      if (ua != ub) return ua < ub;
      double la = number_member(a, "expected_lift_pts"), lb = number_member(b, "expected_lift_pts");
      if (la != lb) return la > lb;
      return number_member(a, "amount_thb") > number_member(b, "amount_thb");
    });
    return Json(suggestions);
  }
};

}  // namespace

// Takes the first band the score reaches, which works only while GRADE_BANDS runs from high to
// low: 72 misses 85 and gets "B" at 70.
std::string grade_of(double score) {
  for (const auto& band : GRADE_BANDS) {
    if (score >= band.min_score) return band.grade;
  }
  return "F";
}

// Adds up the components and takes the worst colour. Points of 23, 15, 20, 11 and 10 make 79,
// grade "B", but a single red component still turns the overall status red.
Json compute_health(App& app, const HoldingViewList& holdings, const Json& summary, const Json& ips,
                    const Json& sector_meta) {
  Health health{app, holdings, summary, ips, SectorLabels(app, sector_meta)};
  // Must precede the component calls, which divide by it.
  health.total = number_member(summary, "total_market_value_thb");
  // Suggestions are gathered in the order the kinds are listed: drift, position, currency, sector.
  Json components = Json::object();
  components["asset_drift"] = health.asset_drift();
  components["concentration"] = health.concentration();
  components["currency"] = health.currency();
  components["liquidity"] = health.liquidity();
  components["sector"] = health.sector();
  double score = 0.0;
  bool any_red = false, any_yellow = false;
  for (const auto& [key, component] : components.items()) {
    score += number_member(component, "score");
    any_red = any_red || component["status"] == "red";
    any_yellow = any_yellow || component["status"] == "yellow";
  }
  return Json{{"score", score},
              {"max_score", 100},
              {"grade", grade_of(score)},
              {"overall_status", any_red ? "red" : any_yellow ? "yellow" : "green"},
              {"components", std::move(components)},
              {"rebalance_suggestions", health.ranked_suggestions()}};
}

// The local portfolio keeps the views and summary alive while compute_health works on references
// to them.
Json portfolio_health(App& app, std::shared_ptr<const ViewsEntry> views) {
  CachedPortfolio portfolio = cached_portfolio(app, std::move(views));
  return compute_health(app, portfolio.views->views, portfolio.summary, load_policy(app), read_sector_meta(app));
}

}  // namespace nuvra
