/*
 * Collects a fund's factsheet from several upstream sections and keeps it in one JSON file, keyed
 * by proj_id. A fresh entry is handed out directly from the parsed file; otherwise the sections
 * are fetched one by one, cut down to their latest period, merged into the file and returned. A
 * section that fails becomes an empty list, so the rest still makes a factsheet. file_mutex_
 * guards the file, its parsed copy and the write count, and is not held during requests. fee_total
 * stands apart: it works out one fee figure from rows passed to it.
 */
#include "providers/factsheet_provider.h"

#include <algorithm>

#include "core/dates.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds FACTSHEET_SPACING{350};
constexpr std::chrono::milliseconds FACTSHEET_TIMEOUT{15000};
constexpr std::chrono::milliseconds RATE_LIMIT_PAUSE{2000};
constexpr int FRESH_DAYS = 7;
const char* const CACHE_FILE = "sec_factsheet_cache.json";

std::string text_of(const Json& row, const char* key) {
  const Json* value = json_member(row, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The end date comes first, so pairs compare by end date and then by start date. The comparison is
// on text, which follows the calendar only for dates written year first, as in 2024-06-30.
std::pair<std::string, std::string> period_of(const Json& row) {
  return {text_of(row, "end_date"), text_of(row, "start_date")};
}

std::string lower_description(const Json& row) { return to_lower_ascii(text_of(row, "fee_type_desc")); }

bool contains_any(const std::string& text, std::initializer_list<const char*> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](const char* needle) { return text.find(needle) != std::string::npos; });
}

std::optional<double> number_of(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return parse_number(trim(value->get<std::string>()), true);
  return json_number(*value);
}

// The greatest (end_date, start_date) among rows that pass `keep`, or nullopt.
template <class Keep>
std::optional<std::pair<std::string, std::string>> latest_pair(const Json& rows, Keep keep) {
  std::optional<std::pair<std::string, std::string>> latest;
  for (const auto& row : rows) {
    if (!row.is_object() || !keep(row)) continue;
    // Rows without dates give ("", ""), which ranks below dated rows but still counts when no row
    // has dates.
    auto period = period_of(row);
    if (!latest || period > *latest) latest = period;
  }
  return latest;
}

double period_number(const Json& row) {
  auto value = number_of(json_member(row, "period"));
  return value.value_or(0.0);
}

Json first_or_null(const Json& rows) { return rows.empty() ? Json(nullptr) : rows[0]; }

}  // namespace

FactsheetProvider::FactsheetProvider(App& app) : app_(app), throttle_(app.clock(), FACTSHEET_SPACING) {}

// Finds the latest period first and then keeps every row of it, in the given order. With equal
// start dates, rows ending 2024-03-31, 2024-06-30 and 2024-06-30 leave the last two.
Json FactsheetProvider::latest_period(const Json& rows) {
  Json kept = Json::array();
  if (!rows.is_array()) return kept;
  auto latest = latest_pair(rows, [](const Json&) { return true; });
  if (!latest) return kept;
  for (const auto& row : rows) {
    if (row.is_object() && period_of(row) == *latest) kept.push_back(row);
  }
  return kept;
}

// Prefers a stated total and adds up the parts only when none can be read. nullopt means no usable
// figure, which differs from a fee of 0.
std::optional<double> FactsheetProvider::fee_total(const Json& fee_rows) {
  if (!fee_rows.is_array() || fee_rows.empty()) return std::nullopt;
  auto is_total = [](const Json& row) {
    return contains_any(lower_description(row), {"total fee and expense", "ค่าใช้จ่ายรวมทั้งหมด", "total expense"});
  };
  // Only total rows compete for the latest period here, so a newer period without a total does not
  // hide an older total.
  if (auto total_period = latest_pair(fee_rows, is_total)) {
    for (const auto& row : fee_rows) {
      if (!row.is_object() || !is_total(row) || period_of(row) != *total_period) continue;
      const Json* value = json_member(row, "actual_value");
      if (!value || value->is_null()) value = json_member(row, "rate");
      if (auto total = number_of(value)) return round_to(*total, 4);
      break;  // the latest total row is unreadable: fall back to adding up the parts
    }
  }
  auto is_management = [](const Json& row) { return contains_any(lower_description(row), {"management", "จัดการ"}); };
  // The management fee decides which period is added up, so parts from different periods are never
  // mixed.
  auto period = latest_pair(fee_rows, is_management);
  if (!period) return std::nullopt;
  double sum = 0;
  bool added = false;
  for (const auto& row : fee_rows) {
    if (!row.is_object() || period_of(row) != *period) continue;
    const Json* value = json_member(row, "actual_value");
    if (!value || value->is_null()) continue;
    std::string description = lower_description(row);
    // Exclusions go first because a description can match both lists: one with both "transfer" and
    // "registrar" must not be added. Management 1.07, trustee 0.0321 and registrar 0.1 with a
    // front-end fee of 1.5 give 1.2021.
    if (contains_any(description, {"switching", "สับเปลี่ยน", "redemption", "ขายคืน", "รับซื้อคืน", "front-end", "front_end",
                                   "ขายหน่วย", "transfer", "โอน"})) {
      continue;
    }
    if (!contains_any(description, {"management", "จัดการ", "trustee", "ผู้ดูแล", "registrar", "นายทะเบียน", "audit", "อื่น",
                                    "operating", "advisory"})) {
      continue;
    }
    if (auto amount = number_of(value)) {
      sum += *amount;
      // Tells a sum of real zeros, which returns 0, from no readable part at all, which returns
      // nullopt.
      added = true;
    }
  }
  if (!added) return std::nullopt;
  return round_to(sum, 4);
}

// Errors are logged and turned into an empty array, so callers cannot tell a failed section from
// an empty one.
Json FactsheetProvider::fetch_section(const std::string& section, const QueryParams& query) {
  auto log = logger("providers.factsheet");
  std::vector<std::string> tail = split(section, '/');
  try {
    HttpResponse response;
    for (int attempt = 0; attempt < 2; ++attempt) {
      throttle_.wait();
      response = app_.http().send(proxy_request(app_, sec_fund_path(tail), query, FACTSHEET_TIMEOUT));
      // Only a 429 earns the second attempt; testing attempt == 1 here avoids a pause after the
      // last try.
      if (response.status != 429 || attempt == 1) break;
      log->warn("{} rate limited (429); retrying once", section);
      app_.clock().sleep_for(RATE_LIMIT_PAUSE);
    }
    if (response.transport_failed()) throw std::runtime_error(response.error);
    if (response.status != 200) {
      log->warn("{} answered HTTP {}: {}", section, response.status, short_error_text(response.body, 200));
      return Json::array();
    }
    auto body = parse_upstream_json(response.body);
    if (!body) throw std::runtime_error("reply is not JSON");
    return items_of(*body);
  } catch (const std::exception& error) {
    log->warn("{} failed: {}", section, short_error_text(error.what(), 200));
    return Json::array();
  }
}

Json FactsheetProvider::fetch_with_class_fallback(const std::string& section, const std::string& proj_id,
                                                  const std::optional<std::string>& fund_class_name) {
  if (fund_class_name && !fund_class_name->empty()) {
    Json rows = fetch_section(section, {{"proj_id", proj_id}, {"fund_class_name", *fund_class_name}});
    if (!rows.empty()) return rows;
  }
  return fetch_section(section, {{"proj_id", proj_id}});
}

// The caller must hold file_mutex_, because the parsed copy, its path and its stamp change
// together here.
std::shared_ptr<const Json> FactsheetProvider::read_cache() {
  auto path = app_.current_data_dir() / CACHE_FILE;
  // Taken before the file is read: if the file changes in between, the old stamp no longer matches
  // and the next call reads again.
  auto stamp = change_stamp(path);
  // An absent file has no stamp: it is looked for again on every read.
  if (stamp && stamp == parsed_stamp_ && path == parsed_path_ && parsed_) return parsed_;
  parsed_path_ = path;
  parsed_stamp_ = stamp;
  auto text = stamp ? read_file(path) : std::nullopt;
  auto cache = text ? parse_json(*text) : std::optional<Json>(Json::object());
  if (!cache || !cache->is_object()) {
    logger("providers.factsheet")->warn("{} is unreadable; starting afresh", CACHE_FILE);
    cache = Json::object();
  }
  parsed_ = std::make_shared<const Json>(std::move(*cache));
  return parsed_;
}

bool FactsheetProvider::is_fresh(const Json& entry) const {
  const Json* fetched = json_member(entry, "fetched_at");
  if (!fetched || !fetched->is_string()) return false;
  auto at = parse_db_timestamp(fetched->get<std::string>());
  if (!at) return false;
  auto age = app_.clock().now() - *at;
  // A fetch time in the future (a clock change) does not count as fresh for ever.
  if (age < std::chrono::seconds(0)) return false;
  // Whole days are compared: 6 days 23 hours floors to 6 and is fresh, exactly 7 days is not.
  return std::chrono::floor<date::days>(age).count() < FRESH_DAYS;
}

std::string FactsheetProvider::cache_version() {
  auto path = app_.current_data_dir() / CACHE_FILE;
  std::uint64_t writes = 0;
  {
    std::lock_guard lock(file_mutex_);
    writes = writes_;
  }
  return content_version(path, writes);
}

Json FactsheetProvider::fetch_factsheet(const std::string& proj_id, const std::optional<std::string>& fund_class_name,
                                        bool force) {
  return *shared_factsheet(proj_id, fund_class_name, force);
}

// force skips the cached entry, but the new result is still written to the cache.
std::shared_ptr<const Json> FactsheetProvider::shared_factsheet(const std::string& proj_id,
                                                                const std::optional<std::string>& fund_class_name,
                                                                bool force) {
  if (!force) {
    std::shared_ptr<const Json> cache;
    {
      std::lock_guard lock(file_mutex_);
      cache = read_cache();
    }
    // Published copies are never changed: the entry is shared, not copied.
    if (const Json* entry = json_member(*cache, proj_id); entry && entry->is_object() && is_fresh(*entry)) {
      // The pointer refers to the entry but shares ownership of the whole parsed cache, which
      // stays alive as long as the entry is in use.
      return std::shared_ptr<const Json>(cache, entry);
    }
  }

  // Runs without the lock, so cached reads go on meanwhile. With a class name the four sections
  // here can take two requests each, which with the three below makes up to 11, not counting
  // retries after a 429.
  Json fees = fetch_with_class_fallback("factsheet/fees", proj_id, fund_class_name);
  Json performance = fetch_with_class_fallback("factsheet/performance", proj_id, fund_class_name);
  Json statistics = fetch_with_class_fallback("factsheet/statistics", proj_id, fund_class_name);
  Json dividend_policy = fetch_with_class_fallback("factsheet/dividend-policy", proj_id, fund_class_name);
  Json allocation = fetch_section("factsheet/asset-allocation", {{"proj_id", proj_id}});
  Json top5 = fetch_section("factsheet/top5-holdings", {{"proj_id", proj_id}});
  Json outstanding = fetch_section("outstanding/portfolio", {{"proj_id", proj_id}});

  Json holdings = Json::array();
  if (!outstanding.empty()) {
    double highest = 0;
    // Lets the first row set the maximum, so the starting 0 never takes part. Periods 202403,
    // 202406 and 202406 keep the last two rows.
    bool first = true;
    for (const auto& row : outstanding) {
      if (!row.is_object()) continue;
      highest = first ? period_number(row) : std::max(highest, period_number(row));
      first = false;
    }
    for (const auto& row : outstanding) {
      if (row.is_object() && period_number(row) == highest) holdings.push_back(row);
    }
  }

  Json factsheet{{"proj_id", proj_id},
                 {"fund_class_name", fund_class_name ? Json(*fund_class_name) : Json(nullptr)},
                 {"fees", latest_period(fees)},
                 {"fees_all", fees},
                 {"top5_holdings", latest_period(top5)},
                 {"asset_allocation", latest_period(allocation)},
                 {"performance", latest_period(performance)},
                 {"statistics", first_or_null(latest_period(statistics))},
                 {"dividend_policy", first_or_null(latest_period(dividend_policy))},
                 {"outstanding_portfolio", holdings},
                 {"fetched_at", iso_timestamp_utc(app_.clock().now())}};

  std::lock_guard lock(file_mutex_);
  // Read again under the lock, so that entries other threads saved during the requests are kept.
  // The copy is needed because published caches are shared and const.
  Json cache = *read_cache();
  cache[proj_id] = factsheet;
  // Comes before the changes to shared state: if writing throws, the count and the parsed copy are
  // left as they were.
  write_file_atomic(app_.current_data_dir() / CACHE_FILE, dump_json(cache, 2));
  ++writes_;
  // The next read parses the file again only if someone else changed it since.
  auto path = app_.current_data_dir() / CACHE_FILE;
  if (auto stamp = change_stamp(path)) {
    parsed_path_ = path;
    parsed_stamp_ = stamp;
    parsed_ = std::make_shared<const Json>(std::move(cache));
  }
  return std::make_shared<const Json>(std::move(factsheet));
}

}  // namespace nuvra
