/*
 * Pins the placeholder answers callers get while no terminal is probed.
 */
#include "term_utils.h"

#include <gtest/gtest.h>

TEST(CapabilityQueries, AnswerUndeterminedWhateverTheFlag) {
  for (bool flag : {false, true}) {
    EXPECT_FALSE(query_term_color_mode(flag).has_value());
    EXPECT_FALSE(query_sixel_support(flag).has_value());
  }
  // Pins the number itself, so a zero-initialised status still reads as undetermined.
  EXPECT_EQ(static_cast<int>(query_tgp_support()), 0);
  EXPECT_EQ(query_tgp_support(), tgp_support_status::undetermined);
}

TEST(TerminalPrimitives, AnswerTheirConstants) {
  EXPECT_EQ(getch(), 0);
  EXPECT_TRUE(device_ansi_response_ok());
}
