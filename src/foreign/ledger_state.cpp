#include "foreign/ledger_state.h"

#include "valuation/portfolio_cache.h"

namespace nuvra::foreign {

std::uint64_t LedgerState::version() const {
  std::shared_lock lock(mutex_);
  return version_;
}

LedgerState::Source LedgerState::current_source() const {
  return Source{app_.service<PortfolioCache>().full_invalidations(), app_.db().bound_path()};
}

void LedgerState::load(Session& session, const Source& source) {
  LedgerFigures loaded;
  if (session.in_transaction()) {
    loaded = LedgerFigures::load(session);
  } else {
    session.begin_read();
    try {
      loaded = LedgerFigures::load(session);
      session.commit();
    } catch (...) {
      session.rollback();
      throw;
    }
  }
  std::map<std::string, std::shared_ptr<const void>> dropped;
  {
    std::unique_lock lock(mutex_);
    figures_ = std::move(loaded);
    loaded_from_ = source;
    ++version_;
    dropped.swap(answers_);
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
    if (loaded_from_ == source) return;
  }
  load(session, source);
}

void LedgerState::take(const std::vector<std::pair<std::int64_t, std::optional<ActiveRow>>>& written) {
  std::map<std::string, std::shared_ptr<const void>> dropped;  // freed outside the lock
  std::unique_lock lock(mutex_);
  for (const auto& [id, row] : written) {
    if (row) {
      figures_.put(*row);
    } else {
      figures_.remove(id);
    }
  }
  ++version_;
  dropped.swap(answers_);
  lock.unlock();
}

std::shared_ptr<const void> LedgerState::find_kept(const std::string& key, std::uint64_t& version) const {
  std::shared_lock lock(mutex_);
  version = version_;
  auto found = answers_.find(key);
  return found == answers_.end() ? nullptr : found->second;
}

void LedgerState::keep(const std::string& key, std::uint64_t version, std::shared_ptr<const void> answer) {
  std::unique_lock lock(mutex_);
  if (version_ == version) answers_[key] = std::move(answer);
}

}  // namespace nuvra::foreign
