#pragma once
// Summoning a boss fight of one's own: the boss's name, the items the
// summon needs (owned / needed) in two columns, and CREATE; when blocked,
// the locked button and, with a gift id, a request for the missing items
// from friends. A successful summon opens the first-person fight.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRBossSummonPopupContents : public KTCustomType {
    XR_OBJECT(XRBossSummonPopupContents, KTCustomType)
};

class XRBossSummonPopupInterfaceContents : public KTCustomType {
    XR_OBJECT(XRBossSummonPopupInterfaceContents, KTCustomType)
};

class XRBossSummonPopupInterface : public KTCustomType {
    XR_OBJECT(XRBossSummonPopupInterface, KTCustomType)
};

class XRBossSummonPopup : public XRPopupBase {
    XR_OBJECT(XRBossSummonPopup, XRPopupBase)
public:
    static constexpr float kColumnStep = 145, kRowStep = 80;

    std::string libraryName() const override { return "tech_lab/tech_lab.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_create_boss", d); }
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void actionClose(const Value& clip);
    void actionRequestItemsWithParams(const Value& clip, const Value& params);
    void actionCreateWithParams(const Value& clip, const Value& params);
    void assetClickWithParams(const Value& clip, const Value& params);
    void identifierMoreComponentInfo(const Value&, const Value&) {}
    void identifierBossCreateResult(const Value& identifier, const Value& data);

    std::shared_ptr<KTMovieClip> contents() const;
    bool summonAllowed() const { return allowed_; }

private:
    void close();

    Value record_;
    bool allowed_ = true;
};
