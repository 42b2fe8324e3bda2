// The Bank of Thailand's daily average mid rate (THB per unit of a currency), through the
// market-data proxy, cached for good in the table bot_fx_rate_cache.
//
// Contract: get_rate never throws. It looks at the day and the 4 calendar days before it,
// newest first, from the cache or with one request per uncached day (at least 0.4 s
// apart); a fetched day stores every currency of that day. Only a finite rate above 0 is
// used or stored; rows are only ever added. One look-back has an overall deadline (30 s
// unless set otherwise): the time left caps each request's time-out, and once it has
// passed only the cache is consulted, so a hanging proxy costs a caller at most that long.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "context/app.h"
#include "core/dates.h"
#include "providers/provider_support.h"
#include "store/database.h"

namespace nuvra {

class BotRateProvider {
 public:
  explicit BotRateProvider(App& app);

  std::optional<double> get_rate(Session& session, const std::string& currency, CivilDate date);

  // The overall deadline of one look-back (tests shorten it).
  void set_look_back_deadline(std::chrono::milliseconds deadline) { deadline_ms_ = deadline.count(); }

 private:
  std::optional<double> rate_for_day(Session& session, const std::string& currency, CivilDate day,
                                     SteadyInstant deadline);
  // The day's rows ({currency_id, mid_rate}), or nullopt when the fetch failed or no time
  // is left before `deadline`.
  std::optional<Json> fetch_day(CivilDate day, SteadyInstant deadline);

  App& app_;
  Throttle throttle_;
  std::atomic<long long> deadline_ms_;
};

}  // namespace nuvra
