// EXPECT_OK and ASSERT_OK: a Status that should be OK, shown with its
// number and description when it is not.

#ifndef QUIL_TESTING_STATUS_MATCHERS_H_
#define QUIL_TESTING_STATUS_MATCHERS_H_

#include "base/status.h"
#include "gtest/gtest.h"

namespace quil::testing {

inline ::testing::AssertionResult IsOk(const char* expression,
                                       const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expression << " failed: " << status;
}

}  // namespace quil::testing

#define EXPECT_OK(expression) \
  EXPECT_PRED_FORMAT1(::quil::testing::IsOk, expression)
#define ASSERT_OK(expression) \
  ASSERT_PRED_FORMAT1(::quil::testing::IsOk, expression)

#endif  // QUIL_TESTING_STATUS_MATCHERS_H_
