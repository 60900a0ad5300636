# The whole game walked as a player meets it: the client in-process against
# the fake game server's sample script, every screen and popup reached from
# the shell's bars and the screens' own buttons, each button tapped. It links
# every feature library xr-client links, so the shell tests' stand-in screens
# stay out (XR_WALK_LINKS_FEATURES). Under ThreadSanitizer it is left out, as
# the client's picture runs are: it adds screens, not threads.
if(XR_TESTS AND NOT XR_TSAN)
  xr_tests(LABEL walk DIR tests/game/walk
    DEPS xr_game_shell xr_ui_screens xr_ui_text xr_display_image xr_display_input
      xr_game_heroes_records xr_game_heroes xr_game_heroes_progression xr_game_missions xr_game_missions_training
      xr_game_combat_boss xr_game_combat_pvp xr_game_store_crates xr_game_store_promotions xr_game_store_shop
      xr_game_store_purchase xr_game_store_premium xr_game_alliance_home xr_game_social_home xr_game_alliance_war
      xr_game_alliance_tower xr_game_alliance_attack xr_game_alliance_upgrades xr_game_social_profile
      xr_game_social_news xr_game_alliance_manage xr_game_social_chat xr_account_ui xr_game_social_sharing
      xr_display_model3d xr_foldercache xr_display_cache xr_fakeserver xr_libgen)
  if(TARGET test_walk)
    target_compile_definitions(test_walk PRIVATE XR_WALK_LINKS_FEATURES)
    # It reads the bundle as xr-client does, with the shipped database.
    add_dependencies(test_walk xr_bundle_database)
    # Some 1,470 CPU-seconds under the sanitizers (29 minutes beside other
    # builds and walks on a busy machine): the longest test, so a run without CTest's timings of an
    # earlier run still starts it first rather than last. On a machine
    # running two or three times its cores' worth of other builds it took
    # over 30 minutes; the time-out is for a hang, not for a busy machine.
    set_tests_properties(test_walk PROPERTIES TIMEOUT 3600 COST 10000)
    # The walks of the other sample players and of hostile replies run as
    # tests of their own, beside it: each starts its own client (docs/walk.md
    # says what each walks).
    set_property(TEST test_walk APPEND PROPERTY ENVIRONMENT
      GTEST_FILTER=-GameWalk.HostileReplies:GameWalk.ANewPlayer*:GameWalk.WithTheKillSwitch*:*OwnTowerWalk.*:GameWalk.AfterTheAllianceWar*:GameWalk.InTheAlliance*:GameWalk.Offline*:GameWalk.AwayAndBack*)
    if(XR_SANITIZE AND XR_LEAK_RETRY)
      set(xr_walk_run ${PROJECT_SOURCE_DIR}/tests/support/leak-check-again.sh $<TARGET_FILE:test_walk>)
    else()
      set(xr_walk_run $<TARGET_FILE:test_walk>)
    endif()
    add_test(NAME test_walk_new_player COMMAND ${xr_walk_run} --gtest_filter=GameWalk.ANewPlayer*)
    add_test(NAME test_walk_kill_switch COMMAND ${xr_walk_run} --gtest_filter=GameWalk.WithTheKillSwitch*:*OwnTowerWalk.*)
    # The sample player away from the game and back, as the server of the
    # instructions script answers the returns and the next login.
    add_test(NAME test_walk_away_and_back COMMAND ${xr_walk_run} --gtest_filter=GameWalk.AwayAndBack*)
    # The alliance war screen after the battle, walked from it; and the
    # alliance's moments the sample player does not meet (its own nuke
    # launching, an own tower's armor pack, a tower as a member who is no
    # officer sees it), each walked from its screen.
    add_test(NAME test_walk_war_over COMMAND ${xr_walk_run} --gtest_filter=GameWalk.AfterTheAllianceWar*:GameWalk.InTheAlliance*)
    set_tests_properties(test_walk_new_player test_walk_kill_switch test_walk_away_and_back test_walk_war_over PROPERTIES LABELS walk TIMEOUT 900 COST 1000
      ENVIRONMENT "XR_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_BRIEF=1")
    # The client offline, on the offline factory's samples: each answer comes
    # a second later, on the frames of that second. Some 520 CPU-seconds
    # under the sanitizers (16 minutes beside other builds and walks).
    add_test(NAME test_walk_offline COMMAND ${xr_walk_run} --gtest_filter=GameWalk.Offline*)
    set_tests_properties(test_walk_offline PROPERTIES LABELS walk TIMEOUT 3600 COST 5000
      ENVIRONMENT "XR_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_BRIEF=1")
    # The walk against hostile replies runs as a test of its own, on the
    # seed CI walks (`./dev fuzz` walks more seeds): it looks at no picture
    # and draws 4 frames a second, some 330 CPU-seconds under the sanitizers
    # (9 minutes on a busy machine).
    add_test(NAME test_walk_hostile COMMAND ${xr_walk_run} --gtest_filter=GameWalk.HostileReplies)
    set_tests_properties(test_walk_hostile PROPERTIES LABELS walk TIMEOUT 1800 COST 5000
      ENVIRONMENT "XR_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_BRIEF=1")
  endif()
endif()
