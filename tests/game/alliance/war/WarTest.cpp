/*
 * Compiles against the war layer's header; its one test succeeds unconditionally.
 */
#include <gtest/gtest.h>

#include "game/alliance/war/XREmpireBattleWarLayer.h"

TEST(War, Placeholder) { SUCCEED(); }
