#pragma once
// The seat area of the roster's assign tab: the tab clip (grid and loadout
// holder), its header (seat carousel, make-leader and pick-best buttons,
// equipment totals), the seat carousel and the seat clip with its fade and
// selection animations. They reach the roster only through the hero event
// relay and the operations the roster calls on them.

#include <memory>
#include <string>

#include "framework/ui/widgets/KTCarousel.h"
#include "framework/ui/widgets/KTTableView.h"
#include "platform/scenegraph/Geometry.h"

class XRLieutenantChatBubble : public KTCustomType {
    XR_OBJECT(XRLieutenantChatBubble, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, chat_bubble)
};

class XRLieutenantChair : public KTCustomType {
    XR_OBJECT(XRLieutenantChair, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, empty_glow)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, filled_glow)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, must_fill_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, hero_mask)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, leader_image)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, type_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, star_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, name_txt_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, subname_txt_holder)
    XR_PROPERTY(std::shared_ptr<XRLieutenantChatBubble>, chat_bubble_holder)

    void populateWithDictionaryAndPositionChairLockedAndLoader(const Value& seat, int position, bool locked,
                                                               const ObjectPtr& loader);
    void setForceSelect(bool force);
    void updateLeader(const Value& leader);
    void setSelectState(bool selected);

    // Frame callbacks.
    void updateHeroOnFrameData(const Value& clip, const Value& data);
    void onFadeComplete();
    void makeSelectedOnFrame();
    void makeUnselectedOnFrame();

    // The class whose icon and name the chair shows for a seat entry.
    static Value shownClass(const Value& seat, int position);

private:
    bool pastLabel(const char* label) const;
    void drawNow(const Value& hero, bool fadingIn, bool viaReferences);
    void playIdleOrSelected();
    std::weak_ptr<Object> loader_;
};

class XRLieutenantChairsScroll : public KTCarousel {
    XR_OBJECT(XRLieutenantChairsScroll, KTCarousel)
public:
    void populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) override;
    void onChangeSelectedIndex() override;
    void onTapSelectedIndex() override;
    void onCarouselMove() override;
    void updateChairsForceSelectAndLoader(const Value& seats, const Value& forcedSeat, const ObjectPtr& loader);
    void updateChairSelectedAndLoader(const Value& seat, const ObjectPtr& loader);
    void updateLeaderPositionAndLoader(const Value& leaderSeat, const ObjectPtr& loader);
    Value getSelectedChair() const;
    bool isSelectedChairFilled() const;
    std::shared_ptr<XRLieutenantChair> chairAt(size_t index) const;

    // The ring's slots for a number of seats: {"x", "y", "scale", "opacity"}.
    static Value positionsForSeats(size_t seats);
    // The seat index the ring starts on for the header's "chairs".
    static uint32_t initialIndex(const Value& chairs);
};

class XRLieutenantHeader : public KTCustomType {
    XR_OBJECT(XRLieutenantHeader, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantChairsScroll>, hero_holder)
    void populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) override;
    void updateEquipment(const Value& equipment);
    void setDisableButtons(bool disable);
    void playSound(const std::string& name);
    void makeLeaderData(const Value& clip, const Value& data);
    void pickBest();
    sg::NodePtr named(const char* name) const;

private:
    std::weak_ptr<Object> loader_;
};

class XRLieutenantAssign : public KTTableView {
    XR_OBJECT(XRLieutenantAssign, KTTableView)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantHeader>, header)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, loadout_button_holder)
    void populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader);
    void setDisableButtons(bool disable);
    void loadoutSelectedWithParams(const Value& clip, const Value& params);
};

// Writes a text into a label, or into a label wrapper's "txt".
namespace heroes {
void setWrapperText(const sg::NodePtr& node, const std::string& text);
}
