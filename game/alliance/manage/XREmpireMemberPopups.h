#pragma once
// Join requests and members: two grids of player cards, and the decide
// popup that one card opens with its choice list (view stats, accept /
// reject or promote / demote / remove, cancel). Every decision's reply
// rebuilds the open grid.
//
//   lists:  centered_contents|popup (title, txt, close_btn, holder)
//   cards:  "plank_requests" / "plank_manage", whose "plank" is an
//           XREmpirePendingRequestPlayer (icon_holder, add_remove_btn, star)
//   decide: player (a plank holder)

#include <memory>
#include <string>

#include "game/alliance/manage/XREmpireManageSupport.h"

// The card of one player: the roster card of the alliance menu library,
// loaded through the library cache, above its button.
class XREmpirePendingRequestPlayer : public XRDelegatedClip {
    XR_OBJECT(XREmpirePendingRequestPlayer, XRDelegatedClip)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    // The roster card placed in icon_holder (the library's has gone).
    void showRoster(const KTLibraryPtr& library, const Value& dictionary, const ObjectPtr& loader);
    // The maximum y less the minimum y of a clip's bounds (0 without one).
    static float clipHeight(const sg::NodePtr& clip);
};

class XREmpireMemberListPopup : public XREmpireManagePopupBase {
    XR_OBJECT(XREmpireMemberListPopup, XREmpireManagePopupBase)
public:
    static constexpr float kColumnStep = 100.0f;
    static constexpr float kRowStep = 215.0f;

    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    Planks plankArrayFromPlankData(const Value& rows);
    void identifierDataRefresh(const Value& identifier, const Value& data);
    void actionClose();
    virtual void selectedPlayerWithParams(const Value& clip, const Value& row);
    std::shared_ptr<KTMovieClip> holder() const { return empiremanage::clipAt(contents(), "holder"); }

protected:
    virtual const char* plankLinkage() const = 0;
    virtual void setTexts() = 0;
    // After the card is filled: the manage grid's button label and star.
    virtual void decoratePlank(const std::shared_ptr<KTMovieClip>&, const Value&) {}
    void openDecide(const Value& row);
};

class XREmpirePendingRequestsPopup : public XREmpireMemberListPopup {
    XR_OBJECT(XREmpirePendingRequestsPopup, XREmpireMemberListPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_requests", d); }

protected:
    const char* plankLinkage() const override { return "plank_requests"; }
    void setTexts() override;
};

class XREmpireManagePopup : public XREmpireMemberListPopup {
    XR_OBJECT(XREmpireManagePopup, XREmpireMemberListPopup)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_manage", d); }
    void selectedPlayerWithParams(const Value& clip, const Value& row) override;
    void empireManagePopupSelectedPlayerWithParams(const Value& popup, const Value& row);

protected:
    const char* plankLinkage() const override { return "plank_manage"; }
    void setTexts() override;
    void decoratePlank(const std::shared_ptr<KTMovieClip>& plank, const Value& row) override;
};

class XREmpireDecidePopup : public XRPopupBase {
    XR_OBJECT(XREmpireDecidePopup, XRPopupBase)
public:
    std::string libraryName() const override { return empiremanage::kPopupsLibrary; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_decide", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    void configureWithDictionary(const Value& dictionary) override;

    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);

private:
    Value row_;
};
