/*
 * Holds what the alliance screens share: calls to the shell, the sorted and paged member roster,
 * the grid that lays members out, and the page and sort lists. A Roster must be reset, then run
 * through sortAndPage, before page() returns the new members, and fillMemberPlanks draws that
 * page. offerPages and offerSorts open a list tagged with its kind, and chooseFromList uses the
 * tag to apply the answer to the roster. The caller then redraws, sorting again first if the sort
 * changed.
 */
#include "game/alliance/home/XREmpireSupport.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTCustomType.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"

namespace alliance {

// ---- the shell's calls -------------------------------------------------------------------------

void setMenu(KTLayerBase* screen, const KTMovieClipPtr& menu) {
    // A null menu is passed on as an empty Value, not as an array holding a null clip.
    if (screen) screen->setSecondaryMenus(menu ? Value::array({Value(std::static_pointer_cast<Object>(menu))}) : Value());
}

void showList(KTLayerBase* screen, const Value& options, const std::string& title, const Value& current,
              const Value& userData) {
    auto d = screen ? screen->baseDelegate() : nullptr;
    if (!d) return;
    // The screen names itself as the list's delegate, so the answer comes back to its own
    // selectionList handlers. userData is the tag that chooseFromList later inspects.
    d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(screen, options, Value(title), current,
                                                                          screen->shared_from_this(), userData);
}

KTMovieClipPtr assetOf(KTLayerBase* screen, const std::string& symbol) {
    return screen ? clipOf(screen->getAssetForLinkName(symbol)) : nullptr;
}

KTMovieClipPtr assetOf(const ObjectPtr& loader, const std::string& symbol) {
    // A loader that gives no layer ends in a null clip, as the other overload checks for a null
    // screen.
    return assetOf(heroes::layerOf(loader), symbol);
}

// ---- the member roster -------------------------------------------------------------------------

std::string levelLabel() { return text("comm_level", "Level"); }
// These labels are more than display text: sortMembers and chooseFromList compare against them.
// Two labels translated to the same word would therefore be taken for one another.
std::string nameLabel() { return text("comm_name", "Name"); }
std::string rankLabel() { return text("comm_rank", "Rank"); }
std::string officersLabel() { return text("comm_officers", "Officers"); }
std::string cancelLabel() { return text("comm_cancel", "Cancel"); }

namespace {

enum class Key { Name, Level, Rank, Officers };

// The sort fields are read out once per member, so the comparison does not go back to the
// dictionaries each time. The record rides along to build the result.
struct Keyed {
    std::string name;
    int64_t level, rank, officers;
    Value record;
};

int compareKey(Key key, const Keyed& a, const Keyed& b) {
    // Numbers sort from high to low: level 50 against 30 gives -1 and comes first. Names use the
    // normal ascending order.
    auto high = [](int64_t x, int64_t y) { return x > y ? -1 : x < y ? 1 : 0; };
    switch (key) {
        case Key::Name: return XRViewData::localizedCaseInsensitiveCompare(a.name, b.name);
        case Key::Level: return high(a.level, b.level);
        case Key::Rank: return high(a.rank, b.rank);
        case Key::Officers: return high(a.officers, b.officers);
    }
    return 0;
}

}  // namespace

Value sortMembers(const Value& members, const std::string& label, const char* officersKey) {
    // The first key is the chosen sort and the rest break ties.
    std::vector<Key> keys;
    if (label == nameLabel()) keys = {Key::Name, Key::Level};
    else if (label == levelLabel()) keys = {Key::Level, Key::Name};
    else if (label == rankLabel()) keys = {Key::Rank, Key::Level, Key::Name};
    else if (label == officersLabel()) keys = {Key::Officers, Key::Level, Key::Name};
    // An unknown label or a value that is no array is returned as it came.
    if (keys.empty() || !members.isArray()) return members;

    std::vector<Keyed> keyed;
    keyed.reserve(members.count());
    for (size_t i = 0; i < members.count(); ++i) {
        const Value m = members.at(i);
        keyed.push_back({textOf(m.objectForKey("name_txt")), number(m.objectForKey("level")),
                         number(m.objectForKey("battle_rank_id")), number(m.objectForKey(officersKey)), m});
    }
    // The first key that differs decides. Sorted by rank, two members of equal rank with levels 20
    // and 30 put the 30 first. If all keys are equal, the stable sort keeps their earlier order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        for (Key k : keys)
            if (int c = compareKey(k, a, b)) return c < 0;
        return false;
    });
    std::vector<Value> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.record));
    return Value::array(std::move(out));
}

// Both sizes fill whole rows of the grid: 100 is 25 rows of 4, and 99 is 33 rows of 3.
size_t memberPageSize() { return KTLibrary::useTabletAssets() ? 100 : 99; }

std::vector<Value> memberPages(const Value& members) {
    std::vector<Value> pages;
    const size_t size = memberPageSize();
    for (size_t i = 0; i < members.count(); ++i) {
        // A page is opened only when a member needs it. With a size of 99, 250 members make pages
        // of 99, 99 and 52, and no members make no pages.
        if (i % size == 0) pages.push_back(Value::array());
        pages.back().append(members.at(i));
    }
    return pages;
}

MemberGrid memberGrid() {
    if (KTLibrary::useTabletAssets()) return {4, 80, -6, 136};
    return {3, 104, 0, 170};
}

sg::Point memberPlankPosition(size_t index, const MemberGrid& grid) {
    const auto columns = static_cast<size_t>(grid.columns);
    // Cells fill from left to right, then downwards. With 3 columns, index 7 lands in column 1 (7
    // % 3) of row 2 (7 / 3), both counted from 0.
    return {grid.xOffset + static_cast<float>(index % columns) * grid.columnStep,
            -(static_cast<float>(index / columns) * grid.rowStep)};
}

float memberPageHeight(size_t planks, float base) {
    const MemberGrid grid = memberGrid();
    // The division is done in floats and rounded up so that a part-filled row gets its full
    // height: 7 planks in 3 columns count as 3 rows.
    return std::ceil(static_cast<float>(planks) / static_cast<float>(grid.columns)) * grid.rowStep + base;
}

void Roster::reset(const Value& records) {
    // The pages are not rebuilt here, so page() still serves the old ones until sortAndPage runs.
    members = records.isArray() ? records : Value::array();
    currentPage = 1;
    defaultSort = levelLabel();
    currentSort = defaultSort;
}

void Roster::sortAndPage(const char* officersKey) {
    // The sorted list replaces the old one, so members that tie in the next sort keep the order of
    // this one.
    members = sortMembers(members, currentSort, officersKey);
    pages = memberPages(members);
}

Value Roster::page() const {
    // Without this check, the limit below would be 0 and the index would fall before the first
    // page.
    if (pages.empty()) return Value::array();
    // A page outside the list shows the first page (or the last one when above).
    const long last = static_cast<long>(pages.size());
    // With 3 pages, a currentPage of 0 gives the first and 9 gives the third. currentPage itself
    // is left unchanged.
    const long shown = currentPage < 1 ? 1 : std::min(currentPage, last);
    return pages[static_cast<size_t>(shown - 1)];
}

size_t fillMemberPlanks(KTLayerBase& screen, const KTMovieClipPtr& holder, const Value& page) {
    return fillMemberPlanks([&](const std::string& symbol) { return assetOf(&screen, symbol); }, screen.shared_from_this(),
                            holder, page);
}

size_t fillMemberPlanks(const std::function<KTMovieClipPtr(const std::string&)>& make, const ObjectPtr& target,
                        const KTMovieClipPtr& holder, const Value& page) {
    if (!holder) return 0;
    // The holder is emptied first so that turning a page replaces the planks instead of stacking
    // new ones on them.
    holder->removeAllChildren();
    const MemberGrid grid = memberGrid();
    size_t n = 0;
    for (size_t i = 0; i < page.count(); ++i) {
        auto cell = make("plank_roster_main");
        // A missing asset ends the filling, and the count returned covers only the cells added so
        // far.
        if (!cell) break;
        const Value member = page.at(i);
        if (auto plank = std::dynamic_pointer_cast<KTCustomType>(cell->getChildByName("plank"))) {
            plank->populateWithDictionaryAndLoader(member, target);
            // The full member record is bound to the tap, so the target must have a handler for
            // this selector.
            listen(plank, target, "pressPlayerPlank:withParams:", member);
        }
        cell->setPosition(memberPlankPosition(i, grid));
        holder->addChildWithName(cell, "plank" + std::to_string(i));
        ++n;
    }
    return n;
}

void offerPages(KTLayerBase& screen, const Roster& roster, bool clickTwice) {
    click(&screen);
    // With no members there is nothing to choose, so the tap only makes its click.
    if (roster.members.count() == 0) return;
    if (clickTwice) click(&screen);
    Value labels = Value::array();
    for (size_t i = 1; i <= roster.pages.size(); ++i) labels.append(Value(std::to_string(i)));
    labels.append(Value(cancelLabel()));
    // The "page" key marks which list this is. chooseFromList tests for the key and does not read
    // the labels under it.
    showList(&screen, labels, text("comm_select_page", "Select a page"), Value(std::to_string(roster.currentPage)),
             Value::dictionary({{"page", labels}}));
}

void offerSorts(KTLayerBase& screen, const Roster& roster) {
    click(&screen);
    const Value labels =
        Value::array({Value(levelLabel()), Value(nameLabel()), Value(rankLabel()), Value(officersLabel()), Value(cancelLabel())});
    showList(&screen, labels, text("comm_select_sort_phrase", "Select sort criteria"), Value(roster.currentSort),
             Value::dictionary({{"sort", labels}}));
}

RosterChoice chooseFromList(Roster& roster, const std::string& label, const Value& userData) {
    // Cancel is an ordinary entry in both lists, so it is caught first. Otherwise it would be read
    // as a page number or stored as the sort.
    if (label == cancelLabel()) return RosterChoice::None;
    if (userData.hasKey("page")) {
        // The label is the page number as text, so "3" becomes 3. Limiting it to existing pages is
        // left to Roster::page.
        roster.currentPage = static_cast<long>(number(Value(label)));
        return RosterChoice::Page;
    }
    if (userData.hasKey("sort")) {
        // A new order puts other members on every page, so the view returns to the first. The
        // caller still has to run sortAndPage.
        roster.currentPage = 1;
        roster.currentSort = label;
        return RosterChoice::Sort;
    }
    return RosterChoice::None;
}

}  // namespace alliance
