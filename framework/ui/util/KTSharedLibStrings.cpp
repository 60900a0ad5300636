/*
 * Answers lookups of framework texts by key from one replaceable shared object. The formatted
 * variants fetch their pattern through localizedStringForKey, which fills the dictionary on the
 * first lookup, and then pass it to formatValues. The shared object sits in a slot guarded by a
 * mutex; it is created on demand or swapped in by install. Subclasses can change single texts
 * through bundleLocalizedString, or the whole table through setUpStringTable.
 */
#include "framework/ui/util/KTSharedLibStrings.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Format.h"

namespace {

// Makes the test, creation and replacement of the slot one step for other threads. std::mutex is
// not recursive, so code that runs while it is held must not come back to sharedLibStrings or
// install.
std::mutex gSharedLock;

std::shared_ptr<KTSharedLibStrings>& sharedSlot() {
    // Allocated once and not deleted, so the slot can still be used while other static objects are
    // being destroyed at exit.
    static auto* slot = new std::shared_ptr<KTSharedLibStrings>();
    return *slot;
}

// Key first, English text second. Numbered arguments such as %1$d and %2$d let a translation
// change their order without a change to the callers.
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"sharedlib_non_applicable", "N/A"},
    {"sharedlib_thousands_mark", "k"},
    {"sharedlib_millions_mark", "M"},
    {"sharedlib_billions_mark", "B"},
    {"sharedlib_trillions_mark", "T"},
    {"sharedlib_never", "never"},
    {"sharedlib_sec_ago_format", "%1$d sec ago"},
    {"sharedlib_min_sec_ago_format", "%1$d min, %2$d sec ago"},
    {"sharedlib_hr_min_ago_format", "%1$d hr, %2$d min ago"},
    {"sharedlib_day_hr_ago_format", "%1$d day, %2$d hr ago"},
    {"sharedlib_sorry_title", "Sorry!"},
    {"sharedlib_ok", "Ok"},
    {"sharedlib_days_format", "%dd"},
    {"sharedlib_hours_format", "%dh"},
    {"sharedlib_minutes_format", "%dm"},
    {"sharedlib_seconds_format", "%ds"},
    {"sharedlib_day_abbreviation", "d"},
    {"sharedlib_hour_abbreviation", "h"},
    {"sharedlib_minute_abbreviation", "m"},
    {"sharedlib_days_ago_format", "%1$d Days ago"},
    {"sharedlib_single_day_ago_format", "%1$d Day ago"},
    {"sharedlib_hours_ago_format", "%1$dh ago"},
    {"sharedlib_minutes_ago_format", "%1$dm ago"},
    {"sharedlib_just_now", "Just Now"},
    {"sharedlib_game_center_log_in_required", "Log In Required"},
    {"sharedlib_game_center_please_log_in", "Please Log In to Game Center using the Game Center app."},
    {"sharedlib_bad_response", "Could not understand response from server"},
    {"sharedlib_missing_file_format", "Missing [%@] Please contact Quellborn Support."},
};

}  // namespace

std::shared_ptr<KTSharedLibStrings> KTSharedLibStrings::sharedLibStrings() {
    std::lock_guard<std::mutex> guard(gSharedLock);
    auto& slot = sharedSlot();
    if (!slot) slot = make<KTSharedLibStrings>();
    // The caller gets its own reference, so the object outlives a later install for as long as the
    // caller holds it.
    return slot;
}

bool KTSharedLibStrings::setSharedLibStringsClass(std::string_view className) {
    // Checked before anything is created, so no object of an unrelated class is constructed just
    // to be thrown away.
    if (!ClassRegistry::isKindOf(className, staticClassInfo().name)) return false;
    auto strings = objectCast<KTSharedLibStrings>(Object::createByName(className));
    if (!strings) return false;
    install(std::move(strings));
    return true;
}

void KTSharedLibStrings::install(std::shared_ptr<KTSharedLibStrings> strings) {
    std::lock_guard<std::mutex> guard(gSharedLock);
    sharedSlot() = std::move(strings);
}

// With the slot empty, the next sharedLibStrings call makes a base class object, even if a
// subclass was installed before.
void KTSharedLibStrings::resetShared() { install(nullptr); }

std::optional<std::string> KTSharedLibStrings::localizedStringForKey(std::string_view key) {
    // Built here and not in a constructor because setUpStringTable is virtual: a base constructor
    // would not reach a subclass's override. A table given earlier through setStringTable is kept.
    if (!stringTable_) setUpStringTable();
    // An overridden setUpStringTable may leave the table null; that reads as a missing key, as
    // does a value that is not text.
    Value text = stringTable_ ? stringTable_->objectForKey(key) : Value();
    if (!text.isText()) return std::nullopt;
    return text.asText();
}

std::string KTSharedLibStrings::formattedStringForKeyWithStringReplacementStringContext(std::string_view key,
                                                                                         const std::string& text,
                                                                                         std::string_view context) {
    (void)context;
    auto format = localizedStringForKey(key);
    if (!format) return std::string();
    return formatValues(*format, {Value(text)});
}

std::string KTSharedLibStrings::formattedStringForKeyWithIntReplacementIntContext(std::string_view key, int value,
                                                                                   std::string_view context) {
    (void)context;
    auto format = localizedStringForKey(key);
    if (!format) return std::string();
    // For example, "sharedlib_minutes_ago_format" with 5 gives "5m ago".
    return formatValues(*format, {Value(value)});
}

std::string KTSharedLibStrings::formattedStringForKeyWithIntReplacementContextOneAndSecondIntContextTwo(
    std::string_view key, int first, std::string_view contextOne, int second, std::string_view contextTwo) {
    (void)contextOne;
    (void)contextTwo;
    auto format = localizedStringForKey(key);
    if (!format) return std::string();
    // The list order fixes the argument numbers: "sharedlib_hr_min_ago_format" with 2 and 30 gives
    // "2 hr, 30 min ago".
    return formatValues(*format, {Value(first), Value(second)});
}

void KTSharedLibStrings::setUpStringTable() {
    // Filled as a local and assigned at the end, so a repeated call replaces the old table whole
    // instead of merging into it.
    auto table = std::make_shared<OrderedDictionary>();
    table->reserve(std::size(kDefaults));
    for (const auto& [key, english] : kDefaults) table->setObjectForKey(Value(key), Value(bundleLocalizedString(english)));
    stringTable_ = std::move(table);
}

std::string KTSharedLibStrings::bundleLocalizedString(const std::string& english) { return english; }
