#include "http/send_buffer.h"

#include <gtest/gtest.h>

namespace nuvra::testing {
namespace {

// A send buffer the kernel would cap is not asked for at all: the cap would also switch off
// the kernel's own growth of the buffer.
TEST(SendBuffer, IsAskedForOnlyWhenTheKernelGrantsItWhole) {
  struct Case {
    std::optional<std::string> wmem_max;
    bool granted;
  };
  const Case cases[] = {
      {"4194304\n", true},   // exactly the size asked for
      {"33554432\n", true},  // a raised cap
      {"212992\n", false},   // the stock cap
      {"4194303", false},
      {"", false},
      {"unlimited", false},
      {std::nullopt, false},  // no /proc to read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_buffer_granted(SEND_BUFFER_BYTES, c.wmem_max), c.granted) << c.wmem_max.value_or("(none)");
  }
}

}  // namespace
}  // namespace nuvra::testing
