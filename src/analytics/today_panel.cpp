/*
 * Assembles the Today answer from one cached portfolio, so the health and alert steps judge the
 * same holdings. Health is asked first, and alerts only when it gives null, whether it found
 * nothing or failed. If the portfolio cannot be had, both are skipped and the event search runs on
 * an empty list of holdings. Failures in these stages are logged and become null parts of the
 * answer.
 */
#include "analytics/today_panel.h"

#include <cmath>
#include <optional>

#include "analytics/alerts_list.h"
#include "analytics/health.h"
#include "analytics/policy.h"
#include "analytics/policy_format.h"
#include "analytics/policy_portfolio.h"
#include "analytics/sectors.h"
#include "core/logging.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

constexpr const char* HEALTH_COMPONENTS[] = {"asset_drift", "concentration", "currency", "liquidity", "sector"};
constexpr double DEFAULT_MAX_SCORE = 20.0;
constexpr double BREACH_RATIO = 0.6;
constexpr double WARN_RATIO = 0.4;
constexpr const char* HEALTH_ACTION = "เปิด Port Health ดู Rebalance suggestions";
constexpr const char* ALERT_ACTION = "เปิด Alerts panel · ทำภายในสัปดาห์นี้";

// "asset_drift" -> "Asset Drift".
std::string component_title(const std::string& key) {
  std::string title;
  bool word_start = true;
  for (char c : key) {
    if (c == '_') {
      title += ' ';
      word_start = true;
      continue;
    }
    title += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return title;
}

// Whole scores as integers ("0/20"), others as their shortest form.
std::string score_text(double value) {
  // The bound is checked before the cast because converting a double outside the int64 range is
  // undefined; infinities and NaN are turned away first.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return format_shortest(value);
}

Json health_breach(App& app, const CachedPortfolio& portfolio) {
  Json health = compute_health(app, portfolio.views->views, portfolio.summary, load_policy(app), read_sector_meta(app));
  const Json& components = health.at("components");
  std::optional<double> lowest;
  const char* lowest_key = nullptr;
  double lowest_score = 0.0, lowest_max = DEFAULT_MAX_SCORE;
  for (const char* key : HEALTH_COMPONENTS) {
    const Json* component = json_member(components, key);
    if (!component) continue;
    double score = number_member(*component, "score");
    double max = number_member(*component, "max_score", DEFAULT_MAX_SCORE);
    // Written so that zero, negative and NaN maxima all fall back to 20, which keeps the division
    // below meaningful.
    if (!(max > 0.0)) max = DEFAULT_MAX_SCORE;
    double ratio = score / max;
    // Only a strictly lower ratio takes over, so on a tie the component listed first in
    // HEALTH_COMPONENTS stays.
    if (lowest && !(ratio < *lowest)) continue;
    lowest = ratio;
    lowest_key = key;
    lowest_score = score;
    lowest_max = max;
  }
  // 12/20 is 0.6 and gives null, 8/20 is 0.4 and gives "info", 7/20 is 0.35 and gives "warn". An
  // empty `lowest` means no listed component was present; leaving here also ensures lowest_key is
  // set for the lookup below.
  if (!lowest || !(*lowest < BREACH_RATIO)) return nullptr;
  const Json& component = components.at(lowest_key);
  return Json{{"source", "health"},
              {"severity", *lowest < WARN_RATIO ? "warn" : "info"},
              {"title", "⚠ " + component_title(lowest_key) + " · score " + score_text(lowest_score) + "/" + score_text(lowest_max)},
              {"detail", member_text(component, "details").value_or("")},
              {"action", HEALTH_ACTION}};
}

Json alert_breach(App& app, Session& session, const CachedPortfolio& portfolio, CivilDate today) {
  for (const auto& alert : collect_alerts(app, session, portfolio.views->views, today)) {
    // Alerts of other severities are passed over, so a list without a "warn" gives null.
    if (alert.severity != "warn") continue;
    return Json{{"source", "alert"}, {"severity", "warn"}, {"title", alert.title}, {"detail", alert.detail}, {"action", ALERT_ACTION}};
  }
  return nullptr;
}

// Runs one step of the answer; a failure skips it (null).
template <class F>
Json step(const char* name, F&& compute) {
  // A failed step and one that found nothing both give null, so the caller moves on to its next
  // choice in either case.
  try {
    return compute();
  } catch (const std::exception& error) {
    logger("analytics")->warn("today: {} skipped: {}", name, error.what());
    return nullptr;
  }
}

}  // namespace

Json today_panel(App& app, Session& session) {
  CivilDate today = app.clock().today();
  std::optional<CachedPortfolio> portfolio;
  try {
    // Both the holdings list and the figures built on it can throw; either way the optional stays
    // empty and the panel goes on.
    portfolio = cached_portfolio(app, app.service<PortfolioCache>().list_holdings());
  } catch (const std::exception& error) {
    logger("analytics")->warn("today: holding views unavailable: {}", error.what());
  }
  Json breach = nullptr;
  if (portfolio) {
    breach = step("health", [&] { return health_breach(app, *portfolio); });
    if (breach.is_null()) breach = step("alerts", [&] { return alert_breach(app, session, *portfolio, today); });
  }
  // Without views the ledgers still have their dates.
  static const HoldingViewList NO_VIEWS;
  // Not wrapped in step(), because nearest_event guards each of its sources itself.
  Json event = nearest_event(app, session, portfolio ? portfolio->views->views : NO_VIEWS, today);
  return Json{{"generated_at", iso_date(today)},
              {"top_breach", std::move(breach)},
              {"nearest_event", std::move(event)},
              {"macro_flag", nullptr}};
}

}  // namespace nuvra
