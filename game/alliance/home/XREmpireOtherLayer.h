#pragma once
// Another alliance: its banner, name, trophies, a two-page info panel and
// its members in pages with the own screen's sorts, with JOIN in the
// shell's secondary menu. It never goes on the back stack.

#include <memory>
#include <string>

#include "game/alliance/home/XREmpireHomeClips.h"
#include "game/alliance/home/XREmpireSupport.h"
#include "game/shell/XRBases.h"

class XREmpireOtherLayer : public XRLayerBase {
    XR_OBJECT(XREmpireOtherLayer, XRLayerBase)
public:
    static constexpr float kBase = 283 + 10;

    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_empire_other", d); }
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;

    std::shared_ptr<XREmpireOtherInterface> otherInterface() const {
        return std::dynamic_pointer_cast<XREmpireOtherInterface>(mV());
    }

    void pageSelect();
    void sortSelect();
    void trophiesWithParams(const Value& clip, const Value& trophies);
    void joinEmpireParams(const Value& clip, const Value& dictionary);
    void pressPlayerPlankWithParams(const Value& clip, const Value& member);
    void changedSort(bool toOrigin);
    void showPlanks(bool toOrigin);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);

    const alliance::Roster& roster() const { return roster_; }

private:
    alliance::Roster roster_;
};
