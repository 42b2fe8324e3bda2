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
// - Recomputes run one at a time under the compute lock, for the payload and the views
//   alike; an unforced one re-checks freshness after taking the lock, so concurrent cold
//   readers of either share one recompute.
// - invalidate_holdings_cache bumps a generation counter, drops both entries and deletes
//   the mirror; the next read recomputes every view. invalidate_holdings(ids) does the
//   same for a write that changed only those holdings (their rows and their own trades):
//   while the last computed views are fresh, the next read recomputes those views alone,
//   keeps the others (prices and rates as they were) and rebuilds the summary from them.
// - A recompute stores its result (memory and disk) only if the generation it started
//   under is still current; a synchronous caller then computes again, so a read that
//   starts after a write always sees it.
// - Entries are immutable once published: readers hold shared pointers to the views and
//   to the serialised bytes. A partial recompute shares every view it keeps with the entry
//   it started from and copies those views' bytes, so it builds and writes only the views
//   it changed. The rent-period patch likewise replaces one view and swaps.
// - The mirror is written by the full recomputes and the rent patch before they return,
//   and after a partial recompute by the "payload-writer" thread (owned here) once the
//   payload has stood MIRROR_SETTLE unreplaced; that thread also releases replaced entries,
//   so that no request thread pays for freeing them.
// - Every invalidation counts a change in the database's data version (store/data_version.h)
//   while a mirror may be on disk; a mirror it cannot delete is marked stale in memory. The
//   mirror carries the data version it was computed at and this cache's instance and
//   generation. It is served only while the database carries that version (and, within
//   this process, the generation is current and the mirror is not marked stale), so a
//   mirror left behind by a failed delete is never served, not even after a restart.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "store/data_version.h"
#include "valuation/holding_view_list.h"
#include "valuation/sources.h"

namespace nuvra {

using SharedText = std::shared_ptr<const std::string>;

struct ViewsEntry {
  HoldingViewList views;                                    // in answer order, shared with the entries before and after
  SharedText list;                                          // the views as a JSON list
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each view's bytes in `list` (offset, length)
  EffectiveRates rates;                                     // the rates the views were converted at
  double ts = 0.0;
  bool has_error = false;

  // {"holdings": [...]} as pieces to send one after another.
  std::vector<SharedText> answer() const;
};

struct PayloadEntry {
  SharedText summary;  // the summary object
  SharedText list;     // the holdings list (the bytes of `views`, when it is set)
  std::shared_ptr<const ViewsEntry> views;  // null for a payload read from the mirror
  double ts = 0.0;
  bool has_error = false;
  // The cache generation the payload was computed under: the stamp the mirror carries
  // beside `ts` once a reader checks it.
  std::uint64_t generation = 0;

  // {"summary": ..., "holdings": [...]} as pieces to send one after another.
  std::vector<SharedText> answer() const;
  std::string bytes() const;  // the same as one string
};

class PortfolioCache {
 public:
  static constexpr double FRESH_SECONDS = 600.0;
  static constexpr double ERROR_AGE_SECONDS = 540.0;
  // More changed holdings than this and a full recompute is cheaper than a partial one.
  static constexpr std::size_t MAX_PARTIAL_HOLDINGS = 32;
  // How long a partially recomputed payload stands unreplaced before it is mirrored.
  static constexpr std::chrono::milliseconds MIRROR_SETTLE{100};

  explicit PortfolioCache(App& app);
  ~PortfolioCache();
  PortfolioCache(const PortfolioCache&) = delete;
  PortfolioCache& operator=(const PortfolioCache&) = delete;

  std::shared_ptr<const ViewsEntry> list_holdings(bool fresh = false);
  std::shared_ptr<const PayloadEntry> get_portfolio_payload(bool fresh = false);
  void invalidate_holdings_cache();
  // How many times invalidate_holdings_cache ran. A restore, a reset and every other change
  // made to the database behind the services' backs end in that call, so caches of other
  // tables keep the count they were loaded at and load again when it moves.
  std::uint64_t full_invalidations() const { return full_invalidations_.load(); }
  // After a committed write that changed only these holdings' rows and their own trades
  // (created, edited, traded or deleted holdings).
  void invalidate_holdings(const std::vector<std::int64_t>& holding_ids);
  // Replaces one property's `rent_period` in the cached views and payload (and the mirror)
  // without a recompute or any network access; call it after the payment's commit (it
  // reads the rent position on its own session). Nothing cached: nothing to do. A
  // recompute already running when it is called does not store its (older) result.
  void patch_rent_period_in_cache(std::int64_t holding_id);
  // Starts a background refresh (at start-up).
  void prewarm();
  // Counts every invalidation (each committed write to the data the views are built from,
  // a restore, a reset, a rent payment). A figure computed from the database after reading
  // generation g reflects every write acknowledged before that read, so it may be served
  // again while generation() is still g.
  std::uint64_t generation() const { return generation_.load(); }

  // Replaces the registered valuation sources for this application (tests).
  void use_sources(ValuationSources sources);

  // For tests and benchmarks.
  bool refresh_running() const { return refreshing_.load(); }
  // Waits for the background refresh and for the payload writer's queued work.
  void wait_for_refresh() const;
  int recompute_count() const { return recompute_count_.load(); }
  int full_recompute_count() const { return full_recompute_count_.load(); }
  fs::path mirror_path() const;

 private:
  struct Computed {
    std::shared_ptr<const PayloadEntry> payload;
    std::shared_ptr<const ViewsEntry> views;
  };
  enum class Wanted { payload, views };

  double now_seconds() const;
  bool is_fresh(double ts) const;
  std::shared_ptr<const PayloadEntry> cached_payload() const;
  std::shared_ptr<const ViewsEntry> cached_views() const;

  std::shared_ptr<const PayloadEntry> load_mirror();
  // The version is read after the figures, so a result that predates a write committed
  // meanwhile (which bumped the generation) is never stored under the newer version.
  void write_mirror(const PayloadEntry& entry, std::uint64_t generation);
  // `always_count`: count a change in the data version even when no mirror is on disk.
  void delete_mirror(bool always_count);
  std::optional<DataVersion> current_data_version(bool count_a_change);
  Computed recompute(Wanted wanted, bool forced, bool background);
  Computed compute_and_store(bool forced, bool& stored);
  std::shared_ptr<const ViewsEntry> partial_views(const ViewsEntry& base, const std::set<std::int64_t>& changed,
                                                  const ValuationSources& sources);
  std::shared_ptr<const PayloadEntry> make_payload(std::shared_ptr<const ViewsEntry> views,
                                                   const ValuationSources& sources, std::uint64_t generation);
  void start_background_refresh();
  void run_background_refresh();
  std::shared_ptr<const ValuationSources> sources() const;

  // The payload-writer thread: runs queued work (mirror writes, releasing old entries) in order.
  void post(std::function<void()> work);
  void release_off_thread(std::vector<std::shared_ptr<const void>> dropped);
  bool settle(std::uint64_t generation);  // waits MIRROR_SETTLE; false when invalidated meanwhile
  void run_writer();

  App& app_;
  std::mutex compute_mutex_;         // admits one recompute at a time
  mutable std::mutex cache_mutex_;   // guards payload_, views_, base_, changed_ and generation_ changes
  std::mutex mirror_write_mutex_;    // serialises mirror writes (held while the file is written and flushed)
  std::mutex mirror_mutex_;          // serialises putting the mirror in place and deleting it; guards mirror_absent_at_, mirror_stale_
  std::shared_ptr<const PayloadEntry> payload_;
  std::shared_ptr<const ViewsEntry> views_;
  // The last computed views, kept across invalidate_holdings for a partial recompute, and
  // the holdings written since (null and empty after invalidate_holdings_cache).
  std::shared_ptr<const ViewsEntry> base_;
  std::set<std::int64_t> changed_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> full_invalidations_{0};
  std::atomic<int> recompute_count_{0};
  std::atomic<int> full_recompute_count_{0};
  // The mirror this cache deleted and has not written since (in that data folder).
  std::optional<fs::path> mirror_absent_at_;
  bool mirror_stale_ = false;  // a mirror on disk that must not be served
  std::string instance_;       // tells this process's mirrors from older ones
  std::shared_ptr<const ValuationSources> sources_override_;  // guarded by cache_mutex_

  std::mutex thread_mutex_;  // guards refresh_thread_
  std::thread refresh_thread_;
  std::atomic<bool> refreshing_{false};
  std::atomic<bool> stopping_{false};

  mutable std::mutex writer_mutex_;  // guards writer_queue_, writer_busy_, writer_thread_, writer_stop_
  mutable std::condition_variable writer_wake_;
  mutable std::condition_variable writer_idle_;
  std::deque<std::function<void()>> writer_queue_;
  bool writer_busy_ = false;
  bool writer_stop_ = false;
  std::thread writer_thread_;
};

}  // namespace nuvra
