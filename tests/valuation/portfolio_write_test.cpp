// The write unit of portfolio data: the holdings caches are dropped after a commit, and a
// write that throws (and so rolls back) leaves them as they were, for the unit itself and
// for the holding and trade endpoints built on it.
#include "valuation/portfolio_write.h"

#include "valuation/rows.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

// Helpers that tell a cached payload from a recomputed one, and that look at stored rows apart
// from the cache.
class PortfolioWrite : public PortfolioTest {
 protected:
  // A cached payload; the pointer identifies it.
  std::shared_ptr<const PayloadEntry> warm() {
    // The first call fills the cache if it is empty, and the second must return the same object.
    // Holding the returned pointer keeps the entry alive, so a later payload cannot reuse its
    // address and pass for it.
    auto entry = cache().get_portfolio_payload(false);
    EXPECT_EQ(cache().get_portfolio_payload(false), entry) << "served from the cache";
    return entry;
  }

  // Needs both the same pointer and an unchanged recompute count. The check is itself a read: if
  // the cache was dropped, it fills it again, so a second call with the same entry says nothing
  // about a later write.
  bool still_cached(const std::shared_ptr<const PayloadEntry>& entry) {
    int before = cache().recompute_count();
    bool same = cache().get_portfolio_payload(false) == entry;
    return same && cache().recompute_count() == before;
  }

  std::int64_t holdings_named(const std::string& symbol) {
    Session session = app().db().session();
    auto statement = session.prepare("SELECT COUNT(*) AS n FROM holdings WHERE symbol = ?");
    statement.bind(1, symbol);
    statement.step();
    return statement.get_int("n");
  }

  // Inserts through the caller's session, so the row belongs to the caller's write unit and is
  // rolled back with it.
  void insert_cash(Session& session, const std::string& symbol) {
    Holding holding;
    holding.asset_type = "cash";
    holding.symbol = symbol;
    holding.display_name = symbol;
    insert_row(session, holding, app().clock());
  }
};

TEST_F(PortfolioWrite, DropsTheCachesOnlyAfterACommit) {
  auto entry = warm();
  Session session = app().db().session();
  EXPECT_THROW(portfolio_write(app(), session,
                               [&] {
                                 // The row goes in before the throw, so finding none afterwards
                                 // proves a rollback and not just a skipped insert.
                                 insert_cash(session, "ROLLED-BACK");
                                 throw HttpError::bad_request(error_codes::symbol_required, "refused");
                               }),
               HttpError);
  EXPECT_EQ(holdings_named("ROLLED-BACK"), 0);
  EXPECT_TRUE(still_cached(entry));
  EXPECT_TRUE(std::filesystem::exists(cache().mirror_path()));

  // portfolio_write hands back what the callable returns, here 7.
  int answer = portfolio_write(app(), session, [&] {
    insert_cash(session, "KEPT");
    return 7;
  });
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(holdings_named("KEPT"), 1);
  // Looked at before still_cached, whose read recomputes the payload and can bring the mirror file
  // back.
  EXPECT_FALSE(std::filesystem::exists(cache().mirror_path()));
  EXPECT_FALSE(still_cached(entry));
  // The next read recomputes from the committed rows.
  EXPECT_EQ(view_of(*parse_json(cache().get_portfolio_payload(false)->bytes()), 1)["symbol"], "KEPT");
}

TEST_F(PortfolioWrite, TheFormNamingHoldingsRecomputesOnlyThemAndOnlyAfterACommit) {
  // This holding is not touched again; its view must survive in the payload when only the added
  // one is recomputed.
  std::int64_t kept = create({{"asset_type", "cash"}, {"symbol", "KEEP"}, {"display_name", "KEEP"}, {"quantity", 5}});
  auto entry = warm();
  int full_before = cache().full_recompute_count();
  Session session = app().db().session();
  std::vector<std::int64_t> changed;
  EXPECT_THROW(portfolio_write(app(), session, changed,
                               [&] {
                                 insert_cash(session, "REFUSED");
                                 // The list is already filled when the throw comes, yet the cache
                                 // must stay: the ids count only once the commit has succeeded.
                                 changed = {session.last_insert_id()};
                                 throw HttpError::bad_request(error_codes::symbol_required, "refused");
                               }),
               HttpError);
  EXPECT_EQ(holdings_named("REFUSED"), 0);
  EXPECT_TRUE(still_cached(entry));

  // Drops the id of the rolled-back row, which no longer names a holding.
  changed.clear();
  portfolio_write(app(), session, changed, [&] {
    insert_cash(session, "ADDED");
    changed = {session.last_insert_id()};  // read after the commit
  });
  // This read does the partial recompute, and the payload below comes from it; the full count must
  // not move for either.
  EXPECT_FALSE(still_cached(entry));
  Json payload = *parse_json(cache().get_portfolio_payload(false)->bytes());
  EXPECT_EQ(view_of(payload, changed.at(0))["symbol"], "ADDED");
  EXPECT_EQ(view_of(payload, kept)["symbol"], "KEEP");
  EXPECT_EQ(cache().full_recompute_count(), full_before) << "the other view is reused";
}

TEST_F(PortfolioWrite, RefusedEndpointWritesKeepTheCachesAndAcceptedOnesDropThem) {
  std::int64_t holding = create(
      {{"asset_type", "cash"}, {"symbol", "THB"}, {"display_name", "THB"}, {"quantity", 10}, {"avg_cost_native", 1}});
  const std::string sell = "/api/portfolio/holdings/" + std::to_string(holding) + "/sell";
  struct Case {
    std::string method;
    std::string path;
    Json body;
    int status;
  };
  // The order matters. The refused writes come first: selling 11 of 10 units, a second THB
  // holding, and two calls on an id that does not exist. The accepted sell and edit need the
  // holding, so its delete is last.
  const Case cases[] = {
      {"POST", sell, {{"order_date", "2026-05-21"}, {"units", 11}, {"nav_used", 1}}, 400},
      {"POST", "/api/portfolio/holdings", {{"asset_type", "cash"}, {"symbol", "THB"}, {"display_name", "x"}}, 409},
      {"PATCH", "/api/portfolio/holdings/999", {{"notes", "x"}}, 404},
      {"DELETE", "/api/portfolio/holdings/999", nullptr, 404},
      {"POST", sell, {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 1}}, 200},
      {"PATCH", "/api/portfolio/holdings/" + std::to_string(holding), {{"notes", "x"}}, 200},
      {"DELETE", "/api/portfolio/holdings/" + std::to_string(holding), nullptr, 204},
  };
  for (const auto& c : cases) {
    // Warmed on each pass, because an accepted write in the pass before has dropped the entry.
    auto entry = warm();
    // A null body is sent as an empty string, not as the JSON text null.
    auto reply = test->send(c.method, c.path, c.body.is_null() ? "" : dump_json(c.body), "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.method << " " << c.path << " " << reply->body;
    // One comparison covers both directions: a status of 400 or more must keep the entry, a lower
    // one must drop it.
    EXPECT_EQ(still_cached(entry), c.status >= 400) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace nuvra::testing
