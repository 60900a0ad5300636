/*
 * Lays out a scratch card's odds as a column of planks, and fills the profile's plank for one card
 * type. The popup's configureWithDictionary wires the close button and title, then hands the
 * groups to setUpDataPlanks, which creates a header plank per group and a prize plank per prize.
 * Planks write their own texts; the popup decides only their order and position.
 */
#include "game/store/promotions/XRScratchOddsPopup.h"

#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRScratchOddsPopup, XR_HANDLER("pressClose:", pressClose));

using namespace storeclips;
using XRViewData::localized;

void XRScratchOddsGroupPlank::populateWithDictionaryAndLoader(const Value& group, const ObjectPtr&) {
    setText(getChildByName("title_txt"), group.stringForKey("header"));
}

void XRScratchOddsPrizesPlank::populateWithDictionaryAndLoader(const Value& prize, const ObjectPtr&) {
    // The names are kept in one array because the same three labels are coloured again below.
    const char* labels[] = {"number_txt", "prize_txt", "odds_txt"};
    setText(getChildByName(labels[0]), prize.objectForKey("index").stringValue());
    setText(getChildByName(labels[1]), prize.stringForKey("name"));
    setText(getChildByName(labels[2]), prize.objectForKey("odds").stringValue());
    const Value color = prize.objectForKey("color");
    // Without a colour the labels keep the one they already have.
    if (!color.isDictionary()) return;
    // Components are expected within 0 to 255, as the cast keeps just the low byte.
    auto byte = [&](const char* key) { return static_cast<uint8_t>(color.longForKey(key)); };
    for (const char* label : labels) setTextColor(getChildByName(label), {byte("r"), byte("g"), byte("b")});
}

bool XRScratchOddsPopup::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("popup_odds", dictionary);
}

std::shared_ptr<KTMovieClip> XRScratchOddsPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRScratchOddsPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRScratchOddsPopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    listen(clipAt(popup, "close_btn"), sharedSelfAs<Object>(), "pressClose:");
    setTextAt(popup, "title_txt", d.stringForKey("title"));
    setUpDataPlanks(d.objectForKey("scratcher_groups"));
}

// Without a shell there is nobody to play the click or close the popup, so the tap has no effect.
void XRScratchOddsPopup::pressClose(const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRScratchOddsPopup::setUpDataPlanks(const Value& groups) {
    auto scroll = clipAt(mV(), "centered_contents|popup|odds_scroll");
    auto list = groups.asArray();
    if (!scroll || !list) return;
    auto self = sharedSelfAs<Object>();
    // y runs downward from 0. A group with two prizes puts its header at 0 and the prizes at -50
    // and -62, and the next header at -74.
    float y = 0;
    for (size_t g = 0; g < list->count(); ++g) {
        const Value group = list->at(g);
        if (auto plank = clipOf(getAssetForLinkName("plank_odds"))) {
            plank->populateWithDictionaryAndLoader(group, self);
            plank->setPosition({0, y});
            scroll->addChildWithName(plank, "plank_group_" + std::to_string(g));
        }
        // The step is taken even if the plank's asset was missing, so the positions of the rest
        // don't depend on it.
        y -= kGroupStep;
        const Value prizes = group.objectForKey("prizes");
        for (size_t p = 0; p < prizes.count(); ++p) {
            if (auto plank = clipOf(getAssetForLinkName("plank_prizes"))) {
                plank->populateWithDictionaryAndLoader(prizes.at(p), self);
                plank->setPosition({kPrizeIndent, y});
                // Group and prize index together keep the child names distinct within the
                // scroller: the first prize of the second group is plank_prize_1_0.
                scroll->addChildWithName(plank, "plank_prize_" + std::to_string(g) + "_" + std::to_string(p));
            }
            y -= kPrizeStep;
        }
    }
}

// Only texts and the picture are set here; no listener is attached to the button. The screen is
// passed on for the image load.
void XRProfileScratchers::configureWithDictionaryAndLoader(const Value& d, const ObjectPtr& screen) {
    setTextAt(sharedSelfAs<KTMovieClip>(), "use_scratcher|btn|txt", localized("profile_scratch", "SCRATCH"));
    setText(getChildByName("total_title_txt"), localized("profile_total", "Total:"));
    setText(getChildByName("info_txt"), d.stringForKey("scratcher_desc"));
    setText(getChildByName("total_txt"), d.objectForKey("amt").stringValue());
    loadImage(screen, clipOf(getChildByName("scratcher_img_holder")), d.objectForKey("profile_img"), false);
}
