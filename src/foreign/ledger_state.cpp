/*
 * Shares one in-memory copy of the ledger between readers and queued writers. make_current or
 * figures_for_write reloads it when its source has moved, take applies a finished write, and
 * find_kept, keep and listing serve answers built from it. mutex_ guards the fields and is held
 * briefly, without database reads; write_mutex_ and build_mutex_ are taken before it. version_
 * rises with each load or write, so work begun on an older state is not kept.
 */
#include "foreign/ledger_state.h"

#include "valuation/portfolio_cache.h"

namespace nuvra::foreign {

// A rise in the full-invalidation count or a different database path marks the held rows as stale.
LedgerState::Source LedgerState::current_source() const {
  return Source{app_.service<PortfolioCache>().full_invalidations(), app_.db().bound_path()};
}

void LedgerState::load(Session& session, const Source& source) {
  LedgerFigures loaded;
  // All rows must come from one snapshot, so a read transaction is opened unless the caller
  // already has one.
  if (session.in_transaction()) {
    loaded = LedgerFigures::load(session);
  } else {
    session.begin_read();
    try {
      loaded = LedgerFigures::load(session);
      session.commit();
    } catch (...) {
      session.rollback();
      // The held figures are still untouched here, because the rows were read into a local.
      throw;
    }
  }
  // Declared outside the locked block so that the old answers are freed after the lock is
  // released.
  std::map<std::string, std::shared_ptr<const void>> dropped;
  {
    std::unique_lock lock(mutex_);
    figures_ = std::move(loaded);
    loaded_from_ = source;
    ++version_;
    dropped.swap(answers_);
    listing_.reset();
    listing_base_.reset();
    listing_changes_.clear();
  }
}

const LedgerFigures& LedgerState::figures_for_write(Session& session) {
  // Read the source before the rows: a change behind the ledger's back while they are
  // read moves it, and the next unit loads again.
  Source source = current_source();
  bool current = false;
  {
    std::shared_lock lock(mutex_);
    current = loaded_from_ == source;
  }
  if (!current) load(session, source);
  return figures_;  // only writers change it, and this one holds the queue
}

void LedgerState::make_current(Session& session) {
  Source source = current_source();
  {
    std::shared_lock lock(mutex_);
    if (loaded_from_ == source) return;
  }
  std::lock_guard queue(write_mutex_);
  {
    std::shared_lock lock(mutex_);
    // Checked again because another thread may have loaded while this one waited for the queue.
    if (loaded_from_ == source) return;
  }
  load(session, source);
}

void LedgerState::take(const std::vector<Written>& written) {
  std::map<std::string, std::shared_ptr<const void>> dropped;  // freed outside the lock
  std::shared_ptr<const KeptListing> dropped_listing;
  std::unique_lock lock(mutex_);
  for (const Written& row : written) {
    // A row without figures no longer counts in the sums, so it is removed from them.
    if (row.figures) {
      figures_.put(*row.figures);
    } else {
      figures_.remove(row.id);
    }
  }
  ++version_;
  dropped.swap(answers_);
  // A complete listing becomes the base for later patches, and the changes since it start from
  // none.
  if (listing_) {
    dropped_listing = std::move(listing_base_);
    listing_base_ = std::move(listing_);
    listing_.reset();
    listing_changes_.clear();
  }
  if (listing_base_) {
    // Keyed by id, so a row written twice keeps only its latest form.
    for (const Written& row : written) listing_changes_[row.id] = row.listed;
    // Past this limit the base is given up and the next listing is read from the database.
    if (listing_changes_.size() > MAX_LISTING_CHANGES) {
      dropped_listing = std::move(listing_base_);
      listing_base_.reset();
      listing_changes_.clear();
    }
  }
  lock.unlock();
}

std::shared_ptr<const KeptListing> LedgerState::listing(Session& session) {
  make_current(session);
  {
    std::shared_lock lock(mutex_);
    if (listing_) return listing_;
  }
  // One thread builds at a time; those that waited find the finished listing at the second check.
  std::lock_guard building(build_mutex_);
  std::uint64_t version = 0;
  std::shared_ptr<const KeptListing> base;
  std::map<std::int64_t, std::optional<ListedRow>> changes;
  {
    std::shared_lock lock(mutex_);
    if (listing_) return listing_;
    // Version, base and changes are copied under one lock so that they describe the same state.
    version = version_;
    base = listing_base_;
    changes = listing_changes_;
  }
  std::optional<TransferListing> built;
  if (base) built = base->listing().with_changes(changes);
  // Reads the whole table when there is no base or with_changes yields nothing.
  if (!built) built = read_transfer_listing(session);
  auto kept = std::make_shared<const KeptListing>(std::move(*built));
  std::unique_lock lock(mutex_);
  // If a write moved the version meanwhile, say from 7 to 8, this caller still gets its listing
  // but it is not stored.
  if (version_ == version) {
    listing_ = kept;
    listing_base_.reset();  // still held by `base`, so freed after the lock
    listing_changes_.clear();
  }
  return kept;
}

// Hands back the version along with the answer, so a caller that finds nothing can pass it to keep
// after computing.
std::shared_ptr<const void> LedgerState::find_kept(const std::string& key, std::uint64_t& version) const {
  std::shared_lock lock(mutex_);
  version = version_;
  auto found = answers_.find(key);
  return found == answers_.end() ? nullptr : found->second;
}

void LedgerState::keep(const std::string& key, std::uint64_t version, std::shared_ptr<const void> answer) {
  std::unique_lock lock(mutex_);
  // An answer computed from an older version is dropped, since storing it would serve stale
  // figures until the next write.
  if (version_ == version) answers_[key] = std::move(answer);
}

}  // namespace nuvra::foreign
