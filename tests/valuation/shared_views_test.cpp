// Views shared between cache entries: a write's recompute (or a rent patch) puts new views
// beside the kept ones, and a reader still holding the entry from before sees it exactly as
// it was, views and bytes alike, while the new entry's views stay those its bytes show.
#include <atomic>
#include <fmt/format.h>
#include <thread>

#include "valuation/summary.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

class SharedViewsTest : public PortfolioTest {
 protected:
  // The rent block each property reports; a test changes it before a rent patch.
  std::shared_ptr<std::map<std::int64_t, Json>> rent_blocks = std::make_shared<std::map<std::int64_t, Json>>();

  void SetUp() override {
    ValuationSources sources = valuation_sources();
    auto blocks = rent_blocks;
    sources.property_figures = [blocks](App&, Session&, const std::vector<std::int64_t>& ids, CivilDate) {
      std::map<std::int64_t, PropertyFigures> figures;
      for (auto id : ids) {
        if (blocks->count(id)) figures[id] = PropertyFigures{"2026-01-01", std::nullopt, (*blocks)[id], 10000.0, 10000.0};
      }
      return figures;
    };
    cache().use_sources(std::move(sources));
  }

  static Json rent_block(int balance) {
    return {{"next_to_mark_period_start", "2026-05-01"}, {"next_to_mark_due_date", "2026-05-06"},
            {"days_until_next_due", -15}, {"balance_periods", balance}, {"is_paid_current", balance >= 0},
            {"is_overdue", balance < 0}};
  }

  std::string holding_path(std::int64_t id, const std::string& tail = "") {
    return "/api/portfolio/holdings/" + std::to_string(id) + tail;
  }
  void buy(std::int64_t id) {
    post_json(holding_path(id, "/buy"), {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 1}});
  }

  static std::string json_of(const HoldingView& view) {
    std::string text;
    append_view_json(text, view);
    return text;
  }

  // What a reader of the entry sees: each view's JSON and the list bytes.
  struct Seen {
    std::vector<std::string> views;
    std::string list;
  };
  static Seen seen(const ViewsEntry& entry) {
    Seen result{{}, *entry.list};
    for (const auto& view : entry.views) result.views.push_back(json_of(view));
    return result;
  }

  // Every view reads as the bytes the entry serves for it.
  static void expect_views_match_bytes(const ViewsEntry& entry) {
    ASSERT_EQ(entry.spans.size(), entry.views.size());
    for (std::size_t i = 0; i < entry.views.size(); ++i) {
      EXPECT_EQ(json_of(entry.views[i]), entry.list->substr(entry.spans[i].first, entry.spans[i].second))
          << "view " << i;
    }
  }

  static const HoldingView* find_view(const ViewsEntry& entry, std::int64_t id) {
    for (const auto& view : entry.views) {
      if (view.holding.id == id) return &view;
    }
    return nullptr;
  }
};

TEST_F(SharedViewsTest, AnOldEntryStaysAsItWasWhileWritesReplaceItsViews) {
  std::int64_t first = create({{"asset_type", "cash"}, {"symbol", "C-A"}, {"display_name", "A"}, {"quantity", 10}});
  std::int64_t bought = create({{"asset_type", "cash"}, {"symbol", "C-B"}, {"display_name", "B"}, {"quantity", 20}});
  std::int64_t edited = create({{"asset_type", "cash"}, {"symbol", "C-C"}, {"display_name", "C"}, {"quantity", 30}});
  std::int64_t house = create({{"asset_type", "real_estate"}, {"display_name", "House"}, {"quantity", 1},
                               {"avg_cost_native", 1000000}});
  (*rent_blocks)[house] = rent_block(-1);
  cache().invalidate_holdings_cache();
  summary();
  int full = cache().full_recompute_count();

  struct Step {
    const char* name;
    std::function<std::int64_t()> write;  // the holding whose view it changes
  };
  const Step steps[] = {
      {"buy", [&] { buy(bought); return bought; }},
      {"edit", [&] { test->patch(holding_path(edited), {{"display_name", "Renamed"}}); return edited; }},
      {"rent payment",
       [&] {
         (*rent_blocks)[house] = rent_block(0);
         cache().patch_rent_period_in_cache(house);
         return house;
       }},
      {"create", [&] { return create({{"asset_type", "cash"}, {"symbol", "C-D"}, {"display_name", "D"}, {"quantity", 1}}); }},
      {"delete", [&] { test->del(holding_path(first)); return first; }},
      {"second buy of the same holding", [&] { buy(bought); return bought; }},
  };
  std::vector<std::shared_ptr<const ViewsEntry>> held;  // every entry a reader still holds
  std::vector<Seen> held_seen;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto before = cache().list_holdings();
    held.push_back(before);
    held_seen.push_back(seen(*before));
    std::int64_t written = step.write();
    auto after = cache().list_holdings();
    ASSERT_NE(after, before);
    cache().wait_for_refresh();  // the cache lets go of the entries it replaced
    for (std::size_t h = 0; h < held.size(); ++h) {
      Seen now = seen(*held[h]);
      EXPECT_EQ(now.views, held_seen[h].views) << "entry held before step " << h;
      EXPECT_EQ(now.list, held_seen[h].list) << "entry held before step " << h;
    }
    expect_views_match_bytes(*after);
    const HoldingView* old_view = find_view(*before, written);
    const HoldingView* new_view = find_view(*after, written);
    if (old_view && new_view) {
      EXPECT_NE(json_of(*old_view), json_of(*new_view));
    }
    for (const auto& view : after->views) {
      if (view.holding.id == written) continue;
      EXPECT_EQ(find_view(*before, view.holding.id), &view) << "holding " << view.holding.id << " copied, not shared";
    }
  }
  EXPECT_EQ(cache().full_recompute_count(), full);
  EXPECT_EQ(find_view(*cache().list_holdings(), house)->rent_period, rent_block(0));

  // The views of the first full recompute outlive the entry they came in.
  auto last = cache().list_holdings();
  Seen last_seen = seen(*last);
  held.clear();
  cache().wait_for_refresh();
  EXPECT_EQ(seen(*last).views, last_seen.views);
  expect_views_match_bytes(*last);
}

TEST_F(SharedViewsTest, AFigureComputedFromAnOldEntryIsUnchangedByWritesLandingMeanwhile) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(create({{"asset_type", "cash"}, {"symbol", fmt::format("C{}", 100 + i)}, {"display_name", "Cash"},
                          {"quantity", 100 + i}, {"avg_cost_native", 1}}));
  }
  std::int64_t house = create({{"asset_type", "real_estate"}, {"display_name", "House"}, {"quantity", 1},
                               {"avg_cost_native", 1000000}});
  (*rent_blocks)[house] = rent_block(-3);
  cache().invalidate_holdings_cache();
  auto old = cache().list_holdings();
  SummaryInputs inputs;
  inputs.effective_rates = old->rates;
  inputs.today = app().clock().today();
  auto figure = [&] {
    std::string text = dump_json(summarize_portfolio(app(), old->views, nullptr, inputs));
    for (const auto& view : old->views) text += json_of(view);
    return text;
  };
  const std::string expected = figure();

  std::atomic<bool> writing{true};
  std::atomic<int> computed{0}, differed{0};
  std::thread reader([&] {
    while (writing.load() || computed.load() == 0) {
      if (figure() != expected) differed++;
      computed++;
    }
  });
  for (int n = 0; n < 30; ++n) {
    buy(ids[(n * 7) % ids.size()]);
    summary();
    if (n % 5 == 0) {  // on views that share the property's view with `old`
      (*rent_blocks)[house] = rent_block(n);
      cache().patch_rent_period_in_cache(house);
    }
  }
  writing = false;
  reader.join();
  EXPECT_GT(computed.load(), 0);
  EXPECT_EQ(differed.load(), 0);
  EXPECT_TRUE(figure() == expected);  // (not EXPECT_EQ: the texts run to pages)
  EXPECT_NE(*cache().list_holdings()->list, *old->list);
}

}  // namespace
}  // namespace nuvra::testing
