# Item records and the item type table: typed read-only records over the
# server's dictionaries, each with its mutable twin, registered by name.
xr_library(NAME xr_game_heroes_records DIR game/heroes/records
  DEPS xr_game_data xr_ui_util xr_ui_data xr_platform_foundation PkgConfig::ICU)

if(XR_TESTS)
  xr_tests(LABEL heroes_records DIR tests/game/heroes/records DEPS xr_game_heroes_records)
endif()
xr_fuzz(NAME fuzz_item_records SOURCE fuzz/fuzz_item_records.cpp DEPS xr_game_heroes_records)
xr_bench(NAME bench_heroes_records SOURCES bench/bench_heroes_records.cpp DEPS xr_game_heroes_records)
