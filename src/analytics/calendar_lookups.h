// The outside figures the income calendar needs, each with its cache: a fund's paid
// dividends (the `dividend_cache` table, filled from the fund data provider), a share's
// paid dividends and its annual dividend rate (Yahoo Finance).
//
// Contract:
// - fund_payments: the fund's cached payments dated within the lookback with a value above
//   0. With none cached, a marker (no payment date, value 0) fetched within the last 90
//   days means "nothing"; otherwise the provider is asked for up to 50 rows, each new row
//   (same fund, payment date and value not yet cached) is stored, a marker is written or
//   refreshed when the provider had no rows at all, and the stored rows within the lookback
//   are used. A failed fetch stores nothing (an outage never marks a fund as having no
//   history). The check-and-insert is one BEGIN IMMEDIATE unit with the fetched rows in
//   hand, so two builds at once never store a payment twice. Failures are logged: nothing.
//   known_fund_payments answers from the table alone: nullopt when the provider must be
//   asked (and on a failed read, which the full look-up then logs).
// - share_dividends and dividend_rate remember each ticker's answer: non-empty dividends
//   and positive rates for 15 minutes, empty answers and failures (thrown again while
//   remembered) for 60 seconds. A ticker being asked already is not asked twice: callers
//   meanwhile wait for that answer. remembered_* tell whether asking would need Yahoo;
//   `expires` receives when the answer given stops being remembered.
// - asks(): how many outside look-ups (funds and shares) have started so far, so that a
//   caller can tell whether its work saw only what was already known.
// - An App service: safe from request threads and the payload's recompute thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "analytics/remembered_lookups.h"
#include "providers/yahoo_client.h"
#include "store/database.h"

namespace nuvra {

struct FundPayment {
  CivilDate date;
  double value_per_unit = 0.0;
};

inline constexpr int FUND_NO_DATA_DAYS = 90;
inline constexpr int TRAILING_DAYS = 365;

class IncomeLookups {
 public:
  explicit IncomeLookups(App& app);

  std::vector<FundPayment> fund_payments(Session& session, const std::string& proj_id, CivilDate today);
  std::optional<std::vector<FundPayment>> known_fund_payments(Session& session, const std::string& proj_id,
                                                              CivilDate today);
  std::vector<PaidDividend> share_dividends(const std::string& ticker, SteadyInstant* expires = nullptr);
  std::optional<double> dividend_rate(const std::string& ticker, SteadyInstant* expires = nullptr);
  std::uint64_t asks() const { return asks_.load(); }

  RememberedLookups<std::vector<PaidDividend>>::Shared remembered_dividends(const std::string& ticker) const {
    return dividends_.peek(ticker);
  }
  bool rate_remembered(const std::string& ticker) const { return rates_.peek(ticker) != nullptr; }

 private:
  App& app_;
  RememberedLookups<std::vector<PaidDividend>> dividends_;
  RememberedLookups<std::optional<double>> rates_;
  std::atomic<std::uint64_t> asks_{0};
};

// A dividend-history item's payment date and value per unit, when both are readable.
std::optional<FundPayment> payment_of(const Json& item);

}  // namespace nuvra
