// The ledger's state in memory (an App service): its active rows with their totals
// (foreign/ledger_figures.h), the answers built from them and from the list, and the queue
// the ledger's writers wait in.
//
// Contract:
// - write() runs one write unit: the process's ledger writers queue on one mutex, then
//   BEGIN IMMEDIATE; `work(figures, touched)` sees the figures of the committed ledger,
//   writes, and names every row it wrote in `touched`. Those rows are read back inside the
//   transaction and the figures take them only after the commit, so a unit that throws (a
//   refusal, a failed statement, a failed commit) leaves them as they were.
// - Every committed write moves the version and drops every kept answer; an answer whose
//   build began before a write landed is never kept.
// - The figures are loaded from the database on first use and again whenever the
//   database changed behind the ledger's back: a restore, a reset, any write followed by
//   PortfolioCache::invalidate_holdings_cache(), or another bound file. Loads happen in the
//   writers' queue, so no write can slip between a load and its install.
// - listing() gives the transfer listing of the current version; after a write it is built
//   from the last listing and the rows written since (each read back in its unit), so
//   only the first list after a change of the whole database reads every row.
// - read() runs `look(figures)` under a shared lock; kept() gives the answer kept under
//   `key` for the current version, building it once with `build()` when there is none
//   (concurrent askers of a missing answer share one build).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "context/app.h"
#include "foreign/ledger_figures.h"
#include "foreign/transfer_list.h"

namespace nuvra::foreign {

class LedgerState {
 public:
  explicit LedgerState(App& app) : app_(app) {}

  template <class Work>
  auto write(Session& session, Work&& work) {
    std::lock_guard queue(write_mutex_);
    std::vector<Written> written;
    auto result = session.write([&] {
      std::vector<std::int64_t> touched;
      auto value = work(figures_for_write(session), touched);
      for (std::int64_t id : touched) written.push_back(Written{id, active_row(session, id), listed_row(session, id)});
      return value;
    });
    take(written);
    return result;
  }

  template <class Look>
  auto read(Session& session, Look&& look) {
    make_current(session);
    std::shared_lock lock(mutex_);
    return look(static_cast<const LedgerFigures&>(figures_));
  }

  template <class T, class Build>
  std::shared_ptr<const T> kept(Session& session, const std::string& key, Build&& build) {
    make_current(session);
    std::uint64_t version = 0;
    if (auto found = find_kept(key, version)) return std::static_pointer_cast<const T>(found);
    std::lock_guard building(build_mutex_);
    if (auto found = find_kept(key, version)) return std::static_pointer_cast<const T>(found);
    auto built = std::make_shared<const T>(build());
    keep(key, version, built);
    return built;
  }

  // The listing of every row at the current version: the last one with the rows written
  // since put in, when there is one, else read afresh.
  std::shared_ptr<const KeptListing> listing(Session& session);

 private:
  // More rows written since the last listing than this, and the next one is read afresh.
  static constexpr std::size_t MAX_LISTING_CHANGES = 1000;

  struct Written {
    std::int64_t id = 0;
    std::optional<ActiveRow> figures;  // none: no longer active (or gone)
    std::optional<ListedRow> listed;   // none: gone
  };
  struct Source {
    std::uint64_t invalidations = 0;
    std::filesystem::path file;
    bool operator==(const Source&) const = default;
  };
  Source current_source() const;
  const LedgerFigures& figures_for_write(Session& session);  // in the writers' queue
  void make_current(Session& session);
  void load(Session& session, const Source& source);  // in the writers' queue
  void take(const std::vector<Written>& written);
  // The answer kept under `key`; `version` is set to the current one either way.
  std::shared_ptr<const void> find_kept(const std::string& key, std::uint64_t& version) const;
  void keep(const std::string& key, std::uint64_t version, std::shared_ptr<const void> answer);

  App& app_;
  // The writers' queue (loads happen under it too). Taken before BEGIN IMMEDIATE: SQLite's
  // busy handler waits for a taken write lock by sleeping in growing steps (up to 100 ms),
  // so concurrent creates would otherwise wait far longer than the write itself takes.
  std::mutex write_mutex_;
  std::mutex build_mutex_;  // one build of a missing answer at a time
  mutable std::shared_mutex mutex_;  // guards everything below
  std::optional<Source> loaded_from_;  // none: not loaded
  LedgerFigures figures_;
  std::uint64_t version_ = 0;
  std::map<std::string, std::shared_ptr<const void>> answers_;
  std::shared_ptr<const KeptListing> listing_;       // at version_
  std::shared_ptr<const KeptListing> listing_base_;  // an older one, and the rows written since:
  std::map<std::int64_t, std::optional<ListedRow>> listing_changes_;
};

}  // namespace nuvra::foreign
