// The portfolio payload cache (an App service): the holding views and the portfolio
// payload ({summary, holdings}) in memory, the payload's disk mirror snapshot_cache.json
// in the active data folder, and the background refresh that keeps them warm.
//
// Contract:
// - A payload or views entry is fresh while 0 <= now - ts < 600 s (a ts in the future counts
//   as expired). A payload with a price error is stored with ts = now - 540 (fresh for 60 s
//   more) and never mirrored; views with an error likewise.
// - get_portfolio_payload(false) never waits for the network when any earlier payload
//   exists in memory or on disk: it returns it and, when it is not fresh, starts at most
//   one background "snapshot-refresh" thread (owned here, joined on destruction).
// - Recomputes run one at a time under the compute lock; an unforced one re-checks
//   freshness after taking the lock, so concurrent cold readers share one recompute.
// - invalidate_holdings_cache bumps a generation counter, drops both entries, counts a
//   change in the database's data version (store/data_version.h) and deletes the mirror; a
//   mirror it cannot delete is marked stale in memory. A recompute stores its result
//   (memory and disk) only if the generation it started under is still current; a
//   synchronous caller then computes again, so a read that starts after a write always sees it.
// - The mirror carries the data version it was computed at and this cache's instance and
//   generation. It is served only while the database carries that version (and, within
//   this process, the generation is current and the mirror is not marked stale), so a
//   mirror left behind by a failed delete is never served, not even after a restart.
// - Entries are immutable once published: readers hold a shared pointer to the JSON and
//   its serialised bytes. The rent-period patch copies, changes and swaps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "store/data_version.h"
#include "valuation/holding_view.h"
#include "valuation/sources.h"

namespace nuvra {

struct PayloadEntry {
  Json payload;       // {summary, holdings}
  std::string bytes;  // payload serialised
  double ts = 0.0;    // seconds since the epoch
  bool has_error = false;
};

struct ViewsEntry {
  std::vector<HoldingView> views;
  std::string bytes;  // {"holdings": [...]} serialised
  double ts = 0.0;
  bool has_error = false;
};

class PortfolioCache {
 public:
  static constexpr double FRESH_SECONDS = 600.0;
  static constexpr double ERROR_AGE_SECONDS = 540.0;

  explicit PortfolioCache(App& app);
  ~PortfolioCache();
  PortfolioCache(const PortfolioCache&) = delete;
  PortfolioCache& operator=(const PortfolioCache&) = delete;

  std::shared_ptr<const ViewsEntry> list_holdings(bool fresh = false);
  std::shared_ptr<const PayloadEntry> get_portfolio_payload(bool fresh = false);
  void invalidate_holdings_cache();
  // Replaces one property's `rent_period` in the cached views and payload (and the mirror)
  // without a recompute or any network access; call it after the payment's commit (it
  // reads the rent position on its own session). Nothing cached: nothing to do. A
  // recompute already running when it is called does not store its (older) result.
  void patch_rent_period_in_cache(std::int64_t holding_id);
  // Starts a background refresh (at start-up).
  void prewarm();

  // Replaces the registered valuation sources for this application (tests).
  void use_sources(ValuationSources sources);

  // For tests and benchmarks.
  bool refresh_running() const { return refreshing_.load(); }
  void wait_for_refresh() const;
  int recompute_count() const { return recompute_count_.load(); }
  fs::path mirror_path() const;

 private:
  double now_seconds() const;
  bool is_fresh(double ts) const;
  std::shared_ptr<const PayloadEntry> cached_payload() const;
  std::shared_ptr<const ViewsEntry> cached_views() const;

  std::shared_ptr<const PayloadEntry> load_mirror();
  void write_mirror(const PayloadEntry& entry, std::uint64_t generation, const DataVersion& version);
  std::optional<DataVersion> current_data_version(bool count_a_change);
  std::shared_ptr<const PayloadEntry> recompute(bool forced, bool background);
  std::shared_ptr<const PayloadEntry> compute_and_store(std::uint64_t generation, bool& stored);
  bool store_views(std::shared_ptr<const ViewsEntry> entry, std::uint64_t generation);
  std::shared_ptr<const ViewsEntry> make_views_entry(std::vector<HoldingView> views, double now,
                                                     const std::string* list_bytes = nullptr) const;
  void start_background_refresh();
  void run_background_refresh();
  std::shared_ptr<const ValuationSources> sources() const;

  App& app_;
  std::mutex compute_mutex_;         // admits one payload recompute at a time
  mutable std::mutex cache_mutex_;   // guards payload_, views_ and generation_ changes
  std::mutex mirror_mutex_;          // serialises writes and deletes of the mirror file
  std::shared_ptr<const PayloadEntry> payload_;
  std::shared_ptr<const ViewsEntry> views_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> recompute_count_{0};
  std::shared_ptr<const ValuationSources> sources_override_;  // guarded by cache_mutex_

  std::mutex thread_mutex_;  // guards refresh_thread_
  std::thread refresh_thread_;
  std::atomic<bool> refreshing_{false};
  std::atomic<bool> stopping_{false};

  std::string instance_;       // tells this process's mirrors from older ones
  bool mirror_stale_ = false;  // guarded by mirror_mutex_: a mirror on disk that must not be served
};

}  // namespace nuvra
