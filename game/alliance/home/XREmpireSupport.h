#pragma once
// What the alliance screens share: the shell calls a screen makes, and the
// member roster both the own and another alliance's screen show: its sorts
// by localised label, its pages and the grid of member planks.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "game/heroes/XRScreenKit.h"

class KTLayerBase;

namespace alliance {

using namespace screenkit;
using heroes::number;

// ---- the shell's calls; each does nothing without a shell ----
// Hands the shell its secondary menus (null clip: none).
void setMenu(KTLayerBase* screen, const KTMovieClipPtr& menu);
// Offers a selection list with the screen as delegate.
void showList(KTLayerBase* screen, const Value& options, const std::string& title, const Value& current,
              const Value& userData);

// A fresh clip of a symbol of the screen's library.
KTMovieClipPtr assetOf(KTLayerBase* screen, const std::string& symbol);
KTMovieClipPtr assetOf(const ObjectPtr& loader, const std::string& symbol);

// ---- the member roster ----

// The localised sort labels.
std::string levelLabel();
std::string nameLabel();
std::string rankLabel();
std::string officersLabel();
std::string cancelLabel();

// The member records in the order a sort label asks for: "Name" by name
// then level, "Level" by level then name, "Rank" by "battle_rank_id",
// "Officers" by the officers key, each of these then by level and name.
// Numbers go high to low, names in the localisation's case-insensitive
// order; equal records keep their order. Another label keeps the order.
Value sortMembers(const Value& members, const std::string& label, const char* officersKey);

// Members a page: 99 with the phone assets, 100 with the tablet assets.
size_t memberPageSize();
// The members cut into pages of the page size (no page for no member).
std::vector<Value> memberPages(const Value& members);

struct MemberGrid {
    int columns;
    float columnStep, xOffset, rowStep;
};
// 3 columns 104 apart, rows 170 apart on a phone; 4 columns 80 apart from
// x = -6, rows 136 apart on a tablet.
MemberGrid memberGrid();
sg::Point memberPlankPosition(size_t index, const MemberGrid& grid);
// Rows of the page times the row step, plus the base.
float memberPageHeight(size_t planks, float base);

// The state of a roster as a screen keeps it.
struct Roster {
    Value members = Value::array();
    std::vector<Value> pages;
    std::string currentSort;
    long currentPage = 1;
    std::string defaultSort;

    // Starts over on page 1 with the "Level" sort.
    void reset(const Value& records);
    // The members sorted by the current sort and cut into pages.
    void sortAndPage(const char* officersKey);
    Value page() const;
};

// Empties the holder and fills it with the current page's planks
// ("plank_roster_main", named "plank0", "plank1", ...), each plank's
// "plank" calling the screen's "pressPlayerPlank:withParams:" with its
// record. Answers the number of planks.
size_t fillMemberPlanks(KTLayerBase& screen, const KTMovieClipPtr& holder, const Value& page);
// The same with the clips made by `make` from a symbol name, filled with
// `loader` and listened to by `target` (no listener without one).
size_t fillMemberPlanks(const std::function<KTMovieClipPtr(const std::string&)>& make, const ObjectPtr& target,
                        const KTMovieClipPtr& holder, const Value& page);

// The page and sort lists the roster offers, with the screen as delegate.
// The page list does nothing but the click without members; another
// alliance's screen clicks once more before it opens the list.
void offerPages(KTLayerBase& screen, const Roster& roster, bool clickTwice);
void offerSorts(KTLayerBase& screen, const Roster& roster);
// A choice of either list ("Cancel" changes nothing): a page to refill,
// or a sort to apply from page 1.
enum class RosterChoice { None, Page, Sort };
RosterChoice chooseFromList(Roster& roster, const std::string& label, const Value& userData);

}  // namespace alliance
