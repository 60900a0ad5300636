# Buying premium currency: the purchase manager over the platform store and
# its redeem queue, redeemed on the game server's purchase responder.
xr_library(NAME xr_game_store_purchase DIR game/store/purchase
  DEPS xr_game_data xr_platform_services xr_platform_app xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_purchase DIR tests/game/store/purchase
    DEPS xr_game_store_purchase xr_game_heroes_records xr_fakeserver)
endif()

# The buyer that the kill tests start, kill and start again.
if(TARGET test_store_purchase)
  add_executable(xr-purchase-buyer ${PROJECT_SOURCE_DIR}/tests/game/store/purchase/buyer/main.cpp)
  target_include_directories(xr-purchase-buyer PRIVATE ${PROJECT_SOURCE_DIR})
  xr_link(xr-purchase-buyer PRIVATE xr_game_store_purchase xr_game_heroes_records)
  set_target_properties(xr-purchase-buyer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
  add_dependencies(test_store_purchase xr-purchase-buyer)
endif()
xr_bench(NAME bench_store_purchase SOURCES bench/bench_store_purchase.cpp DEPS xr_game_store_purchase)
