/*
 * Creates, fills, dots and frees one short vector.
 */
#include <gtest/gtest.h>
#include "sdpvec.h"
TEST(Vec, CreateDot) {
  ZOLTVec v;
  ASSERT_EQ(ZOLTVecCreateSeq(3, &v), 0);
  ZOLTVecSet(2.0, v);
  double d;
  ZOLTVecDot(v, v, &d);
  // 3 entries, each 2 * 2.
  EXPECT_DOUBLE_EQ(d, 12.0);
  ZOLTVecDestroy(&v);
}
