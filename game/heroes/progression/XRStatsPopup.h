#pragma once
// "UPGRADE STATS": spending the stat points of level-ups on energy, stamina,
// attack, defense and health. Each "+" adds one to a stat (stamina costs 2
// points, the others 1); the choices go to the server in one action when the
// popup closes, which it does by itself once no point is left. The stat row
// also shows the read-only stats of the player's profile.
//
//   popup_stats: background, centered_contents|popup (title, available_txt,
//   cost_txt, info_txt, close_btn, scrollContents with plank_<stat>|plank)
//   stat row: title (title, expand_contract), info_txt, info_txt_expanded,
//   bonus_txt, points_txt, stat_btn, locked

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRStatsPlank;

class XRStatsPlankDelegate {
public:
    virtual ~XRStatsPlankDelegate() = default;
    virtual void statsPlankIncreaseWithParams(XRStatsPlank* plank, const Value& params) = 0;
    virtual void statsPlankExpandTextWithParams(XRStatsPlank*, const Value&) {}
};

class XRStatsPlankTitle : public KTCustomType {
    XR_OBJECT(XRStatsPlankTitle, KTCustomType)
};

// One stat: name, short and long text, value with its bonus, the "+" button.
class XRStatsPlank : public XRPlank {
    XR_OBJECT(XRStatsPlank, XRPlank)
public:
    // The colour of a negative bonus.
    static constexpr sg::Color3B kNegativeBonusColor{170, 40, 40};

    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // The value with what was added, and the "+" that no points can pay any more switched off for good.
    void updateWithDictionaryAndAllocationAndAvailablePoints(const Value& dictionary, int64_t allocation,
                                                             int64_t pointsLeft);
    // Shows the long text, or hides it when shown; the change of its height.
    float expandText(const Value& dictionary);
    void statsButtonClickedWithParams(const Value& clip, const Value& params);
    void expandClickedWithParams(const Value& clip, const Value& params);
    // "(-3)", "(+4)" or "" for 0.
    static std::string bonusText(int64_t bonus);

private:
    XRStatsPlankDelegate* plankDelegate() const;
    bool expanded_ = false;
};

class XRStatsScrollpane : public KTCustomType {
    XR_OBJECT(XRStatsScrollpane, KTCustomType)
public:
    // The stat keys in row order.
    static constexpr const char* kStats[] = {"energy", "stamina", "attack", "defense", "health"};
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void updateWithDictionaryAndAllocationsAndAvailablePoints(const Value& dictionary, const Value& allocations,
                                                              int64_t pointsLeft);
    // The row holder ("plank_<key>") and its row.
    std::shared_ptr<KTMovieClip> holder(const std::string& key) const;
    std::shared_ptr<XRStatsPlank> plank(const std::string& key) const;
};

class XRStatsPopupHolder : public KTCustomType {
    XR_OBJECT(XRStatsPopupHolder, KTCustomType)
};
class XRStatsPopupInterface : public KTCustomType {
    XR_OBJECT(XRStatsPopupInterface, KTCustomType)
};

class XRStatsPopup : public XRPopupBase, public XRStatsPlankDelegate {
    XR_OBJECT(XRStatsPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_stats.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { statsPopupDelegate_ = std::move(delegate); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void statsPlankIncreaseWithParams(XRStatsPlank* plank, const Value& params) override;
    void statsPlankExpandTextWithParams(XRStatsPlank* plank, const Value& params) override;
    void pressCloseClip(const Value& clip);
    void pressClose();
    void closeAtFrame(const Value& clip, const Value& frame);

    int64_t statPoints() const { return statPoints_; }
    const Value& allocations() const { return allocations_; }
    sg::Size currentSize() const { return currentSize_; }
    std::shared_ptr<KTMovieClip> popup() const;
    std::shared_ptr<XRStatsScrollpane> pane() const;

private:
    Value data_;
    Value allocations_ = Value::dictionary();
    int64_t statPoints_ = 0;
    sg::Size currentSize_;
    bool closing_ = false;
    std::weak_ptr<Object> statsPopupDelegate_;
};
