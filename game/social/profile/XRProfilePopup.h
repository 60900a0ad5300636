#pragma once
// The small profile card over any screen: name, alliance, rank, class,
// faction, leading hero, six top items, status, stats and the newest wall
// post, with duel, war, ally, chat, wall, full-profile and alliance actions.
//
//   popup_profile: background, centered_contents (popup: the card)

#include <memory>
#include <string>

#include "game/heroes/XRLieutenantPlanks.h"
#include "game/shell/XRBases.h"

class XRProfilePopupView : public XRLieutenantCommonPlank {
    XR_OBJECT(XRProfilePopupView, XRLieutenantCommonPlank)
public:
    static constexpr size_t kItemHolders = 6;
    // The class's icon; empty for a class without one.
    static std::string classIcon(const std::string& cls);
    // The faction's icon; empty for anything but 1 to 4.
    static std::string factionIcon(const Value& faction);
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRProfilePopupEmpire : public KTCustomType {
    XR_OBJECT(XRProfilePopupEmpire, KTCustomType)
};

class XRProfilePopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRProfilePopupInterfaceContents, KTCustomType)
};

class XRProfilePopupInterface : public KTCustomType {
    XR_OBJECT(XRProfilePopupInterface, KTCustomType)
};

class XRProfilePopup : public XRPopupBase {
    XR_OBJECT(XRProfilePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popup_profile.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_profile", d); }
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void duel(const Value& sender, const Value& params);
    void invade(const Value& sender, const Value& params);
    void startBattle(const Value& params);
    void ally(const Value& sender, const Value& params);
    void removeAlly(const Value& sender, const Value& params);
    void chat(const Value& sender, const Value& params);
    void profileWall(const Value& sender, const Value& params);
    void profile(const Value& sender, const Value& params);
    void empire(const Value& sender, const Value& params);
    void close();
    void identifierAttackStartResult(const Value& identifier, const Value& data);
    void identifierCanChatWithPlayer(const Value& identifier, const Value& data);

    bool duelBool() const { return duelBool_; }
    // The card.
    std::shared_ptr<XRProfilePopupView> card() const;

private:
    void send(const char* action, const Value& params);
    void ask(const char* identifier, const Value& params);
    void sound(const char* name);
    void closePopup();

    bool duelBool_ = false;
};
