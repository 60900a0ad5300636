/*
 * Resolves the game's sound names to event IDs through a table filled once by a static
 * constructor. For each listed name, EventOf takes the ID from the exceptions if the name is
 * there, and otherwise hashes "play_" plus the name. Lookups afterwards only compare strings and
 * do no hashing.
 */
#include "sound/bridge/XRSoundMappings.h"

#include <string.h>

#include "sound/core/SndObjectIndex.h"

namespace {

struct Mapping {
  const char* name;
  uint32_t eventID;
};

// Names whose event is not "play_" + name.
struct Exception {
  const char* name;
  const char* eventName;  // hashed when non-null
  // Read only when eventName is null, so the 0 in the first two rows is never returned.
  uint32_t eventID;
};
// EventOf runs only for names in kNames, so a row here has an effect only if its name is listed
// there too.
const Exception kExceptions[] = {
    {"gift_recieved", "play_gift_received", 0},
    {"use_pack", "play_ui_use_pack", 0},
    {"good_shot", nullptr, 0x2067B8C3u},
    {"jobs_UI_window", nullptr, 0xCAD49C83u},
    {"miss_shot", nullptr, 0x7F0A9846u},
    {"eve_enter", nullptr, 0xE7ECAD79u},
    {"pvp_enter", nullptr, 0x05C1D575u},
    {"swipe_hero", nullptr, 0x4CDC33F8u},
    {"boss_battle_log_tab", nullptr, 0x3A305BB2u},
    {"boss_leaderboard_log_tab", nullptr, 0xFCF420F6u},
    {"select_hero", nullptr, 0xB5F4ADE3u},
    {"specops_attack", nullptr, 0xA7908349u},
    {"ava_enemy_attack", nullptr, 0xD083AE4Fu},
    {"vantor_battle_loop", nullptr, 0x644C094Eu},
    {"vantor_start_game", nullptr, 0xF4F73DB9u},
    {"vantor_tense_loop", nullptr, 0x84CEEE2Bu},
};

const char* const kNames[] = {
    "accept_acceptallgifts_and_remove_button_press", "attack_button_press", "stamina_button_press", "bomb",
    "rewards_window", "chaching", "cancel_and_back_button_press", "boss_calling_loop", "choose_attack_window",
    "choose_class_window", "class_choice", "click", "enter_fight_boss_flyin", "execute_UI_window_with_choices",
    "execute_compassion", "execute_gasoline", "execute_two_shots", "fail", "favor_point_options",
    "get_favor_button_press", "gift_recieved", "gift_response_UI_window", "good_shot", "gunshot",
    "hospital_need_healing_UI_window", "job_mastered", "jobs_UI_window", "lieutenant_level_up", "machine_gun",
    "map_job_nav_left_right", "missing_items_for_job", "missing_items_for_job2", "miss_shot",
    "UI_window_slides_down", "main_news_favor_allies_more_button_press", "powerful_hit", "punch",
    "rank_achieved_UI_window", "recharge", "slam", "slotmachine", "snipe", "stab", "stamina_selection_buttons",
    "stats_UI_window", "success1", "text_leaves_screen", "UI_slides_in", "upgrade_stat_plus",
    "stamina_amount_slide_click", "FPS_SelectWeapon1", "sfx_on", "sfx_off", "music_on", "music_off", "eve_enter",
    "pvp_enter", "swipe_hero", "boss_battle_log_tab", "boss_leaderboard_log_tab", "select_hero",
    "upgrade_hero_skill", "achievement_claimed", "hero_rank_up", "blaster_attack", "brawler_attack",
    "specops_attack", "ava_enemy_attack", "use_pack", "vr_attack", "vantor_battle_loop", "vantor_start_game",
    "vantor_tense_loop",
};
constexpr uint32_t kCount = sizeof(kNames) / sizeof(kNames[0]);

uint32_t EventOf(const char* name) {
  for (const Exception& e : kExceptions)
    if (strcmp(e.name, name) == 0) return e.eventName ? SND::SoundEngine::HashName(e.eventName) : e.eventID;
  // The prefix takes 5 bytes, strncat adds at most 294 and then a terminator, which fills the 300
  // exactly. A longer name would be hashed truncated.
  char buf[300] = "play_";
  strncat(buf, name, sizeof buf - 6);
  return SND::SoundEngine::HashName(buf);
}

// The table, built before main.
struct Table {
  Mapping entries[kCount];
  Table() {
    for (uint32_t i = 0; i < kCount; ++i) entries[i] = {kNames[i], EventOf(kNames[i])};
  }
};
// The constructor reads kNames and kExceptions, which are constant data and so are ready before it
// runs.
const Table g_table;

}  // namespace

// Null is tested first because strcmp needs a real string. The result gives no sign that a name
// was unknown, so a misspelt name simply yields the click event.
uint32_t XRSoundMappings::eventForSound(const char* name) {
  if (!name) return kClickEvent;
  for (const Mapping& m : g_table.entries)
    if (strcmp(m.name, name) == 0) return m.eventID;
  return kClickEvent;
}

uint32_t XRSoundMappings::entryCount() { return kCount; }
