#pragma once
// The allies screen (the texts call allies "agents"): YOUR AGENTS, the
// player's allies in a grid of 60 to a page, sorted by level, name, rank or
// alliance, with the player's own code to copy and a field for another
// player's code; HIRE AGENTS, players offered for hire, a row each.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

class XRAlliesPlank;

class XRAlliesPlankDelegate {
public:
    virtual ~XRAlliesPlankDelegate() = default;
    virtual void alliesPlankHireSelected(XRAlliesPlank* plank, const Value& entry) = 0;
};

class XRAlliesInterface : public KTCustomType {
    XR_OBJECT(XRAlliesInterface, KTCustomType)
};

class XRAlliesTabs : public KTCustomType {
    XR_OBJECT(XRAlliesTabs, KTCustomType)
};

class XRAlliesSortButton : public KTCustomType {
    XR_OBJECT(XRAlliesSortButton, KTCustomType)
};

// The YOUR AGENTS header: the count, the own code, the code field and the
// sort and page buttons.
class XRAlliesYourHeader : public KTCustomType {
    XR_OBJECT(XRAlliesYourHeader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void setSortText(const std::string& text);
    void setPageText(const Value& page);
};

// A cell of the allies grid: the ally's hero card, name, level and alliance.
class XRAlliesCell : public XRLieutenantCommonPlank {
    XR_OBJECT(XRAlliesCell, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& ally, const ObjectPtr& loader) override;
};

// A hire row: the player's hero card, name, alliance, level, cost and HIRE.
class XRAlliesPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRAlliesPlank, XRLieutenantCommonPlank)
public:
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader);
    void hireParams(const Value& sender, const Value& entry);
    XRAlliesPlankDelegate* alliesPlankDelegate() const;
};

class XRAlliesLayer : public XRLayerBase, public XRAlliesPlankDelegate, public KTTextEntryViewDelegate {
    XR_OBJECT(XRAlliesLayer, XRLayerBase)
public:
    static constexpr size_t kPageSize = 60;
    // Rows of the hire list rise by this much when one above goes, on either device.
    static constexpr float kHireShift = 70;
    static constexpr float kHireShiftSeconds = 0.25f;

    std::string libraryName() const override { return "allies/menu_allies.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool isOwnDelegate() const override { return true; }
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;
    void movedToForegroundAfterInterval() override;
    void onExit() override;
    // What the shell's alliance button opens the screen with.
    static Value defaultParams();

    // ---- tabs ----
    void yourAlliesSelectedAndParams(const Value& sender, const Value& params);
    void hireAlliesSelectedAndParams(const Value& sender, const Value& params);

    // ---- YOUR AGENTS ----
    void identifierYourAlliesReady(const Value& identifier, const Value& data);
    // False when the selection names no sort (nothing is sorted or drawn).
    bool changeSortSelectionPreferredPageUpdatePlanks(const Value& selection, const Value& page, bool update);
    void configureYourAllies();
    void showYourAlliesPlanksFromConfigure(bool fromConfigure);
    void changeSortSelectWithParams(const Value& sender, const Value& params);
    void changePageSelectWithParams(const Value& sender, const Value& params);
    void changePageSelection(const Value& selection);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    void quickProfileSelectedParams(const Value& sender, const Value& params);
    void copyArmyCodeParams(const Value& sender, const Value& params);
    void pressInputParams(const Value& sender, const Value& params);
    void addAlly(const Value& text);
    void identifierHandleArmyAdd(const Value& identifier, const Value& data);

    // ---- HIRE AGENTS ----
    void identifierHireAlliesReady(const Value& identifier, const Value& data);
    void alliesPlankHireSelected(XRAlliesPlank* plank, const Value& entry) override;
    void identifierHandleHire(const Value& identifier, const Value& data);

    // ---- text entry ----
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return false; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return 6; }
    std::optional<int> textEntryViewAutoCapitalization(KTTextEntryView&) override { return 3; }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;

    // ---- state ----
    const Value& yourAlliesDict() const { return yourAlliesDict_; }
    const std::vector<std::vector<Value>>& sortedAlliesPages() const { return sortedAlliesPages_; }
    const std::string& currentSort() const { return currentSort_; }
    int64_t currentPage() const { return currentPage_; }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    std::shared_ptr<KTMovieClip> menu() const;
    // The header of the scene shown ("menu_your_allies" or "menu_hire_allies").
    std::shared_ptr<KTMovieClip> header(const std::string& scene) const;
    sg::NodePtr part(const std::string& path) const;

    // Sorts the allies by one of the four sort texts; false for another text.
    static bool sortAllies(std::vector<Value>& allies, const std::string& sort);

private:
    void click();
    void ask(const char* identifier, const Value& params);
    void send(const char* action, const Value& params);
    void showList(const Value& rows, const std::string& title, const std::string& current, const char* identifier);
    std::shared_ptr<KTMovieClip> addScene(const std::string& linkage, const Value& view);
    void setTabs(bool yours);

    Value yourAlliesDict_;
    std::vector<std::vector<Value>> sortedAlliesPages_;
    std::string currentSort_, defaultSort_;
    int64_t currentPage_ = 0;
    std::map<std::string, std::shared_ptr<KTMovieClip>> planks_;
    Value planksData_ = Value::dictionary();
    std::shared_ptr<KTTextEntryView> textEntryView_;
};
