// Monthly SEC factsheet data of a mutual fund (fees, performance, statistics, dividend
// policy, asset allocation, top five holdings, detailed portfolio), gathered in one go
// through the market-data proxy, reduced to the latest reporting period of each section
// and kept for 7 days in sec_factsheet_cache.json (active data folder), one entry per fund.
//
// Contract: a failed or empty section contributes an empty list or null, never an
// exception; the cache file is read-modified-written under a lock, through a .tmp file
// (a failed write throws). Requests start at least 0.35 s apart. The parsed file is kept in
// memory and read again only when its path, size or modification time changes, so a
// request that asks for many funds does not parse the whole file once per fund.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "context/app.h"
#include "core/files.h"
#include "core/json.h"
#include "providers/market_data_proxy.h"
#include "providers/provider_support.h"

namespace nuvra {

namespace fs = std::filesystem;

class FactsheetProvider {
 public:
  explicit FactsheetProvider(App& app);

  Json fetch_factsheet(const std::string& proj_id, const std::optional<std::string>& fund_class_name = {},
                       bool force = false);
  // The same, shared rather than copied (for callers that read many funds per request).
  std::shared_ptr<const Json> shared_factsheet(const std::string& proj_id,
                                               const std::optional<std::string>& fund_class_name = {},
                                               bool force = false);

  // Names the cache file's present content without reading it: it changes with every
  // write of this provider (counted once the new file is in place) and with the file's
  // path, modification time or size.
  std::string cache_version();

  // Total expense ratio in percent a year from fee rows (4 decimals), or nullopt.
  static std::optional<double> fee_total(const Json& fee_rows);
  // The rows of the latest (end_date, start_date) reporting period.
  static Json latest_period(const Json& rows);

 private:
  Json fetch_section(const std::string& section, const QueryParams& query);
  Json fetch_with_class_fallback(const std::string& section, const std::string& proj_id,
                                 const std::optional<std::string>& fund_class_name);
  // The parsed cache file (immutable once published); call with file_mutex_ held.
  std::shared_ptr<const Json> read_cache();
  bool is_fresh(const Json& entry) const;

  App& app_;
  Throttle throttle_;
  std::mutex file_mutex_;  // serialises reads and rewrites of the cache file, guards the copy below
  fs::path parsed_path_;
  std::optional<ChangeStamp> parsed_stamp_;  // the file `parsed_` was read from (none: not read)
  std::shared_ptr<const Json> parsed_;
  std::uint64_t writes_ = 0;  // completed rewrites of the cache file; guarded by file_mutex_
};

}  // namespace nuvra
