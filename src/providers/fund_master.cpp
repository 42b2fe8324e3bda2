/*
 * Copies fund profiles from a paged listing into a local table and answers text searches from that
 * table. A start-up task looks at the table and a mark file and, unless the register is complete,
 * starts a thread that walks the listing; the walk hands its items to a callback that gathers them
 * into batches, each written in a session of its own. An atomic flag keeps a direct run and the
 * background run from overlapping: whoever raises it enters the shared seeding routine, which
 * lowers it again. The mark is written after the final batch, so it never vouches for rows still
 * waiting in memory.
 */
#include "providers/fund_master.h"

#include <algorithm>

#include "core/dates.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "providers/fund_nav_provider.h"
#include "providers/rows.h"
#include "store/row_mapping.h"
#include "store/schema.h"

namespace nuvra {

namespace {

// Size at which a batch is written: 250 usable profiles are stored as 100, 100 and 50 rows, the
// last by the flush that follows the walk.
constexpr int COMMIT_EVERY = 100;
const char* const SEED_MARK_FILE = "fund_master_seed.json";

// A profile as its fund_master row, read at `refreshed` (the time the walk started).
FundMaster profile_row(const Json& item, Instant refreshed);

// A profile value as column text: strings as they are (made valid UTF-8), other scalars
// in their JSON form, null and absent as NULL.
std::optional<std::string> column_text(const Json& item, const char* key) {
  const Json* value = json_member(item, key);
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string()) return sanitize_utf8(value->get<std::string>());
  // A number 12 is stored as "12" and true as "true", so a value of an unexpected type is kept
  // instead of lost.
  return dump_json(*value);
}

FundMaster profile_row(const Json& item, Instant refreshed) {
  FundMaster row;
  // A missing id becomes empty text here, but the seeding visitor drops such items before they
  // reach a batch.
  row.proj_id = column_text(item, "proj_id").value_or("");
  row.proj_abbr_name = column_text(item, "proj_abbr_name");
  row.proj_name_th = column_text(item, "proj_name_th");
  row.proj_name_en = column_text(item, "proj_name_en");
  row.fund_class_name = column_text(item, "fund_class_name");
  row.fund_status = column_text(item, "fund_status");
  row.comp_name_en = column_text(item, "comp_name_en");
  row.comp_name_th = column_text(item, "comp_name_th");
  row.policy_desc = column_text(item, "policy_desc");
  row.isin_code = column_text(item, "fund_class_isin_code");
  row.last_refreshed_at = refreshed;
  return row;
}

// Wraps the text for a "contains" search and escapes the LIKE wildcards and the escape character
// itself, so "5%_a" becomes "%5\%\_a%". The query must name the backslash in its ESCAPE clause for
// this to work.
std::string like_pattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

}  // namespace

FundMasterSeeder::FundMasterSeeder(App& app) : app_(app), profiles_(app.service<FundNavProvider>()) {}

FundMasterSeeder::~FundMasterSeeder() {
  // Must come before the join: the visitor reads this flag at each item and ends the walk, so
  // shutdown waits for the request or batch in progress rather than for the remaining pages.
  stopping_ = true;
  join();
}

void FundMasterSeeder::join() {
  std::thread finished;
  {
    std::lock_guard lock(thread_mutex_);
    // The thread is moved out under the lock and joined outside it, so a long wait does not hold
    // the mutex. A second caller finds an empty thread object and returns at once.
    finished.swap(thread_);
  }
  if (finished.joinable()) finished.join();
}

bool FundMasterSeeder::seed_completed() const {
  auto text = read_file(app_.current_data_dir() / SEED_MARK_FILE);
  if (!text) return false;
  auto mark = parse_json(*text);
  // An unreadable, malformed or non-object mark counts as not completed, which leads to another
  // seeding run rather than an error.
  return mark && mark->is_object() && json_member(*mark, "completed_at") != nullptr;
}

void FundMasterSeeder::mark_completed(int rows) {
  Json mark{{"completed_at", iso_timestamp_utc(app_.clock().now())}, {"rows", rows}};
  write_file_atomic(app_.current_data_dir() / SEED_MARK_FILE, dump_json(mark, 2));
}

int FundMasterSeeder::run() {
  bool expected = false;
  // The exchange tests and sets the flag in one step, so of two simultaneous callers one proceeds
  // and the other gets the exception.
  if (!seeding_.compare_exchange_strong(expected, true)) throw std::runtime_error("fund_master seeding already running");
  return seed_with_flag_set();
}

int FundMasterSeeder::seed_with_flag_set() {
  auto log = logger("fund_master");
  // Lowers the flag when the function returns or throws; without it one failed walk would block
  // later runs for the life of the process.
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag = false; }
  } clear_flag{seeding_};

  bool has_table = false;
  {
    Session check = app_.db().session();
    has_table = table_exists(check, "fund_master");
  }
  if (!has_table) init_db(app_.db(), app_.clock());
  // Taken once, so all rows of a run carry the same refresh time, even when the walk takes
  // minutes.
  Instant started = app_.clock().now();
  int written = 0;
  std::vector<Json> batch;

  // Each batch gets its own short session, so a restore or a data-source switch waits for
  // one batch at most, never for the whole walk over the network.
  auto flush = [&] {
    if (batch.empty()) return;
    Session session = app_.db().session();
    session.write([&] {
      for (const auto& item : batch) {
        FundMaster row = profile_row(item, started);
        upsert_row(session, row, app_.clock());  // ON CONFLICT DO UPDATE keeps the row's place
      }
    });
    written += static_cast<int>(batch.size());
    batch.clear();
    log->info("fund_master: {} rows written", written);
  };

  // Returning true for an item without a usable id skips it and keeps the walk going; false is
  // kept for shutdown, because it ends the walk as incomplete.
  auto visit = [&](const Json& item) {
    if (stopping_) return false;
    auto proj_id = column_text(item, "proj_id");
    if (!item.is_object() || !proj_id || proj_id->empty()) return true;
    batch.push_back(item);
    if (static_cast<int>(batch.size()) == COMMIT_EVERY) flush();
    return true;
  };

  ProfileWalk walk;
  try {
    walk = profiles_.iter_all_profiles(visit);
  } catch (...) {
    flush();  // keep what was read before the failure
    throw;
  }
  flush();
  log->info("fund_master: {} rows written in total", written);
  // A non-200 page or a stop request ends the walk without an exception, so both conditions are
  // needed to keep a partial register from being marked complete.
  if (walk.reached_end && !stopping_) mark_completed(written);
  return written;
}

FundMasterSeeder::SeedState FundMasterSeeder::seed_state() {
  Session session = app_.db().session();
  auto statement = session.prepare("SELECT EXISTS (SELECT 1 FROM fund_master) AS has_rows");
  statement.step();
  // An empty table outranks the mark: a mark left beside a table without rows does not prevent
  // seeding.
  if (statement.get_int("has_rows") == 0) return SeedState::empty;
  return seed_completed() ? SeedState::complete : SeedState::incomplete;
}

void FundMasterSeeder::start_background_seed_if_needed() {
  auto log = logger("fund_master");
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable() || seeding_) return;
  SeedState state;
  try {
    state = seed_state();
  } catch (const std::exception& error) {
    log->error("fund_master background seed failed (non-fatal): {}", short_error_text(error.what(), 300));
    return;
  }
  if (state == SeedState::complete) return;
  // The flag goes up before the thread exists, so a search sent right after start-up
  // already says the register is being filled.
  bool expected = false;
  // A direct run may have raised the flag since the check above; losing that race is normal here,
  // so this returns quietly where run() throws.
  if (!seeding_.compare_exchange_strong(expected, true)) return;
  log->info(state == SeedState::empty ? "fund_master empty — seeding from SEC in background"
                                      : "fund_master incomplete — seeding from SEC in background");
  try {
    thread_ = std::thread([this] {
      auto thread_log = logger("fund_master");
      try {
        seed_with_flag_set();
        thread_log->info("fund_master seed complete");
      } catch (const std::exception& error) {
        thread_log->error("fund_master background seed failed (non-fatal): {}", short_error_text(error.what(), 300));
      }
    });
  } catch (const std::exception& error) {
    // The thread never started, so the seeding routine's own clean-up will not run and the flag
    // has to be lowered by hand.
    seeding_ = false;
    log->error("fund_master background seed failed (non-fatal): {}", short_error_text(error.what(), 300));
    return;
  }
  // Linux limits thread names to 15 characters plus the terminator and rejects longer ones, hence
  // the shortened name.
  pthread_setname_np(thread_.native_handle(), "fund-master-see");
}

Json search_funds(Session& session, const std::string& query, int limit, bool only_active) {
  Json results = Json::array();
  std::string text = trim(query);
  // Blank text would give the pattern "%%", which matches any non-null name, so it returns an
  // empty list before touching the table.
  if (text.empty() || limit <= 0) return results;
  auto statement = session.prepare(
      "SELECT proj_id, proj_abbr_name, fund_class_name, proj_name_th, proj_name_en, comp_name_en, fund_status "
      "FROM fund_master WHERE (proj_abbr_name LIKE :pattern ESCAPE '\\' OR proj_name_en LIKE :pattern ESCAPE '\\' "
      "OR proj_name_th LIKE :pattern ESCAPE '\\' OR fund_class_name LIKE :pattern ESCAPE '\\') "
      "AND (:only_active = 0 OR fund_status = 'Registered') ORDER BY rowid LIMIT :limit");
  // With only_active false the bound value is 0, which makes the status condition true for all
  // rows; with true it is 1 and the status must match.
  statement.bind(":pattern", like_pattern(text)).bind(":only_active", only_active).bind(":limit", limit);
  while (statement.step()) {
    Json row = Json::object();
    for (const char* column :
         {"proj_id", "proj_abbr_name", "fund_class_name", "proj_name_th", "proj_name_en", "comp_name_en", "fund_status"}) {
      auto value = statement.opt_text(column);
      // NULL columns become JSON null, so each result has the same seven keys.
      row[column] = value ? Json(sanitize_utf8(*value)) : Json(nullptr);
    }
    results.push_back(std::move(row));
  }
  return results;
}

namespace {
// The walk runs on its own thread, so start-up waits for the state check and not for the network.
const StartupTaskRegistration seed_task(40, "fund-master-seed", [](App& app) {
  app.service<FundMasterSeeder>().start_background_seed_if_needed();
});
}  // namespace

}  // namespace nuvra
