// The local fund register (table fund_master): filled from the SEC profile listing by a
// background seeding run, searched by the "add fund" form without a network call.
//
// Contract:
// - run() upserts every profile (ON CONFLICT DO UPDATE, so row order is kept), commits
//   every 100 rows, and records that the register is complete (fund_master_seed.json in
//   the active data folder) only when the walk reached its last page. A walk cut short
//   leaves the mark unset, and the next start seeds again.
// - The start-up task starts the `fund-master-seed` thread when the table is empty or the
//   mark is missing; the thread belongs to FundMasterSeeder and is joined when the app stops.
// - search_funds matches its text literally (no LIKE wildcards), ignoring ASCII case.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "context/app.h"
#include "core/json.h"
#include "providers/fund_nav_provider.h"
#include "store/database.h"

namespace nuvra {

class FundMasterSeeder {
 public:
  explicit FundMasterSeeder(App& app);
  ~FundMasterSeeder();
  FundMasterSeeder(const FundMasterSeeder&) = delete;
  FundMasterSeeder& operator=(const FundMasterSeeder&) = delete;

  // Seeds the table; the number of profiles written. Throws when the walk fails (the rows
  // committed so far stay).
  int run();
  bool is_seeding() const { return seeding_.load(); }
  // Whether the register was last seeded to its end in the active data folder.
  bool seed_completed() const;

  // Starts run() on the `fund-master-seed` thread when the table is empty or the register
  // was never completed; is_seeding() is true from the moment this returns. Does nothing
  // while a run is going.
  void start_background_seed_if_needed();
  // Waits for the background thread (tests, shutdown).
  void join();

 private:
  enum class SeedState { empty, incomplete, complete };
  SeedState seed_state();
  // run() once the seeding flag is set; clears it on every way out.
  int seed_with_flag_set();
  void mark_completed(int rows);

  App& app_;
  // The walk's provider: created before the seeder, so it outlives the seeding thread.
  FundNavProvider& profiles_;
  std::atomic<bool> seeding_{false};
  std::atomic<bool> stopping_{false};
  std::mutex thread_mutex_;  // guards thread_
  std::thread thread_;
};

// Up to `limit` fund_master rows whose code, English or Thai name or class contains
// `query` (trimmed; literal; ASCII case ignored), only "Registered" funds when
// `only_active`, in the table's natural order. Each row: proj_id, proj_abbr_name,
// fund_class_name, proj_name_th, proj_name_en, comp_name_en, fund_status.
Json search_funds(Session& session, const std::string& query, int limit, bool only_active);

}  // namespace nuvra
