// Route matching that does not depend on the order routes are added in, refusal of routes
// that could never both be meant, and the application's whole route table.
#include "http/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "support/test_app.h"

namespace nuvra::testing {
namespace {

TestAppOptions without_server() {
  TestAppOptions options;
  options.start = false;
  options.serve = false;
  return options;
}

// A router whose handlers answer with their own pattern, routes added in the given order.
Router router_of(const std::vector<std::pair<std::string, std::string>>& routes) {
  Router router;
  for (const auto& [method, pattern] : routes) {
    router.add(method, pattern, Handler([pattern](RequestContext&) { return Reply::text(pattern, "text/plain"); }));
  }
  return router;
}

// The pattern of the route that answers, "" when none does.
std::string winner(const Router& router, const std::string& method, const std::string& path) {
  static TestApp test(without_server());
  auto match = router.match(method, path);
  if (!match.handler) return "";
  httplib::Request request;
  const std::string body;
  RequestContext context(test.app(), request, body, std::move(match.params));
  return (*match.handler)(context).body;
}

TEST(Router, LiteralSegmentsWinWhateverTheOrderRoutesAreAddedIn) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> routes;
    std::string method;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {{{"GET", "/h/{id}"}, {"GET", "/h/new"}}, "GET", "/h/new", "/h/new"},
      {{{"GET", "/h/{id}"}, {"GET", "/h/new"}}, "GET", "/h/7", "/h/{id}"},
      {{{"GET", "/h/{id}/x"}, {"GET", "/h/{id}/{part}"}, {"GET", "/h/all/{part}"}}, "GET", "/h/all/x", "/h/all/{part}"},
      {{{"GET", "/h/{id}/x"}, {"GET", "/h/{id}/{part}"}, {"GET", "/h/all/{part}"}}, "GET", "/h/3/x", "/h/{id}/x"},
      {{{"GET", "/h/{id}/x"}, {"GET", "/h/{id}/{part}"}, {"GET", "/h/all/{part}"}}, "GET", "/h/3/y", "/h/{id}/{part}"},
      // A literal route of another method does not hide a parameter route of this one.
      {{{"POST", "/h/new"}, {"GET", "/h/{id}"}}, "GET", "/h/new", "/h/{id}"},
      {{{"GET", "/h/{id}"}}, "HEAD", "/h/1", "/h/{id}"},
      {{{"GET", "/h/{id}"}}, "GET", "/h/1/", ""},
      {{{"GET", "/h/{id}"}}, "GET", "/h", ""},
  };
  for (const auto& c : cases) {
    auto forward = c.routes;
    auto backward = c.routes;
    std::reverse(backward.begin(), backward.end());
    for (const auto& routes : {forward, backward}) {
      std::string order;
      for (const auto& [method, pattern] : routes) order += method + " " + pattern + "; ";
      EXPECT_EQ(winner(router_of(routes), c.method, c.path), c.expected)
          << c.method << " " << c.path << " with " << order;
    }
  }
}

TEST(Router, AKnownPathWithAnotherMethodIsTold) {
  Router router = router_of({{"GET", "/h/{id}"}, {"DELETE", "/h/{id}"}});
  auto match = router.match("POST", "/h/1");
  EXPECT_EQ(match.handler, nullptr);
  EXPECT_TRUE(match.path_known);
  EXPECT_FALSE(router.match("POST", "/other").path_known);
}

TEST(Router, ASecondRouteOfOneMethodAndShapeIsRefused) {
  struct Case {
    std::pair<std::string, std::string> first;
    std::pair<std::string, std::string> second;
    bool refused;
  };
  const Case cases[] = {
      {{"GET", "/h/{id}"}, {"GET", "/h/{id}"}, true},
      {{"GET", "/h/{id}"}, {"GET", "/h/{holding_id}"}, true},  // parameter names do not count
      {{"GET", "/h/{id}/x"}, {"GET", "/h/{other}/x"}, true},
      {{"GET", "/h/{id}"}, {"POST", "/h/{id}"}, false},
      {{"GET", "/h/{id}"}, {"GET", "/h/new"}, false},
      {{"GET", "/h/{id}"}, {"GET", "/h/{id}/x"}, false},
      {{"GET", "/h/a"}, {"GET", "/h/b"}, false},
  };
  for (const auto& c : cases) {
    Router router;
    router.set_group("first");
    router.add(c.first.first, c.first.second, Handler([](RequestContext&) { return Reply::empty(); }));
    router.set_group("second");
    auto add_second = [&] {
      router.add(c.second.first, c.second.second, Handler([](RequestContext&) { return Reply::empty(); }));
    };
    if (c.refused) {
      try {
        add_second();
        ADD_FAILURE() << "accepted " << c.second.second << " beside " << c.first.second;
      } catch (const std::logic_error& error) {
        // The message names both routes and their groups, so the clash is found at once.
        std::string message = error.what();
        for (const auto& part : {c.first.second, c.second.second, std::string("first"), std::string("second")}) {
          EXPECT_NE(message.find(part), std::string::npos) << message;
        }
      }
    } else {
      EXPECT_NO_THROW(add_second()) << c.second.second << " beside " << c.first.second;
    }
  }
}

TEST(Router, GroupsMountByOrderValueThenNameAndNamesAreUnique) {
  TestApp test(without_server());
  auto& groups = route_groups();
  const auto saved = groups;
  auto mount_one = [](std::string pattern) {
    return [pattern](Router& router, App&) {
      router.get(pattern, Handler([](RequestContext&) { return Reply::empty(); }));
    };
  };
  groups = {{30, "b", mount_one("/b")}, {10, "z", mount_one("/z")}, {30, "a", mount_one("/a")}};
  std::vector<std::string> order;
  for (const auto& route : build_router(test.app()).route_table()) order.push_back(route.group + " " + route.pattern);
  EXPECT_EQ(order, (std::vector<std::string>{"z /z", "a /a", "b /b"}));

  groups.push_back({40, "a", mount_one("/other")});
  EXPECT_THROW(build_router(test.app()), std::logic_error);
  groups = saved;
}

// Two routes of one method overlap when some path fits both. That is fine when one has a
// literal wherever the other has one (the literal route wins, as intended); when each has
// a literal where the other has a parameter, which one answers depends on where the first
// difference sits, and such pairs are better avoided.
bool crossing(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  bool a_literal_only = false, b_literal_only = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool a_parameter = is_parameter_segment(a[i]), b_parameter = is_parameter_segment(b[i]);
    if (!a_parameter && !b_parameter && a[i] != b[i]) return false;  // no path fits both
    if (!a_parameter && b_parameter) a_literal_only = true;
    if (a_parameter && !b_parameter) b_literal_only = true;
  }
  return a_literal_only && b_literal_only;
}

std::vector<std::string> segments_of(const std::string& pattern) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string::npos) end = pattern.size();
    if (end > start) segments.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

TEST(Router, TheApplicationRouteTableHasNoOverlaps) {
  TestApp test(without_server());
  const auto table = build_router(test.app()).route_table();  // throws on a duplicate shape
  ASSERT_FALSE(table.empty());
  std::cout << "route table (" << table.size() << " routes):\n";
  for (const auto& route : table)
    std::cout << "  " << route.method << " " << route.pattern << "  [" << route.group << "]\n";

  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_FALSE(table[i].group.empty()) << table[i].pattern;
    EXPECT_EQ(table[i].pattern.rfind("/api/", 0), 0u) << table[i].pattern << " is outside /api/";
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].method != table[j].method) continue;
      EXPECT_FALSE(crossing(segments_of(table[i].pattern), segments_of(table[j].pattern)))
          << table[i].method << " " << table[i].pattern << " [" << table[i].group << "] crosses " << table[j].pattern
          << " [" << table[j].group << "]";
    }
  }
}

TEST(Router, CrossingPatternsAreTold) {
  EXPECT_TRUE(crossing(segments_of("/a/{x}/c"), segments_of("/a/b/{y}")));
  EXPECT_FALSE(crossing(segments_of("/a/{x}"), segments_of("/a/b")));
  EXPECT_FALSE(crossing(segments_of("/a/{x}/c"), segments_of("/a/b/d")));
  EXPECT_FALSE(crossing(segments_of("/a/{x}"), segments_of("/a/{x}/c")));
}

}  // namespace
}  // namespace nuvra::testing
