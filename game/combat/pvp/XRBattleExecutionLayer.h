#pragma once
// The finisher after a won fight: the finishing moves as a grid of cards;
// a usable move is sent and the reply shows a success card (EXIT) or a
// failure card (TRY AGAIN unless the server hides it, and EXIT). Leaving
// by the back button asks first.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

// A move card: name, bonus, efficiency, token cost, picture, and the
// requirement of a locked move in place of bonus and efficiency.
class XRBattleExecutePlank : public XRPlank {
    XR_OBJECT(XRBattleExecutePlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& move, const ObjectPtr& loader) override;
};

class XRExecutionPopupResultsRankInfo : public KTCustomType {
    XR_OBJECT(XRExecutionPopupResultsRankInfo, KTCustomType)
};

class XRExecutionPopupResults : public KTCustomType {
    XR_OBJECT(XRExecutionPopupResults, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) override;
};

class XRExecutionPopupInterface : public KTCustomType {
    XR_OBJECT(XRExecutionPopupInterface, KTCustomType)
};

class XRExecutionPopupSubnav : public KTCustomType {
    XR_OBJECT(XRExecutionPopupSubnav, KTCustomType)
};

class XRExecutionPopupSubnavBoss : public KTCustomType {
    XR_OBJECT(XRExecutionPopupSubnavBoss, KTCustomType)
};

class XRBattleExecutionLayer : public XRLayerBase {
    XR_OBJECT(XRBattleExecutionLayer, XRLayerBase)
public:
    static constexpr float kColumnStep = 105, kRowStep = 150;
    static constexpr int kColumns = 3, kResultZ = 1000;

    std::string libraryName() const override { return "battle/menu_execution.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_execution", d); }
    const Value& dataMap() const override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;

    void plankPressedWithParams(const Value& clip, const Value& params);
    void backPressedWithParams(const Value& clip, const Value& params);
    void exitClickParams(const Value& clip, const Value& params);
    void tryAgainClickParams(const Value& clip, const Value& params);
    void identifierSuccess(const Value& identifier, const Value& result);
    void identifierFailure(const Value& identifier, const Value& result);
    void lockScroll(bool lock);

    const std::shared_ptr<KTMovieClip>& subnav() const { return subnav_; }
    // The move card's sound after a success, by the move's name.
    static std::string successSound(const Value& name);

private:
    std::shared_ptr<KTMovieClip> showResult(const Value& result, const char* linkage, const char* name);
    void showSubnav(const char* linkage, const Value& result, bool retry);

    std::shared_ptr<KTMovieClip> subnav_;
};
