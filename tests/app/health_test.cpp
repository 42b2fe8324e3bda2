#include <gtest/gtest.h>

#include "support/test_app.h"

namespace nuvra::testing {
namespace {

TEST(Health, AnswersOk) {
  TestApp test;
  auto reply = test.get("/api/health");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(body_of(reply), (Json{{"status", "ok"}}));
}

}  // namespace
}  // namespace nuvra::testing
