#include "valuation/portfolio_cache.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>

#include "core/files.h"
#include "core/logging.h"
#include "providers/fund_nav_provider.h"
#include "providers/gold_provider.h"
#include "providers/quote_provider.h"
#include "providers/yahoo_client.h"
#include "valuation/fx_rates.h"
#include "valuation/holding_views.h"
#include "valuation/rows.h"
#include "valuation/summary.h"

namespace nuvra {
namespace {

constexpr int SYNCHRONOUS_ATTEMPTS = 3;

std::shared_ptr<spdlog::logger> log() { return logger("portfolio"); }

bool any_error(const HoldingViewList& views) {
  for (const auto& view : views) {
    if (view.error) return true;
  }
  return false;
}

SharedText shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

const SharedText& piece_summary_open() {
  static const SharedText piece = shared_text("{\"summary\":");
  return piece;
}
const SharedText& piece_holdings_key() {
  static const SharedText piece = shared_text(",\"holdings\":");
  return piece;
}
const SharedText& piece_holdings_open() {
  static const SharedText piece = shared_text("{\"holdings\":");
  return piece;
}
const SharedText& piece_close() {
  static const SharedText piece = shared_text("}");
  return piece;
}

using Span = std::pair<std::size_t, std::size_t>;

// Writes the views as a JSON list into `entry`: a view with a span in `old_list` is copied
// from there, every other one is serialised afresh.
void write_list(ViewsEntry& entry, const std::string* old_list, const std::vector<std::optional<Span>>& reuse) {
  std::string list;
  std::size_t estimate = old_list ? old_list->size() + 2048 * (entry.views.size() + 1) / 8 : 1536 * entry.views.size() + 2;
  list.reserve(estimate);
  entry.spans.clear();
  entry.spans.reserve(entry.views.size());
  list += '[';
  for (std::size_t i = 0; i < entry.views.size(); ++i) {
    if (i > 0) list += ',';
    std::size_t start = list.size();
    if (old_list && i < reuse.size() && reuse[i]) {
      list.append(*old_list, reuse[i]->first, reuse[i]->second);
    } else {
      append_view_json(list, entry.views[i]);
    }
    entry.spans.emplace_back(start, list.size() - start);
  }
  list += ']';
  entry.list = shared_text(std::move(list));
}

std::shared_ptr<ViewsEntry> full_views_entry(ComputedViews computed, double now) {
  auto entry = std::make_shared<ViewsEntry>();
  entry->views = std::move(computed.views);
  entry->has_error = any_error(entry->views);
  entry->ts = entry->has_error ? now - PortfolioCache::ERROR_AGE_SECONDS : now;
  entry->rates = std::move(computed.rates);
  write_list(*entry, nullptr, {});
  return entry;
}

// A copy of `views` with one property's rent-period block replaced (its view and bytes
// rewritten, the others' shared and kept).
std::shared_ptr<const ViewsEntry> with_rent_period(const ViewsEntry& views, std::int64_t holding_id,
                                                   const Json& rent_period) {
  auto patched = std::make_shared<ViewsEntry>();
  patched->views = views.views;
  patched->rates = views.rates;
  patched->ts = views.ts;
  patched->has_error = views.has_error;
  std::vector<std::optional<Span>> reuse(views.spans.begin(), views.spans.end());
  for (std::size_t i = 0; i < patched->views.size(); ++i) {
    if (patched->views[i].holding.id != holding_id) continue;
    HoldingView view = patched->views[i];
    view.rent_period = rent_period;
    patched->views.replace(i, std::move(view));
    reuse[i].reset();
  }
  write_list(*patched, views.list.get(), reuse);
  return patched;
}

// The same patch on a list read back from the mirror (no views kept beside it).
SharedText list_with_rent_period(const std::string& list, std::int64_t holding_id, const Json& rent_period) {
  auto parsed = parse_json(list);
  if (!parsed || !parsed->is_array()) return shared_text(list);
  for (auto& item : *parsed) {
    if (item.is_object() && item.value("id", Json(nullptr)) == Json(holding_id)) item["rent_period"] = rent_period;
  }
  return shared_text(dump_json(*parsed));
}

std::string mirror_text(const PayloadEntry& entry, const DataVersion& version, const std::string& instance,
                        std::uint64_t generation) {
  Json stamp = Json{{"ts", entry.ts}, {"data_version", version.to_json()}, {"instance", instance},
                    {"generation", generation}};
  std::string text = dump_json(stamp);
  text.pop_back();  // the stamp's closing brace: the payload bytes follow as one more member
  text += ",\"payload\":";
  for (const auto& piece : entry.answer()) text += *piece;
  return text + "}";
}

// Tells this cache's mirrors apart from those of every other cache, also one of another
// application in the same process with the same seeded randomness.
std::string new_instance_name(Random& random) {
  static std::atomic<unsigned> created{0};
  return random.hex(8) + "-" + std::to_string(::getpid()) + "-" + std::to_string(created.fetch_add(1));
}

}  // namespace

std::vector<SharedText> ViewsEntry::answer() const { return {piece_holdings_open(), list, piece_close()}; }

std::vector<SharedText> PayloadEntry::answer() const {
  return {piece_summary_open(), summary, piece_holdings_key(), list, piece_close()};
}

std::string PayloadEntry::bytes() const {
  std::string text;
  for (const auto& piece : answer()) text += *piece;
  return text;
}

PortfolioCache::PortfolioCache(App& app) : app_(app), instance_(new_instance_name(app.random())) {
  // The services a recompute uses are created first, so that they are destroyed after this
  // one (newest first) and a refresh still running at shut-down never outlives them.
  app.service<YahooClient>();
  app.service<QuoteProvider>();
  app.service<FundNavProvider>();
  app.service<GoldProvider>();
  app.service<FxRateCache>();
}

PortfolioCache::~PortfolioCache() {
  stopping_ = true;
  {
    std::lock_guard lock(thread_mutex_);
    if (refresh_thread_.joinable()) refresh_thread_.join();
  }
  std::thread writer;
  {
    std::lock_guard lock(writer_mutex_);
    writer_stop_ = true;
    writer = std::move(writer_thread_);
  }
  writer_wake_.notify_all();
  if (writer.joinable()) writer.join();  // it runs what is queued first
}

double PortfolioCache::now_seconds() const {
  return std::chrono::duration<double>(app_.clock().now().time_since_epoch()).count();
}

bool PortfolioCache::is_fresh(double ts) const {
  double age = now_seconds() - ts;
  return age >= 0.0 && age < FRESH_SECONDS;
}

fs::path PortfolioCache::mirror_path() const { return app_.current_data_dir() / "snapshot_cache.json"; }

std::shared_ptr<const PayloadEntry> PortfolioCache::cached_payload() const {
  std::lock_guard lock(cache_mutex_);
  return payload_;
}

std::shared_ptr<const ViewsEntry> PortfolioCache::cached_views() const {
  std::lock_guard lock(cache_mutex_);
  return views_;
}

void PortfolioCache::use_sources(ValuationSources sources) {
  std::lock_guard lock(cache_mutex_);
  sources_override_ = std::make_shared<const ValuationSources>(std::move(sources));
}

std::shared_ptr<const ValuationSources> PortfolioCache::sources() const {
  std::lock_guard lock(cache_mutex_);
  if (sources_override_) return sources_override_;
  return std::shared_ptr<const ValuationSources>(&valuation_sources(), [](const ValuationSources*) {});
}

// ---- reads ----

std::shared_ptr<const ViewsEntry> PortfolioCache::list_holdings(bool fresh) {
  if (!fresh) {
    auto current = cached_views();
    if (current && is_fresh(current->ts)) return current;
  }
  return recompute(Wanted::views, fresh, false).views;
}

std::shared_ptr<const PayloadEntry> PortfolioCache::get_portfolio_payload(bool fresh) {
  if (!fresh) {
    auto current = cached_payload();
    if (current && is_fresh(current->ts)) return current;
    if (current) {
      start_background_refresh();
      return current;
    }
    if (auto mirrored = load_mirror()) {
      if (!is_fresh(mirrored->ts)) start_background_refresh();
      return mirrored;
    }
  }
  return recompute(Wanted::payload, fresh, false).payload;
}

PortfolioCache::Computed PortfolioCache::recompute(Wanted wanted, bool forced, bool background) {
  std::lock_guard compute_lock(compute_mutex_);
  Computed result;
  for (int attempt = 1;; ++attempt) {
    if (!forced) {
      std::lock_guard lock(cache_mutex_);
      bool fresh = wanted == Wanted::payload ? payload_ && is_fresh(payload_->ts) : views_ && is_fresh(views_->ts);
      if (fresh) return {payload_, views_};
    }
    bool stored = false;
    result = compute_and_store(forced, stored);
    // Invalidated while computing: the result may predate a write, so it is not kept; a
    // waiting reader computes again, a background refresh leaves it to the next read.
    if (stored || background || stopping_.load() || app_.stop_requested() || attempt >= SYNCHRONOUS_ATTEMPTS) {
      return result;
    }
  }
}

PortfolioCache::Computed PortfolioCache::compute_and_store(bool forced, bool& stored) {
  recompute_count_.fetch_add(1);
  std::uint64_t generation = 0;
  std::shared_ptr<const ViewsEntry> base;
  std::set<std::int64_t> changed;
  {
    std::lock_guard lock(cache_mutex_);
    generation = generation_.load();
    base = base_;
    changed = changed_;
  }
  auto sources_used = sources();
  bool partial = !forced && base && is_fresh(base->ts) && changed.size() <= MAX_PARTIAL_HOLDINGS;
  std::shared_ptr<const ViewsEntry> views;
  if (partial) {
    views = partial_views(*base, changed, *sources_used);
  } else {
    full_recompute_count_.fetch_add(1);
    ComputedViews computed = compute_holding_views(app_, *sources_used, &stopping_, forced);
    views = full_views_entry(std::move(computed), now_seconds());  // stamped when the prices are in
  }
  auto payload = make_payload(views, *sources_used, generation);
  std::vector<std::shared_ptr<const void>> replaced;
  {
    std::lock_guard lock(cache_mutex_);
    stored = generation_.load() == generation;
    if (stored) {
      replaced = {std::move(payload_), std::move(views_), std::move(base_)};
      payload_ = payload;
      views_ = views;
      base_ = views;
      changed_.clear();
    }
  }
  if (!stored) return {payload, views};
  // The replaced entries (a whole portfolio's views and bytes) are freed on the writer thread.
  post([replaced = std::move(replaced)]() mutable { replaced.clear(); });
  if (!payload->has_error) {
    if (partial) {
      // Writes come in bursts (a trade, then the next): the file is written once the
      // payload has stood for a moment, and not at all when a write replaced it meanwhile.
      post([this, payload, generation] {
        if (settle(generation)) write_mirror(*payload, generation);
      });
    } else {
      write_mirror(*payload, generation);
    }
  }
  return {payload, views};
}

std::shared_ptr<const ViewsEntry> PortfolioCache::partial_views(const ViewsEntry& base,
                                                                const std::set<std::int64_t>& changed,
                                                                const ValuationSources& sources) {
  std::vector<std::int64_t> ids(changed.begin(), changed.end());
  ComputedViews computed = compute_some_views(app_, sources, ids, base.rates, &stopping_);
  // Both lists are in answer order: merge them, the recomputed views taking the place of
  // the old ones of their holdings (and of none, for a deleted holding).
  auto entry = std::make_shared<ViewsEntry>();
  entry->views.reserve(base.views.size() + computed.views.size());
  std::vector<std::optional<Span>> reuse;
  reuse.reserve(base.views.size() + computed.views.size());
  std::size_t next = 0;
  auto take_recomputed_before = [&](const Holding* holding) {
    while (next < computed.views.size() &&
           (!holding || holding_comes_before(computed.views[next].holding, *holding))) {
      entry->views.push_back(std::move(computed.views[next++]));
      reuse.emplace_back(std::nullopt);
    }
  };
  for (std::size_t i = 0; i < base.views.size(); ++i) {
    const HoldingView& kept = base.views[i];
    if (changed.count(kept.holding.id)) continue;
    take_recomputed_before(&kept.holding);
    entry->views.push_back(base.views.shared(i));  // shared with the base, not copied
    reuse.emplace_back(base.spans[i]);
  }
  take_recomputed_before(nullptr);
  entry->rates = std::move(computed.rates);
  entry->has_error = any_error(entry->views);
  entry->ts = entry->has_error ? std::min(base.ts, now_seconds() - ERROR_AGE_SECONDS) : base.ts;
  write_list(*entry, base.list.get(), reuse);
  return entry;
}

std::shared_ptr<const PayloadEntry> PortfolioCache::make_payload(std::shared_ptr<const ViewsEntry> views,
                                                                 const ValuationSources& sources,
                                                                 std::uint64_t generation) {
  SummaryInputs inputs;
  inputs.sources = &sources;
  inputs.fx_rates = app_.service<FxRateCache>().rates_json();
  inputs.effective_rates = views->rates;
  inputs.today = app_.clock().today();
  Json summary;
  {
    Session session = app_.db().session();
    summary = summarize_portfolio(app_, views->views, &session, inputs);
  }
  auto entry = std::make_shared<PayloadEntry>();
  entry->summary = shared_text(dump_json(summary));
  entry->list = views->list;
  entry->ts = views->ts;
  entry->has_error = views->has_error;
  entry->generation = generation;
  entry->views = std::move(views);
  return entry;
}

// ---- disk mirror ----

void PortfolioCache::write_mirror(const PayloadEntry& entry, std::uint64_t generation) {
  // The slow part (writing and flushing the file) runs under its own lock, so a write that
  // deletes the mirror meanwhile waits only for the rename below, never for the flush.
  std::lock_guard writing(mirror_write_mutex_);
  if (generation_.load() != generation) return;
  // Read after the figures: a write committed meanwhile has bumped the generation (checked
  // again below), so a result that predates it is never stored under the newer version.
  auto version = current_data_version(false);
  if (!version) return;
  fs::path path = mirror_path();
  fs::path next = path;
  next += ".next";
  try {
    write_file_atomic(next, mirror_text(entry, *version, instance_, generation));
  } catch (const std::exception& error) {
    log()->warn("snapshot cache: mirror write failed: {}", error.what());
    return;
  }
  std::lock_guard lock(mirror_mutex_);
  std::error_code error;
  if (generation_.load() != generation) {  // invalidated since: the file must stay gone
    fs::remove(next, error);
    return;
  }
  fs::rename(next, path, error);
  if (error) {
    log()->warn("snapshot cache: mirror write failed: {}", error.message());
    fs::remove(next, error);
    return;
  }
  mirror_absent_at_.reset();
  mirror_stale_ = false;
}

std::optional<DataVersion> PortfolioCache::current_data_version(bool count_a_change) {
  try {
    Session session = app_.db().session();
    return count_a_change ? bump_data_version(session, app_.random()) : read_data_version(session, app_.random());
  } catch (const std::exception& error) {
    log()->warn("snapshot cache: data version unavailable: {}", error.what());
    return std::nullopt;
  }
}

void PortfolioCache::delete_mirror(bool always_count) {
  // Every write invalidates: once the file is gone, the writes that follow need not ask
  // the file system again until a mirror is written. Nor need they count a change in the
  // data version: no mirror of this folder is on disk to be told apart, and one written
  // later is computed after their commits.
  auto path = mirror_path();
  bool absent = false;
  {
    std::lock_guard lock(mirror_mutex_);
    absent = mirror_absent_at_ == path;
  }
  bool counted = (absent && !always_count) || current_data_version(true).has_value();
  if (absent) return;
  std::lock_guard lock(mirror_mutex_);
  std::error_code error;
  fs::remove(path, error);
  if (error || !counted) {
    // Left on disk (or the change not counted in the database): this process must not
    // serve it; the version it carries keeps a later process from serving it too.
    std::error_code exists_error;
    mirror_stale_ = fs::exists(path, exists_error);
    if (error) log()->warn("snapshot cache: could not delete {}: {}", path.string(), error.message());
    if (mirror_stale_) return;
  }
  mirror_absent_at_ = path;
}

std::shared_ptr<const PayloadEntry> PortfolioCache::load_mirror() {
  std::uint64_t generation = generation_.load();
  auto path = mirror_path();
  std::error_code exists_error;
  if (!fs::exists(path, exists_error)) return nullptr;
  {
    std::lock_guard lock(mirror_mutex_);
    if (mirror_stale_) return nullptr;
  }
  auto text = read_file(path);
  auto parsed = text ? parse_json(*text) : std::nullopt;
  const Json* payload = parsed ? json_member(*parsed, "payload") : nullptr;
  const Json* ts = parsed ? json_member(*parsed, "ts") : nullptr;
  auto ts_value = ts ? json_number(*ts) : std::nullopt;
  const Json* summary = payload ? json_member(*payload, "summary") : nullptr;
  const Json* holdings = payload ? json_member(*payload, "holdings") : nullptr;
  if (!summary || !holdings || !holdings->is_array() || payload->size() != 2 || !ts_value) {
    log()->warn("snapshot cache: mirror unreadable, ignored: {}", path.string());
    return nullptr;
  }
  const Json* stamped_version = json_member(*parsed, "data_version");
  auto mirrored_version = stamped_version ? DataVersion::from_json(*stamped_version) : std::nullopt;
  auto version = current_data_version(false);
  const Json* instance = json_member(*parsed, "instance");
  const Json* generation_stamp = json_member(*parsed, "generation");
  bool this_process = instance && *instance == instance_;
  bool generation_current = generation_stamp && generation_stamp->is_number_unsigned() &&
                            generation_stamp->get<std::uint64_t>() == generation;
  if (!mirrored_version || !version || *mirrored_version != *version || (this_process && !generation_current)) {
    log()->info("snapshot cache: mirror does not match the database; not served");
    return nullptr;
  }
  auto entry = std::make_shared<PayloadEntry>();
  entry->summary = shared_text(dump_json(*summary));
  entry->list = shared_text(dump_json(*holdings));
  entry->ts = *ts_value;
  entry->generation = generation;
  std::lock_guard lock(cache_mutex_);
  if (payload_) return payload_;                          // someone stored a newer one meanwhile
  if (generation_.load() != generation) return nullptr;  // invalidated while reading
  payload_ = entry;
  return entry;
}

// ---- invalidation and the rent-period patch ----

void PortfolioCache::invalidate_holdings_cache() {
  std::vector<std::shared_ptr<const void>> dropped;
  {
    std::lock_guard lock(cache_mutex_);
    generation_.fetch_add(1);
    full_invalidations_.fetch_add(1);
    dropped = {std::move(payload_), std::move(views_), std::move(base_)};
    payload_.reset();
    views_.reset();
    base_.reset();
    changed_.clear();
  }
  release_off_thread(std::move(dropped));
  delete_mirror(true);
}

void PortfolioCache::invalidate_holdings(const std::vector<std::int64_t>& holding_ids) {
  std::vector<std::shared_ptr<const void>> dropped;
  {
    std::lock_guard lock(cache_mutex_);
    generation_.fetch_add(1);
    // The views stay as the base of the next recompute; only the answers built on them go.
    dropped = {std::move(payload_), std::move(views_)};
    payload_.reset();
    views_.reset();
    if (base_) changed_.insert(holding_ids.begin(), holding_ids.end());
  }
  release_off_thread(std::move(dropped));
  delete_mirror(false);
}

void PortfolioCache::patch_rent_period_in_cache(std::int64_t holding_id) {
  Json rent_period;
  {
    Session session = app_.db().session();
    auto holding = find_row<Holding>(session, holding_id);
    if (!holding || holding->asset_type != "real_estate") return;
    rent_period = property_figures_of(app_, *sources(), session, holding_id).rent_period;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::shared_ptr<const PayloadEntry> payload;
    std::shared_ptr<const ViewsEntry> views;
    std::shared_ptr<const ViewsEntry> base;
    {
      std::lock_guard lock(cache_mutex_);
      payload = payload_;
      views = views_;
      base = base_;
    }
    auto patched_views = views ? with_rent_period(*views, holding_id, rent_period) : nullptr;
    std::shared_ptr<PayloadEntry> patched_payload;
    if (payload) {
      patched_payload = std::make_shared<PayloadEntry>(*payload);
      if (payload->views && payload->views == views) {
        patched_payload->views = patched_views;
        patched_payload->list = patched_views->list;
      } else {
        patched_payload->views.reset();
        patched_payload->list = list_with_rent_period(*payload->list, holding_id, rent_period);
      }
    }
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(cache_mutex_);
      if (payload_ != payload || views_ != views || base_ != base) continue;  // replaced meanwhile: patch the new one
      // A recompute in flight read the rent position before this change: it must not store.
      generation = generation_.fetch_add(1) + 1;
      if (patched_views) views_ = patched_views;
      if (base_ && base_ == views) {
        base_ = patched_views;
      } else if (base_) {
        changed_.insert(holding_id);  // the next partial recompute takes the new block from the ledger
      }
      if (patched_payload) {
        patched_payload->generation = generation;
        payload_ = patched_payload;
      }
    }
    // The payment changed the database: a mirror of the unpatched payload must not match it.
    bool counted = current_data_version(true).has_value();
    if (patched_payload && !patched_payload->has_error && counted) {
      write_mirror(*patched_payload, generation);
    } else {
      std::lock_guard lock(mirror_mutex_);
      std::error_code error;
      fs::remove(mirror_path(), error);
      mirror_stale_ = fs::exists(mirror_path(), error);
      if (!mirror_stale_) mirror_absent_at_ = mirror_path();
    }
    return;
  }
  log()->warn("snapshot cache: rent period of holding {} not patched (cache kept changing); dropping it", holding_id);
  invalidate_holdings_cache();
}

// ---- the payload writer ----

bool PortfolioCache::settle(std::uint64_t generation) {
  std::unique_lock lock(writer_mutex_);
  writer_wake_.wait_for(lock, MIRROR_SETTLE, [&] { return writer_stop_ || generation_.load() != generation; });
  return generation_.load() == generation;  // at shut-down it is written at once
}

void PortfolioCache::release_off_thread(std::vector<std::shared_ptr<const void>> dropped) {
  // Most writes follow other writes, with nothing computed in between to drop: the
  // payload writer is woken only when there is something to free.
  if (std::none_of(dropped.begin(), dropped.end(), [](const auto& entry) { return entry != nullptr; })) return;
  post([dropped = std::move(dropped)]() mutable { dropped.clear(); });
}

void PortfolioCache::post(std::function<void()> work) {
  {
    std::lock_guard lock(writer_mutex_);
    if (!writer_stop_) {
      if (!writer_thread_.joinable()) {
        try {
          writer_thread_ = std::thread([this] { run_writer(); });
        } catch (const std::system_error& error) {
          log()->warn("payload-writer: could not start: {}", error.what());
        }
      }
      if (writer_thread_.joinable()) {
        writer_queue_.push_back(std::move(work));
        writer_wake_.notify_one();
        return;
      }
    }
  }
  work();  // shutting down (or no thread): on the caller's thread
}

void PortfolioCache::run_writer() {
  pthread_setname_np(pthread_self(), "payload-writer");
  std::unique_lock lock(writer_mutex_);
  for (;;) {
    writer_wake_.wait(lock, [this] { return writer_stop_ || !writer_queue_.empty(); });
    if (writer_queue_.empty()) return;  // stopping with nothing left
    auto work = std::move(writer_queue_.front());
    writer_queue_.pop_front();
    writer_busy_ = true;
    lock.unlock();
    try {
      work();
    } catch (const std::exception& error) {
      log()->warn("payload-writer: {}", error.what());
    }
    work = nullptr;  // what it held is freed here, off the request threads
    lock.lock();
    writer_busy_ = false;
    if (writer_queue_.empty()) writer_idle_.notify_all();
  }
}

// ---- background refresh ----

void PortfolioCache::prewarm() { start_background_refresh(); }

void PortfolioCache::start_background_refresh() {
  bool expected = false;
  if (!refreshing_.compare_exchange_strong(expected, true)) return;
  std::lock_guard lock(thread_mutex_);
  if (stopping_.load()) {
    refreshing_ = false;
    return;
  }
  if (refresh_thread_.joinable()) refresh_thread_.join();  // the previous one has finished
  try {
    refresh_thread_ = std::thread([this] { run_background_refresh(); });
  } catch (const std::system_error& error) {
    refreshing_ = false;
    log()->warn("snapshot-refresh: could not start: {}", error.what());
  }
}

void PortfolioCache::run_background_refresh() {
  pthread_setname_np(pthread_self(), "snapshot-refres");  // the kernel keeps 15 characters
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag = false; }
  } clear{refreshing_};
  try {
    recompute(Wanted::payload, false, true);
  } catch (const std::exception& error) {
    log()->warn("snapshot-refresh failed: {}", error.what());
  }
}

void PortfolioCache::wait_for_refresh() const {
  while (refreshing_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::unique_lock lock(writer_mutex_);
  writer_idle_.wait(lock, [this] { return writer_queue_.empty() && !writer_busy_; });
}

namespace {

bool has_holdings(App& app) {
  Session session = app.db().session();
  auto statement = session.prepare("SELECT 1 FROM holdings LIMIT 1");
  return statement.step();
}

// Start-up: one background recompute while the server starts listening. An empty
// portfolio has nothing to warm (its first read is cheap), so no rates are fetched for it.
const StartupTaskRegistration prewarm_registration(60, "portfolio prewarm", [](App& app) {
  try {
    if (has_holdings(app)) app.service<PortfolioCache>().prewarm();
  } catch (const std::exception& error) {
    log()->error("portfolio prewarm: failed to start: {}", error.what());
  }
});

}  // namespace

}  // namespace nuvra
