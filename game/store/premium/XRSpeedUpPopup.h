#pragma once
// Spending premium currency: the speed-up popup offers up to five ways to
// shorten a running construction, each at the server's price, and sends the
// chosen one; the prompt says the player lacks premium currency and opens
// the packs.
//
//   popup_speed_up: centered_contents|popup (name_txt, info_txt, close_btn,
//     buy_favor_btn, favor_txt_wrapper, option_1 .. option_5 (info_txt,
//     cost_txt, buy_btn), top, middle, bottom)
//   popup_favor_prompt_2: background, centered_contents|popup (name_txt, txt,
//     favor_btn|favor_txt, close_btn, top, middle, bottom)

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRSpeedUpPopupContents;

class XRSpeedUpPlankDelegate {
public:
    virtual ~XRSpeedUpPlankDelegate() = default;
    virtual void speedUpPlankPressedWithParams(XRSpeedUpPopupContents* body, const Value& params) = 0;
};

class XRSpeedUpPopupPlank : public KTCustomType {
    XR_OBJECT(XRSpeedUpPopupPlank, KTCustomType)
};

// The body: the balance with the button to the store beside it, and the options.
class XRSpeedUpPopupContents : public XRDelegatedClip {
    XR_OBJECT(XRSpeedUpPopupContents, XRDelegatedClip)
public:
    static constexpr int kOptions = 5;
    void populateWithDictionary(const Value& view);
    void pressPurchaseWithParams(const Value& sender, const Value& params);
    XRSpeedUpPlankDelegate* speedUpPlankDelegate() const;
};

class XRSpeedUpPopup : public XRPopupBase, public XRSpeedUpPlankDelegate {
    XR_OBJECT(XRSpeedUpPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_speed_up", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& view) override;

    void close();
    void pressBuyFavor();
    void speedUpPlankPressedWithParams(XRSpeedUpPopupContents* body, const Value& params) override;

    std::shared_ptr<XRSpeedUpPopupContents> body() const;
};

class XRFavorPromptPopup2 : public KTCustomType {
    XR_OBJECT(XRFavorPromptPopup2, KTCustomType)
};

class XRFavorPromptPopup2Contents : public KTCustomType {
    XR_OBJECT(XRFavorPromptPopup2Contents, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

class XRGetFPPromptPopup : public XRPopupBase {
    XR_OBJECT(XRGetFPPromptPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "oracle/popup_buy_favor.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_favor_prompt_2", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> getFPPromptInterface() const { return mV(); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void pressCloseButton();
    void pressMarketButtonParams(const Value& sender, const Value& params);
};
