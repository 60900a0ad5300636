#pragma once
// One mystery crate: its title and artwork, the chance of each rarity tier
// and every drop of the tier (owned ones in colour, the rest grey), and the
// buttons that open it once, three times or once with a voucher. A purchase
// reply opens the roll popup, or re-rolls the open one; when the popup
// closes, the drops just won light up and the list scrolls to them.

#include <memory>
#include <string>

#include "game/shell/XRBases.h"

class XRCrateLayer : public XRLayerBase {
    XR_OBJECT(XRCrateLayer, XRLayerBase)
public:
    // The tiers in their order of display.
    static constexpr const char* kRarities[] = {"epic", "rare", "uncommon", "common"};
    static constexpr float kScrollPadding = 246.25f;
    static constexpr float kScrollSeconds = 0.6f;

    // Grid constants of the tier lists.
    struct Grid {
        int columns;
        float scale, columnStep, rowStep;
    };
    static Grid grid();

    std::string libraryName() const override { return "oracle/menu_oracle.xml"; }
    const Value& dataMap() const override;
    bool initWithDictionary(const Value& dictionary) override;
    bool layerGoesOnBack() const override { return false; }
    void configureWithDictionary(const Value& dictionary) override;

    std::shared_ptr<KTMovieClip> crateLayerInterface() const { return mV(); }
    void configureCrateButtons();
    void highlightAndScrollToItemsJustWon();

    void backButtonClickedWithParams(const Value& clip, const Value& params);
    void crateBuySingleWithParams(const Value& clip, const Value& params);
    void crateBuyTripleWithParams(const Value& clip, const Value& params);
    void crateVoucherSingleWithParams(const Value& clip, const Value& params);
    void pressItemWithParams(const Value& clip, const Value& params);

    void crateBuySingleIdentifierAndResult(const Value& identifier, const Value& data);
    void crateBuyTripleIdentifierAndResult(const Value& identifier, const Value& data);
    void identifierCratePopupClose(const Value& identifier, const Value& data);
    void identifierGotNewLieutenants(const Value& identifier, const Value& data);

    const Value& rewardItems() const { return rewardItems_; }
    const Value& itemPlankInfo() const { return itemPlankInfo_; }
    const Value& itemsJustWon() const { return itemsJustWon_; }
    const Value& singleCrateActionParams() const { return singleCrateActionParams_; }
    const Value& tripleCrateActionParams() const { return tripleCrateActionParams_; }
    int voucherCount() const { return voucherCount_; }
    bool popupOpen() const { return popupOpen_; }

private:
    // Builds one tier's clip and planks; the height it adds to the list.
    float addTier(const std::string& rarity, const Value& tier, float offset, const Grid& grid);
    void purchaseResult(const Value& data, const char* popupClass);
    void submit(const char* action, const Value& params);

    Value rewardItems_ = Value::dictionary();
    Value rewardOrder_ = Value::array();
    Value itemPlankInfo_ = Value::dictionary();
    Value itemsJustWon_ = Value::array();
    Value singleCrateActionParams_, tripleCrateActionParams_;
    int voucherCount_ = 0;
    bool popupOpen_ = false;
};
