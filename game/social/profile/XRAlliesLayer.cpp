/*
 * Drives a two-tab screen, one tab listing the player's own allies in a paged grid and the other
 * listing players to hire. A tab press asks for data, the reply reaches an identifier handler
 * through dataMap, and that handler replaces the single scene under "menu" before filling it. Own
 * allies flow from yourAlliesDict_ through sortAllies into sortedAlliesPages_, and the current
 * page is drawn with cells kept in planks_. Sort and page choices come back through one
 * selection-list callback and redraw from that stored state without a new request. A hire reply
 * edits the shown rows in place.
 */
#include "game/social/profile/XRAlliesLayer.h"

#include <algorithm>
#include <numeric>

#include "framework/display/library/KTLibrary.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRScreenCalls.h"
#include "game/shell/XRTextHolders.h"
#include "game/social/profile/XRProfileLayer.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/Input.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "platform/views/Interface.h"

// The strings in both tables are matched by text with those given to listen, dataMap and
// entryContext, so a rename has to be made at both ends; the compiler can't catch a mismatch.
XR_HANDLERS(XRAlliesPlank, XR_HANDLER("hire:params:", hireParams));

XR_HANDLERS(XRAlliesLayer, XR_HANDLER("identifier:hireAlliesReady:", identifierHireAlliesReady),
            XR_HANDLER("identifier:yourAlliesReady:", identifierYourAlliesReady),
            XR_HANDLER("identifier:handleHire:", identifierHandleHire),
            XR_HANDLER("identifier:handleArmyAdd:", identifierHandleArmyAdd),
            XR_HANDLER("yourAlliesSelected:andParams:", yourAlliesSelectedAndParams),
            XR_HANDLER("hireAlliesSelected:andParams:", hireAlliesSelectedAndParams),
            XR_HANDLER("changeSortSelect:withParams:", changeSortSelectWithParams),
            XR_HANDLER("changePageSelect:withParams:", changePageSelectWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("quickProfileSelected:params:", quickProfileSelectedParams),
            XR_HANDLER("copyArmyCode:params:", copyArmyCodeParams), XR_HANDLER("pressInput:params:", pressInputParams),
            XR_HANDLER("addAlly:", addAlly));

using namespace heroes;

namespace {

// The alliance button opens the screen with its defaults.
const bool kButtonParamsInstalled = [] {
    // This assignment runs during static initialization. Wrapping defaultParams in a lambda puts
    // off its text lookup until the parameters are really asked for.
    XRPersistentUILayer::alliesButtonParams() = [] { return XRAlliesLayer::defaultParams(); };
    return true;
}();

// The same string is added as a list row and later compared with the chosen row, so both sides
// have to take it from here.
std::string cancelText() { return text("comm_cancel", "Cancel"); }

// A missing node or one that isn't a label wrapper is skipped without effect, because the cast
// then gives null.
void setWrapper(const sg::NodePtr& node, const std::string& value) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) wrapper->setLabelText(value);
}

struct Grid {
    size_t columns;
    float columnWidth, rowHeight, firstX;
};

// The tablet set gives four narrow columns, the other three wide ones. The choice follows the
// asset set in use, since the measures have to fit the artwork.
Grid grid() { return KTLibrary::useTabletAssets() ? Grid{4, 79, 136, -8} : Grid{3, 104, 170, -3.1f}; }

}  // namespace

// ---- clips -------------------------------------------------------------------------------------

void XRAlliesYourHeader::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("info_txt"), textOf(d["text"]));
    // Without a "code" key the label keeps whatever it already shows instead of being blanked.
    if (d.hasKey("code")) setWrapper(getChildByName("code_txt_wrapper"), textOf(d["code"]));
    setText(getChildByName("code_title_txt"), text("allies_code_header", "Your Agent Code:"));
    setText(getChildByName("code_info_txt"), text("allies_code_info", "(Use your agent code to invite agents.)"));
    setText(getChildByName("code_info_txt_2"),
            text("allies_code_info_2", "Agents help you with bosses and wars (each agent brings units to battle). "
                                       "Get to know your agents!"));
    setText(getChildByName("allies_title_txt"), text("allies_header", "AGENTS:"));
    // This prompt has to stay the same text that addAlly compares against, or an untouched prompt
    // would no longer be recognised there.
    setWrapper(getChildByName("input_wrapper"), text("allies_enter_friend_code", "Enter Friend's Code to add to Agents"));
}

void XRAlliesYourHeader::setSortText(const std::string& value) {
    setWrapper(getChildByNameSequence("sort_btn|info_txt_wrapper"), value);
}

void XRAlliesYourHeader::setPageText(const Value& page) {
    // The page arrives as the 1-based number held in currentPage_, so 3 reads "Page 3" with the
    // fallback text.
    setWrapper(getChildByNameSequence("page_btn|info_txt_wrapper"), format("comm_page_num", "Page %1$d", {Value(number(page))}));
}

void XRAlliesCell::populateWithDictionaryAndLoader(const Value& ally, const ObjectPtr& loader) {
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(ally, loader);
    setText(getChildByName("name_txt"), textOf(ally["name_txt"]));
    setText(getChildByName("lvl_txt"), textOf(ally["lvl_txt"]));
    const std::string empire = textOf(ally["empire_txt"]);
    // The brackets belong to the alliance name: "ABC" becomes "[ABC]", while an ally with no
    // alliance gets an empty label rather than "[]".
    setText(getChildByName("empire_txt"), empire.empty() ? std::string() : "[" + empire + "]");
}

void XRAlliesPlank::populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    // The hero card's data sits one level down under "lt" here, whereas a grid cell hands the
    // whole ally to the base class.
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(entry["lt"], loader);
    const std::string empire = entry["empire"].isText() ? entry["empire"].stringValue() : std::string();
    setText(getChildByName("empire_txt"), empire.empty() ? std::string() : "[" + empire + "]");
    setText(getChildByName("info_txt"), textOf(entry["info"]));
    setText(getChildByName("name_txt"), textOf(entry["name"]));
    updateWithDictionaryAndLoader(entry, loader);
    setButtonText(getChildByName("hire_btn"), text("allies_hire_caps", "HIRE"));
    // The whole entry travels with the listener, so hireParams gets back the row's own data and
    // needs no lookup.
    listen(getChildByName("hire_btn"), sharedSelfAs<Object>(), "hire:params:", entry);
}

// Touches the cost label alone, so that a hire reply can reprice a row already on screen without
// rebuilding its card or adding a second listener.
void XRAlliesPlank::updateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("cost_txt"), format("allies_cost", "COST: $%1$@", {Value(textOf(d["cost"]))}));
}

// Gives null when no delegate is set or when it doesn't implement the hire interface. The raw
// pointer doesn't keep the delegate alive, so use it at once and don't store it.
XRAlliesPlankDelegate* XRAlliesPlank::alliesPlankDelegate() const {
    return dynamic_cast<XRAlliesPlankDelegate*>(movieClipDelegate().get());
}

void XRAlliesPlank::hireParams(const Value&, const Value& entry) {
    if (auto* d = alliesPlankDelegate()) d->alliesPlankHireSelected(this, entry);
}

// ---- set-up ------------------------------------------------------------------------------------

Value XRAlliesLayer::defaultParams() { return Value::dictionary({{"sort_type", text("allies_level", "Level")}}); }

bool XRAlliesLayer::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("menu_allies", dictionary)) return false;
    defaultSort_ = text("allies_level", "Level");
    // The keyboard view goes by the device idiom, while the grid and row measures go by the asset
    // set; the two tests are separate.
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", sharedSelfAs<XRAlliesLayer>());
    // The member stays null if the interface yields no view or its first view is of another type,
    // which is why the users of textEntryView_ test it first.
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    return true;
}

// Ties each reply identifier to the handler that takes it. The keys "alliesYours", "hire_ally" and
// "add_ally" are also the names used when sending, so the two sides have to change together.
const Value& XRAlliesLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"alliesHire", "identifier:hireAlliesReady:"},
        {"alliesYours", "identifier:yourAlliesReady:"},
        {"hire_ally", "identifier:handleHire:"},
        {"add_ally", "identifier:handleArmyAdd:"},
    });
    return map;
}

sg::NodePtr XRAlliesLayer::part(const std::string& path) const { return mV() ? mV()->getChildByNameSequence(path) : nullptr; }

std::shared_ptr<KTMovieClip> XRAlliesLayer::menu() const { return clipOf(part("menu")); }

// Looks the scene up by its linkage name, which is the name addScene gives it. The result is null
// when the other tab's scene is showing, and callers rely on that to ignore work meant for a scene
// that is gone.
std::shared_ptr<KTMovieClip> XRAlliesLayer::header(const std::string& scene) const {
    auto m = menu();
    auto s = m ? clipOf(m->getChildByName(scene)) : nullptr;
    return s ? clipOf(s->getChildByName("header")) : nullptr;
}

void XRAlliesLayer::click() { shell::click(this); }
void XRAlliesLayer::ask(const char* identifier, const Value& params) { shell::askScene(this, identifier, params); }
void XRAlliesLayer::send(const char* action, const Value& params) { shell::submit(this, action, params); }

void XRAlliesLayer::configureWithDictionary(const Value& dictionary) {
    // After the base set-up, data already in the dictionary is shown at once, with hire data
    // winning if both kinds are there. Otherwise go_to_allies requests the player's own list, and
    // anything else requests the hire list.
    XRLayerBase::configureWithDictionary(dictionary);
    if (dictionary.hasKey("alliesHire"))
        identifierHireAlliesReady(Value("alliesHire"), dictionary["alliesHire"]);
    else if (dictionary.hasKey("alliesYours"))
        identifierYourAlliesReady(Value("alliesYours"), dictionary["alliesYours"]);
    else if (dictionary["XRAlliesLayer"]["go_to_allies"].boolValue())
        yourAlliesSelectedAndParams(Value(), Value());
    else
        hireAlliesSelectedAndParams(Value(), Value());
    shell::setTitle(this, text("allies_title", "AGENTS"));
    auto self = sharedSelfAs<XRAlliesLayer>();
    listen(part("allies_buttons|your_btn"), self, "yourAlliesSelected:andParams:");
    listen(part("allies_buttons|hire_btn"), self, "hireAlliesSelected:andParams:");
    // Each tab has a plain and an "_on" button, and setTabs swaps which one is visible, so both
    // need the label.
    for (const char* b : {"allies_buttons|your_btn", "allies_buttons|your_btn_on"})
        setButtonText(part(b), text("allies_tab_yours", "YOUR AGENTS"));
    for (const char* b : {"allies_buttons|hire_btn", "allies_buttons|hire_btn_on"})
        setButtonText(part(b), text("allies_tab_hire", "HIRE AGENTS"));
}

void XRAlliesLayer::losingFocus() {
    if (textEntryView_) textEntryView_->resignFirstResponder();
}

void XRAlliesLayer::movedToForegroundAfterInterval() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRAlliesLayer"), Value());
}

void XRAlliesLayer::onExit() {
    yourAlliesDict_ = Value();
    sortedAlliesPages_.clear();
    currentSort_.clear();
    currentPage_ = 0;
    defaultSort_.clear();
    planks_.clear();
    planksData_ = Value::dictionary();
    XRLayerBase::onExit();
}

// For each tab one button of the pair is visible: the "_on" one for the open tab, the plain one
// for the other. Only the plain buttons have listeners, so pressing the open tab requests nothing.
void XRAlliesLayer::setTabs(bool yours) {
    setShown(part("allies_buttons|your_btn"), !yours);
    setShown(part("allies_buttons|your_btn_on"), yours);
    setShown(part("allies_buttons|hire_btn"), yours);
    setShown(part("allies_buttons|hire_btn_on"), !yours);
}

std::shared_ptr<KTMovieClip> XRAlliesLayer::addScene(const std::string& linkage, const Value& view) {
    auto m = menu();
    auto scene = clipOf(getAssetForLinkName(linkage));
    // Both clips are checked before anything is removed, so a failed load leaves the present scene
    // standing.
    if (!m || !scene) return nullptr;
    // Emptying the menu first keeps at most one scene in it. The new one is then named after its
    // linkage, which header() depends on.
    m->removeAllChildrenWithCleanup(true);
    if (auto h = std::dynamic_pointer_cast<KTCustomType>(scene->getChildByName("header")))
        h->populateWithDictionaryAndLoader(view, sharedSelfAs<Object>());
    m->addChildWithName(scene, linkage);
    return scene;
}

// ---- tabs --------------------------------------------------------------------------------------

void XRAlliesLayer::yourAlliesSelectedAndParams(const Value& sender, const Value& params) {
    // A nil sender marks a call from code rather than a press, so start-up and refresh requests
    // make no click.
    if (!sender.isNil()) click();
    // A press on the tab carries no parameters, so the request falls back to the default sort.
    ask("alliesYours", params.count() > 0 ? params : Value::dictionary({{"sort_type", defaultSort_}}));
}

void XRAlliesLayer::hireAlliesSelectedAndParams(const Value& sender, const Value&) {
    if (!sender.isNil()) click();
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformation(this, Value("alliesHire"));
}

// ---- YOUR AGENTS -------------------------------------------------------------------------------

bool XRAlliesLayer::sortAllies(std::vector<Value>& allies, const std::string& sort) {
    // The sort is chosen by its localized text, because the selection list returns the text of the
    // row picked. Any other text returns false before the list is touched.
    enum class Key { Name, Level, Rank, Alliance };
    Key key;
    if (sort == text("allies_name", "Name"))
        key = Key::Name;
    else if (sort == text("allies_level", "Level"))
        key = Key::Level;
    else if (sort == text("allies_rank", "Rank"))
        key = Key::Rank;
    else if (sort == text("allies_alliance", "Alliance"))
        key = Key::Alliance;
    else
        return false;
    struct Keyed {
        int64_t level, rank;
        std::string name, empire;
    };
    // The keys are read out once, so comparisons don't repeat the dictionary lookups. keys[i]
    // belongs to allies[i], which holds only because the sort moves indices and leaves both
    // vectors in place.
    std::vector<Keyed> keys;
    keys.reserve(allies.size());
    for (const Value& a : allies)
        keys.push_back({number(a["level"]), number(a["battle_rank_id"]), textOf(a["name"]), textOf(a["empire_txt"])});
    auto byName = [](const Keyed& a, const Keyed& b) { return XRViewData::localizedCaseInsensitiveCompare(a.name, b.name); };
    auto less = [&](size_t i, size_t j) {
        const Keyed &a = keys[i], &b = keys[j];
        switch (key) {
        case Key::Name:
            // Names go in ascending order, and equal names put the higher level first.
            if (int c = byName(a, b)) return c < 0;
            return a.level > b.level;
        case Key::Rank:
            // A higher rank id comes first whatever the level: rank 3 at level 10 goes ahead of
            // rank 2 at level 50. Equal ranks fall through to the level order, then to the name.
            if (a.rank != b.rank) return a.rank > b.rank;
            [[fallthrough]];
        case Key::Level:
            if (a.level != b.level) return a.level > b.level;
            return byName(a, b) < 0;
        case Key::Alliance:
            // Allies of one alliance end up side by side, the highest level first within it, then
            // by name.
            if (int c = XRViewData::localizedCaseInsensitiveCompare(a.empire, b.empire)) return c < 0;
            if (a.level != b.level) return a.level > b.level;
            return byName(a, b) < 0;
        }
        return false;
    };
    // Sorting indices and then gathering the values: levels 5, 9, 7 give the order 1, 2, 0 and so
    // the list 9, 7, 5. Allies equal on every key keep their incoming order because the sort is
    // stable.
    std::vector<size_t> order(allies.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<Value> sorted;
    sorted.reserve(allies.size());
    for (size_t i : order) sorted.push_back(allies[i]);
    allies = std::move(sorted);
    return true;
}

bool XRAlliesLayer::changeSortSelectionPreferredPageUpdatePlanks(const Value& selection, const Value& page, bool update) {
    // Cancel is an ordinary row of the list, so it has to be caught before it is stored as a sort.
    if (selection.stringValue() == cancelText()) return false;
    // An empty selection means no sort has been picked yet, as on the first reply, and takes the
    // default.
    currentSort_ = selection.stringValue().empty() ? defaultSort_ : selection.stringValue();
    currentPage_ = page.isNil() ? 1 : number(page);
    std::vector<Value> allies;
    if (auto list = yourAlliesDict_["allies"].asArray()) allies.assign(list->begin(), list->end());
    if (!sortAllies(allies, currentSort_)) return false;
    // Storing under a key needs a dictionary, and the member is nil until a reply arrives and
    // again after onExit.
    if (!yourAlliesDict_.isDictionary()) yourAlliesDict_ = Value::dictionary();
    Value stored = Value::array();
    for (const Value& a : allies) stored.append(a);
    // The sorted order is written back, so the next sort starts from it and ties keep the order
    // last shown.
    yourAlliesDict_.setObjectForKey(Value("allies"), stored);
    sortedAlliesPages_.clear();
    // Cuts the list into runs of kPageSize, the min capping the last one: 130 allies give pages of
    // 60, 60 and 10. An empty list gives no pages at all.
    for (size_t i = 0; i < allies.size(); i += kPageSize)
        sortedAlliesPages_.emplace_back(allies.begin() + static_cast<ptrdiff_t>(i),
                                        allies.begin() + static_cast<ptrdiff_t>(std::min(allies.size(), i + kPageSize)));
    const auto pages = static_cast<int64_t>(sortedAlliesPages_.size());
    // The wanted page may no longer exist once the list has shrunk. Page 5 of 3 becomes 3, and
    // with no pages it becomes 1, so currentPage_ stays 1-based and at least 1.
    if (currentPage_ > pages) currentPage_ = std::max<int64_t>(pages, 1);
    if (currentPage_ < 1) currentPage_ = 1;
    if (update) showYourAlliesPlanksFromConfigure(false);
    return true;
}

void XRAlliesLayer::identifierYourAlliesReady(const Value&, const Value& data) {
    // The sort writes into this dictionary, so it works on a copy of the reply. A reply that isn't
    // a dictionary counts as an empty list.
    yourAlliesDict_ = data.isDictionary() ? data.copy() : Value::dictionary();
    // Passing the current sort and page back in keeps the player's place when the list is fetched
    // again, for instance after adding an ally. Drawing is held back because the new scene doesn't
    // exist yet.
    changeSortSelectionPreferredPageUpdatePlanks(Value(currentSort_), currentPage_ > 0 ? Value(currentPage_) : Value(),
                                                 false);
    configureYourAllies();
}

void XRAlliesLayer::configureYourAllies() {
    if (!addScene("menu_your_allies", yourAlliesDict_)) return;
    // The cells belonged to the scene just removed; forgetting them makes the next draw build new
    // ones with fresh listeners.
    planks_.clear();
    setTabs(true);
    auto h = header("menu_your_allies");
    auto self = sharedSelfAs<XRAlliesLayer>();
    if (h) {
        listen(h->getChildByName("code_txt_wrapper"), self, "copyArmyCode:params:");
        listen(h->getChildByName("input_wrapper"), self, "pressInput:params:");
        listen(h->getChildByName("sort_btn"), self, "changeSortSelect:withParams:");
        listen(h->getChildByName("page_btn"), self, "changePageSelect:withParams:");
    }
    showYourAlliesPlanksFromConfigure(true);
}

void XRAlliesLayer::showYourAlliesPlanksFromConfigure(bool fromConfigure) {
    const Grid g = grid();
    const bool none = sortedAlliesPages_.empty();
    const std::vector<Value> empty;
    // Refers to the stored page without copying it, or to the local empty vector, which therefore
    // has to live as long as this reference. The 1-based page becomes an index here, and at()
    // throws if it is out of range.
    const auto& page = none ? empty : sortedAlliesPages_.at(static_cast<size_t>(std::max<int64_t>(currentPage_, 1) - 1));
    const size_t n = page.size();
    auto m = menu();
    // Rounds up to whole rows: 7 cells in 3 columns give (7 + 2) / 3 = 3.
    const float rows = static_cast<float>((n + g.columns - 1) / g.columns);
    // The 140 matches the offset of the first row below, so header space and cells add up to the
    // scroll height. With 3 rows of 170 that is 140 + 510 + 10 = 660, less the menu's own y.
    shell::setScrollHeight(this, 140 - (m ? m->position().y : 0) + g.rowHeight * rows + 10, true);
    auto h = std::dynamic_pointer_cast<XRAlliesYourHeader>(header("menu_your_allies"));
    if (!h) return;
    // Cells are detached without cleanup and stay in planks_ for reuse. Those beyond the end of a
    // shorter page are already without a parent, hence the test.
    if (!fromConfigure || !planks_.empty())
        for (auto& [name, cell] : planks_)
            if (cell->parent()) cell->removeFromParentAndCleanup(false);
    h->setSortText(currentSort_);
    h->setPageText(Value(currentPage_));
    if (none) {
        // A redraw of the same empty scene must not stack a second message on the first.
        if (h->getChildByName("no_allies")) return;
        auto message = clipOf(getAssetForLinkName("no_allies_text"));
        if (!message) return;
        message->setPosition({0, -140});
        setText(message->getChildByName("txt"),
                text("allies_no_allies", "You have no Agents!\nHire more agents to strengthen your War Rating."));
        h->addChildWithName(message, "no_allies");
        return;
    }
    auto self = sharedSelfAs<XRAlliesLayer>();
    Planks cells;
    for (size_t i = 0; i < n; ++i) {
        const std::string name = "plank" + std::to_string(i);
        // Cells are keyed by their slot on the page, not by ally, so a page change reuses them.
        // The lookup inserts a null entry for a new slot, which is erased again if the asset
        // fails, since the detaching loop above dereferences every entry.
        auto& cell = planks_[name];
        if (cell) {
            cell->gotoAndPlay(Value(int64_t{0}));
        } else {
            cell = clipOf(getAssetForLinkName("plank_allies"));
            if (!cell) {
                planks_.erase(name);
                break;
            }
            cell->setInstanceName(name);
            // The listener carries the slot name instead of the ally. As the cell is reused, a
            // press finds whichever ally planksData_ holds for that slot now, and the listener is
            // added just once.
            listen(cell->getChildByName("plank"), self, "quickProfileSelected:params:", Value(name));
        }
        planksData_.setObjectForKey(Value(name), page[i]);
        // Fills left to right, then downwards, with y falling. With 3 columns, i = 5 is column 2
        // of row 1: x = -3.1 + 208 = 204.9 and y = -140 - 170 = -310.
        cell->setPosition({g.firstX + g.columnWidth * static_cast<float>(i % g.columns),
                           -140 - g.rowHeight * static_cast<float>(i / g.columns)});
        if (auto plank = std::dynamic_pointer_cast<KTCustomType>(cell->getChildByName("plank")))
            plank->populateWithDictionaryAndLoader(page[i], self);
        cells.push_back(cell);
    }
    auto m2 = menu();
    auto scene = m2 ? clipOf(m2->getChildByName("menu_your_allies")) : nullptr;
    // A newly built scene brings its cells in along its own timeline; a sort or page change on a
    // standing scene uses the immediate form.
    if (fromConfigure && scene)
        animatePlanksWithHolderOnTimeline(cells, h, scene.get());
    else
        animatePlanksNowWithHolder(cells, h);
}

void XRAlliesLayer::showList(const Value& rows, const std::string& title, const std::string& current,
                             const char* identifier) {
    // The identifier goes along as user data and comes back with the choice. It is the only thing
    // that tells the sort list from the page list.
    if (auto shell = baseDelegate())
        shell->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, rows, Value(title), Value(current), sharedSelfAs<Object>(),
            Value::dictionary({{"identifier", identifier}}));
}

void XRAlliesLayer::changeSortSelectWithParams(const Value&, const Value&) {
    click();
    // These rows have to be the very texts sortAllies compares with, because the chosen text
    // itself becomes currentSort_.
    Value rows = Value::array({Value(text("allies_level", "Level")), Value(text("allies_name", "Name")),
                               Value(text("allies_alliance", "Alliance")), Value(text("allies_rank", "Rank")),
                               Value(cancelText())});
    showList(rows, text("allies_select_sort", "Select sort criteria"), currentSort_, "alliesChangeSort");
}

void XRAlliesLayer::changePageSelectWithParams(const Value&, const Value&) {
    click();
    Value rows = Value::array();
    // Pages are offered as text from "1" up and turned back into a number in changePageSelection.
    // With no allies, Cancel is the only row.
    for (size_t p = 1; p <= sortedAlliesPages_.size(); ++p) rows.append(Value(std::to_string(p)));
    rows.append(Value(cancelText()));
    showList(rows, text("comm_select_page", "Select a page"), std::to_string(currentPage_), "alliesChangePage");
}

void XRAlliesLayer::changePageSelection(const Value& selection) {
    if (selection.stringValue() == cancelText()) return;
    const int64_t page = number(selection);
    // Keeps the index used for drawing within the pages. The pages are already cut and sorted, so
    // a redraw is enough.
    if (page < 1 || page > static_cast<int64_t>(sortedAlliesPages_.size())) return;
    currentPage_ = page;
    showYourAlliesPlanksFromConfigure(false);
}

void XRAlliesLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(); }

void XRAlliesLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    const std::string identifier = userData["identifier"].stringValue();
    if (identifier == "alliesChangeSort")
        changeSortSelectionPreferredPageUpdatePlanks(option, Value(int64_t{1}), true);
    else if (identifier == "alliesChangePage")
        changePageSelection(option);
}

void XRAlliesLayer::selectionListClosePopup(const Value& list) {
    shell::sound(this, "cancel_and_back_button_press");
    if (auto shell = baseDelegate()) shell->baseLayerSelectionListDone(this, list.asObject());
}

void XRAlliesLayer::quickProfileSelectedParams(const Value&, const Value& params) {
    click();
    // The parameter is a slot name such as "plank4", and planksData_ gives the ally last drawn
    // there.
    send("XRProfilePopup", Value::dictionary({{"id", planksData_[params.stringValue()]["id"]}}));
}

void XRAlliesLayer::copyArmyCodeParams(const Value& sender, const Value&) {
    click();
    // The sender is the code label itself, so what gets copied is the text on show.
    app::setClipboardText(profile::shownText(std::dynamic_pointer_cast<sg::Node>(sender.asObject())));
    if (auto shell = baseDelegate())
        shell->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", text("allies_army_code_copied", "Agent Code Copied")},
                                     {"message", text("allies_army_code_body",
                                                      "Your agent code has been copied to the clipboard!")}}));
}

void XRAlliesLayer::pressInputParams(const Value&, const Value&) {
    click();
    // The context names the "addAlly:" handler. It returns with the typed text in
    // textEntryViewDoneContext, where runEntry acts on it.
    if (textEntryView_)
        textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 9,
                                                                               XRProfileLayer::entryContext("addAlly:"));
}

void XRAlliesLayer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    profile::runEntry(*this, view.text(), context);
}

void XRAlliesLayer::addAlly(const Value& typed) {
    const std::string code = typed.stringValue();
    // Nothing is sent for an empty entry or for the prompt text, which isn't a code.
    if (code.empty() || code == text("allies_enter_friend_code", "Enter Friend's Code to add to Agents")) return;
    send("add_ally", Value::dictionary({{"army_code", code}}));
}

// Asks for the own list again, so that an added ally appears; the nil sender keeps it free of a
// click.
void XRAlliesLayer::identifierHandleArmyAdd(const Value&, const Value&) {
    // The server's message is shown already: its parser hands it to the shell as a popup.
    yourAlliesSelectedAndParams(Value(), Value());
}

// ---- HIRE AGENTS -------------------------------------------------------------------------------

void XRAlliesLayer::identifierHireAlliesReady(const Value&, const Value& data) {
    auto scene = addScene("menu_hire_allies", data);
    // Cells of the own-allies scene are dropped here too, but the sort and page stay, so going
    // back to that tab returns to the same place.
    planks_.clear();
    auto h = header("menu_hire_allies");
    if (!scene || !h) return;
    setText(h->getChildByName("allies_title_txt"), text("allies_header", "AGENTS:"));
    setText(h->getChildByName("allies_info_txt"),
            text("allies_hire_info", "Hire agents to help you with bosses and wars (each agent brings units to battle)."));
    const float pitch = KTLibrary::useTabletAssets() ? 58 : 75;
    auto self = sharedSelfAs<XRAlliesLayer>();
    Planks rows;
    const auto entries = data["allies"].asArray();
    // A reply without an "allies" array still shows the tab, only with no rows.
    for (size_t i = 0; entries && i < entries->count(); ++i) {
        const Value entry = entries->at(i);
        auto row = clipOf(getAssetForLinkName("plank_hire"));
        if (!row) break;
        if (auto plank = std::dynamic_pointer_cast<XRAlliesPlank>(row->getChildByName("plank"))) {
            plank->populateWithDictionaryAndLoader(entry, self);
            plank->setMovieClipDelegate(self);
        }
        // Subtracting the header's x puts the rows at x 0 in the header's parent. At a pitch of 75
        // the third row has y = -105 - 150 = -255.
        row->setPosition({-h->position().x, -105 - pitch * static_cast<float>(i)});
        // identifierHandleHire finds the hired row by this name and uses the prefix to tell rows
        // from the header's other children.
        row->setInstanceName("ally_" + textOf(entry["id"]));
        rows.push_back(row);
    }
    animatePlanksWithHolderOnTimeline(rows, h, scene.get());
    setTabs(false);
    auto m = menu();
    shell::setScrollHeight(this, pitch * static_cast<float>(rows.size()) + 110 - (m ? m->position().y : 0), true);
}

void XRAlliesLayer::alliesPlankHireSelected(XRAlliesPlank*, const Value& entry) {
    // Sounds at the press, before any answer. The row stays until a reply reports success.
    shell::sound(this, "chaching");
    send("hire_ally", Value::dictionary({{"target_id", entry["id"]}}));
}

void XRAlliesLayer::identifierHandleHire(const Value&, const Value& reply) {
    // The reply's results pass on whole: the result is their "hire_ally".
    const Value data = reply["hire_ally"];
    auto h = header("menu_hire_allies");
    // Nothing changes on a failed hire, or when the player has switched tabs and the hire header
    // is gone.
    if (!data["hire_success"].boolValue() || !h) return;
    if (auto c = std::dynamic_pointer_cast<KTCustomType>(h))
        c->populateWithDictionaryAndLoader(Value::dictionary({{"text", textOf(data["num_allies"])}}), sharedSelfAs<Object>());
    auto hired = h->getChildByName("ally_" + textOf(data["target_id"]));
    // The position is read before removal because it decides below which rows have to move.
    const float removedY = hired ? hired->position().y : 0;
    if (hired) hired->removeFromParent();
    size_t w = 0;
    const auto children = h->children();
    for (const auto& child : children) {
        auto row = clipOf(child);
        if (!row || row->instanceName().find("ally_") == std::string::npos) continue;
        // The cost applies to the whole list, so each remaining row gets the new one, including
        // those above the gap.
        if (auto plank = std::dynamic_pointer_cast<XRAlliesPlank>(row->getChildByName("plank")))
            plank->updateWithDictionaryAndLoader(data["next_cost"], sharedSelfAs<Object>());
        // y falls down the list, so a smaller y means a row below the gap, and only those rise.
        // With no matching row found, nothing moves.
        if (hired && row->position().y < removedY) {
            row->stopAllActions();
            row->runAction(sg::MoveTo::create(kHireShiftSeconds, {row->position().x, row->position().y + kHireShift}));
        }
        ++w;
    }
    auto m = menu();
    shell::setScrollHeight(this, kHireShift * static_cast<float>(w) + 100 - (m ? m->position().y : 0), false);
}
