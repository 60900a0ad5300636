/*
 * Fills, measures, folds and unfolds the plank of one news entry. Filling starts by folding the
 * plank, then sets its texts and images, and last fits the box if the text is short. Unfolding and
 * folding work on the same label box and frame sections.
 */
#include "game/social/news/XRNewsClips.h"

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/text/KTText.h"
#include "game/heroes/XRHeroSupport.h"

using namespace heroes;

std::shared_ptr<KTLabel> XRNewsPlank::infoLabel() const {
    auto clip = clipOf(getChildByName("info_txt_clip"));
    return clip ? std::dynamic_pointer_cast<KTLabel>(clip->getChildByName("info_txt")) : nullptr;
}

// Measures the text itself at kTextWidth, not the current box, so the answer is the same folded or
// unfolded. No label or no text gives 0.
float XRNewsPlank::textHeight() const {
    auto label = infoLabel();
    if (!label) return 0;
    const auto shown = label->string();
    if (!shown || shown->string().empty()) return 0;
    return shown->multiLineSizeWithWidth(label->font(), kTextWidth, label->nsLineBreakMode()).height;
}

void XRNewsPlank::placeText(float height) {
    if (auto label = infoLabel()) {
        // A label keeps the text it drew for its old box when only the box
        // changes: set the text again, so that it is drawn for the new one.
        const auto shown = label->string();
        label->setDimensions({kTextWidth, height});
        if (shown) {
            label->setString(KTText());
            label->setString(*shown);
        }
        // The offset follows the height: the folded box of 31 sits at y -31.
        label->setPosition({0, -height});
    }
}

void XRNewsPlank::populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    // A plank from the reuse pool may still be unfolded from its last entry.
    collapseWithLoader(loader);
    // A reused plank shows no hero card or icon of its last entry.
    if (entry.hasKey("lt")) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(entry["lt"], loader);
    else clear();
    setText(getChildByName("title_txt"), textOf(entry["title"]));
    setText(getChildByName("date_txt"), textOf(entry["date"]));
    if (auto icon = clipOf(getChildByName("news_icon_holder"))) icon->removeChildByName(KTLayerBase::kHolderContentsName);
    if (entry.hasKey("icon")) loadImage(loader, getChildByName("news_icon_holder"), entry["icon"]);
    if (auto label = infoLabel()) {
        label->setAutoblock(false);
        label->setAutoscale(false);
        label->setString(textOf(entry["text"]));
    }
    if (auto arrow = clipOf(getChildByName("arrow")))
        arrow->gotoAndStop(Value(number(entry["times_viewed"]) <= 0 ? "new" : "old"));
    const float h = textHeight();
    // Comes after collapseWithLoader, which shows the button and sets the folded box. A text 30
    // high loses the button and gets a box of 30; one of exactly 45 keeps the button and the box
    // of 31.
    if (h < kFoldedTextLimit) {
        setShown(getChildByName("more_btn"), false);
        placeText(h);
    }
}

float XRNewsPlank::expandWithLoaderPreferredFontSize(const ObjectPtr&, float) {
    setShown(getChildByName("more_btn"), false);
    const float h = textHeight();
    placeText(h);
    const float growth = h > kFoldedTextLimit ? h - kFoldedTextLimit : 0;
    auto middle = getChildByNameSequence("sections|middle");
    auto bottom = getChildByNameSequence("sections|bottom");
    // The scale and the bottom's offset agree for a middle section 2 high. A text of 75 grows the
    // plank by 30: the scale of 16 makes the middle 32, and the bottom sits 2 + 30 below it.
    if (middle) middle->setScaleY(1 + growth / 2);
    if (middle && bottom) bottom->setPosition({bottom->position().x, middle->position().y - 2 - growth});
    return growth;
}

void XRNewsPlank::collapseWithLoader(const ObjectPtr&) {
    setShown(getChildByName("more_btn"), true);
    placeText(kFoldedTextHeight);
    auto middle = getChildByNameSequence("sections|middle");
    auto bottom = getChildByNameSequence("sections|bottom");
    if (middle) middle->setScaleY(1);
    if (middle && bottom) bottom->setPosition({bottom->position().x, middle->position().y - 2});
}
