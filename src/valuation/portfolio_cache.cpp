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

bool any_error(const std::vector<HoldingView>& views) {
  for (const auto& view : views) {
    if (view.error) return true;
  }
  return false;
}

Json views_json(const std::vector<HoldingView>& views) {
  Json list = Json::array();
  for (const auto& view : views) list.push_back(to_json(view));
  return list;
}


// Tells this cache's mirrors apart from those of every other cache, also one of another
// application in the same process with the same seeded randomness.
std::string new_instance_name(Random& random) {
  static std::atomic<unsigned> created{0};
  return random.hex(8) + "-" + std::to_string(::getpid()) + "-" + std::to_string(created.fetch_add(1));
}

}  // namespace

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
  std::lock_guard lock(thread_mutex_);
  if (refresh_thread_.joinable()) refresh_thread_.join();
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

// ---- views ----

std::shared_ptr<const ViewsEntry> PortfolioCache::make_views_entry(std::vector<HoldingView> views, double now,
                                                                   const std::string* list_bytes) const {
  auto entry = std::make_shared<ViewsEntry>();
  entry->has_error = any_error(views);
  entry->ts = entry->has_error ? now - ERROR_AGE_SECONDS : now;
  entry->bytes = "{\"holdings\":" + (list_bytes ? *list_bytes : dump_json(views_json(views))) + "}";
  entry->views = std::move(views);
  return entry;
}

bool PortfolioCache::store_views(std::shared_ptr<const ViewsEntry> entry, std::uint64_t generation) {
  std::lock_guard lock(cache_mutex_);
  if (generation_.load() != generation) return false;
  views_ = std::move(entry);
  return true;
}

std::shared_ptr<const ViewsEntry> PortfolioCache::list_holdings(bool fresh) {
  if (!fresh) {
    auto current = cached_views();
    if (current && is_fresh(current->ts)) return current;
  }
  std::uint64_t generation = generation_.load();
  auto computed = compute_holding_views(app_, *sources(), &stopping_);
  auto entry = make_views_entry(std::move(computed.views), now_seconds());
  store_views(entry, generation);
  return entry;
}

// ---- payload ----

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
  return recompute(fresh, false);
}

std::shared_ptr<const PayloadEntry> PortfolioCache::recompute(bool forced, bool background) {
  std::lock_guard compute_lock(compute_mutex_);
  std::shared_ptr<const PayloadEntry> entry;
  for (int attempt = 1;; ++attempt) {
    if (!forced) {
      auto current = cached_payload();
      if (current && is_fresh(current->ts)) return current;
    }
    bool stored = false;
    entry = compute_and_store(generation_.load(), stored);
    // Invalidated while computing: the result may predate a write, so it is not kept; a
    // waiting reader computes again, a background refresh leaves it to the next read.
    if (stored || background || stopping_.load() || attempt >= SYNCHRONOUS_ATTEMPTS) return entry;
  }
}

std::shared_ptr<const PayloadEntry> PortfolioCache::compute_and_store(std::uint64_t generation, bool& stored) {
  recompute_count_.fetch_add(1);
  auto sources_used = sources();
  auto computed = compute_holding_views(app_, *sources_used, &stopping_);
  SummaryInputs inputs;
  inputs.sources = sources_used.get();
  inputs.fx_rates = app_.service<FxRateCache>().rates_json();
  inputs.effective_rates = computed.rates;
  inputs.today = app_.clock().today();
  Json summary;
  {
    Session session = app_.db().session();
    summary = summarize_portfolio(app_, computed.views, &session, inputs);
  }
  // Read after the figures: a write committed meanwhile has bumped the generation, so a
  // result that predates it is never stored under the newer version.
  auto version = current_data_version(false);
  // The list is built and serialised once; both answers are composed from its bytes.
  Json list = views_json(computed.views);
  std::string list_bytes = dump_json(list);
  auto views = make_views_entry(std::move(computed.views), now_seconds(), &list_bytes);
  auto entry = std::make_shared<PayloadEntry>();
  entry->has_error = views->has_error;
  entry->ts = views->ts;
  entry->bytes = "{\"summary\":" + dump_json(summary) + ",\"holdings\":" + list_bytes + "}";
  entry->payload = Json::object();
  entry->payload["summary"] = std::move(summary);
  entry->payload["holdings"] = std::move(list);
  {
    std::lock_guard lock(cache_mutex_);
    stored = generation_.load() == generation;
    if (stored) {
      payload_ = entry;
      views_ = views;
    }
  }
  if (stored && !entry->has_error && version) write_mirror(*entry, generation, *version);
  return entry;
}

// ---- disk mirror ----

std::optional<DataVersion> PortfolioCache::current_data_version(bool count_a_change) {
  try {
    Session session = app_.db().session();
    return count_a_change ? bump_data_version(session, app_.random()) : read_data_version(session, app_.random());
  } catch (const std::exception& error) {
    log()->warn("snapshot cache: data version unavailable: {}", error.what());
    return std::nullopt;
  }
}

void PortfolioCache::write_mirror(const PayloadEntry& entry, std::uint64_t generation, const DataVersion& version) {
  std::lock_guard lock(mirror_mutex_);
  if (generation_.load() != generation) return;  // invalidated since: the file must stay gone
  Json stamp = Json{{"ts", entry.ts}, {"data_version", version.to_json()}, {"instance", instance_},
                    {"generation", generation}};
  std::string head = dump_json(stamp);
  head.pop_back();  // the stamp's closing brace: the payload bytes follow as one more member
  try {
    write_file_atomic(mirror_path(), head + ",\"payload\":" + entry.bytes + "}");
    mirror_stale_ = false;
  } catch (const std::exception& error) {
    log()->warn("snapshot cache: mirror write failed: {}", error.what());
  }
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
  if (!payload || !payload->is_object() || !ts_value) {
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
  entry->payload = *payload;
  entry->bytes = dump_json(entry->payload);
  entry->ts = *ts_value;
  std::lock_guard lock(cache_mutex_);
  if (payload_) return payload_;                          // someone stored a newer one meanwhile
  if (generation_.load() != generation) return nullptr;  // invalidated while reading
  payload_ = entry;
  return entry;
}

// ---- invalidation and the rent-period patch ----

void PortfolioCache::invalidate_holdings_cache() {
  {
    std::lock_guard lock(cache_mutex_);
    generation_.fetch_add(1);
    payload_.reset();
    views_.reset();
  }
  bool counted = current_data_version(true).has_value();
  std::lock_guard lock(mirror_mutex_);
  auto path = mirror_path();
  std::error_code error;
  fs::remove(path, error);
  if (error || !counted) {
    // Left on disk (or the change not counted in the database): this process must not
    // serve it; the version it carries keeps a later process from serving it too.
    mirror_stale_ = fs::exists(path);
    if (error) log()->warn("snapshot cache: could not delete {}: {}", path.string(), error.message());
  }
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
    {
      std::lock_guard lock(cache_mutex_);
      payload = payload_;
      views = views_;
    }
    std::shared_ptr<ViewsEntry> patched_views;
    if (views) {
      auto copy = views->views;
      for (auto& view : copy) {
        if (view.holding.id == holding_id) view.rent_period = rent_period;
      }
      auto rebuilt = make_views_entry(std::move(copy), 0.0);
      patched_views = std::make_shared<ViewsEntry>(*rebuilt);
      patched_views->ts = views->ts;
    }
    std::shared_ptr<PayloadEntry> patched_payload;
    if (payload) {
      patched_payload = std::make_shared<PayloadEntry>(*payload);
      Json* holdings = patched_payload->payload.contains("holdings") ? &patched_payload->payload["holdings"] : nullptr;
      if (holdings && holdings->is_array()) {
        for (auto& item : *holdings) {
          if (item.is_object() && item.value("id", Json(nullptr)) == Json(holding_id)) item["rent_period"] = rent_period;
        }
      }
      patched_payload->bytes = dump_json(patched_payload->payload);
    }
    std::uint64_t generation = 0;
    auto version = current_data_version(true);  // the payment changed the database
    {
      std::lock_guard lock(cache_mutex_);
      if (payload_ != payload || views_ != views) continue;  // replaced meanwhile: patch the new one
      // A recompute in flight read the rent position before this change: it must not store.
      generation = generation_.fetch_add(1) + 1;
      if (patched_views) views_ = patched_views;
      if (patched_payload) payload_ = patched_payload;
    }
    if (patched_payload && !patched_payload->has_error && version) {
      write_mirror(*patched_payload, generation, *version);
    } else {
      std::lock_guard lock(mirror_mutex_);
      std::error_code error;
      fs::remove(mirror_path(), error);
      mirror_stale_ = fs::exists(mirror_path(), error);
    }
    return;
  }
  log()->warn("snapshot cache: rent period of holding {} not patched (cache kept changing); dropping it", holding_id);
  invalidate_holdings_cache();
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
    recompute(false, true);
  } catch (const std::exception& error) {
    log()->warn("snapshot-refresh failed: {}", error.what());
  }
}

void PortfolioCache::wait_for_refresh() const {
  while (refreshing_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
