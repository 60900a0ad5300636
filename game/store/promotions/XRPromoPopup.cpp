/*
 * Fills the detail popup of one promotion and carries out its single action.
 * configureWithDictionary writes the title, lets the inner contents place their own texts, then
 * picks a picture source and attaches the taps. The promotion dictionary itself is the listener's
 * parameter, so pressPromoWithParams needs no stored state. Both the action and the close button
 * end in pressClose.
 */
#include "game/store/promotions/XRPromoPopup.h"

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRPromoPopup, XR_HANDLER("pressPromo:withParams:", pressPromoWithParams),
            XR_HANDLER("pressClose", pressClose));

using namespace storeclips;
using XRViewData::textForm;

namespace {

// The text into the child, or the child hidden without it.
void textOrHide(KTMovieClip& root, const char* child, const Value& text) {
    // Only nil hides the child; an empty text still counts as present and is written.
    auto node = root.getChildByName(child);
    show(node, !text.isNil());
    if (!text.isNil()) setText(node, textForm(text));
}

}  // namespace

void XRPromoPopupInnerContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    textOrHide(*this, "promo_header_txt", d["popup_title"]);
    textOrHide(*this, "subheader_txt", d["popup_subtitle"]);
    textOrHide(*this, "item_list_txt", d["popup_description"]);
    if (auto list = std::dynamic_pointer_cast<KTLabel>(getChildByName("item_list_txt"))) list->setVerticalAlignment(2);
    textOrHide(*this, "time_txt", d["promo_duration"]);
    // Hidden on the same condition under which configureWithDictionary puts the tap on the whole
    // contents, so the two tests must stay alike.
    textOrHide(*this, "promo_button", d["button_text"]);
}

std::shared_ptr<KTMovieClip> XRPromoPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRPromoPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRPromoPopup::body() const { return clipAt(mV(), "centered_contents|popup"); }

void XRPromoPopup::configureWithDictionary(const Value& d) {
    auto popup = body();
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    setText(popup->getChildByName("title_txt"), textForm(d["title"]));
    // The inner contents fill themselves through the virtual populate call, so this method needn't
    // know their type.
    auto contents = clipAt(popup, "contents");
    if (contents) contents->populateWithDictionaryAndLoader(d, self);

    auto holder = clipAt(contents, "image_holder");
    // Library art needs both the file and the symbol's name; with either one absent the popup
    // falls back to a plain image.
    if (!d["popup_xml"].isNil() && !d["popup_linkage"].isNil()) {
        // The library may finish loading after the popup has closed. Weak references let the
        // completion notice that and do nothing, instead of keeping the popup alive until then.
        std::weak_ptr<KTMovieClip> weakHolder = holder;
        auto weakSelf = weakSelfAs<XRPromoPopup>();
        const std::string linkage = textForm(d["popup_linkage"]);
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
            textForm(d["popup_xml"]), [weakHolder, weakSelf, linkage](const KTLibraryPtr& library) {
                auto target = weakHolder.lock();
                auto me = weakSelf.lock();
                if (!library || !target || !me) return;
                if (auto art = me->getAssetForLinkNameInLibrary(linkage, library))
                    target->addChildWithName(art, "override_contents");
            });
    } else {
        // A localized picture wins over the general one when the promotion has both.
        const Value localizedImage = d["popup_localized_img"];
        loadImage(self, holder, localizedImage.isNil() ? d["popup_img"] : localizedImage, true);
    }

    listen(d["button_text"].isNil() ? contents : clipAt(contents, "promo_button"), self, "pressPromo:withParams:", d);
    listen(clipAt(popup, "close_btn"), self, "pressClose");
}

void XRPromoPopup::pressPromoWithParams(const Value&, const Value& promo) {
    const Value identifier = promo["optional_identifier"];
    const Value extra = promo["optional_params"];
    // Missing or empty parameters become a fresh dictionary, others are copied, so adding promo_id
    // below doesn't write into the promotion.
    Value params = extra.isDictionary() && extra.count() > 0 ? extra.copy() : Value::dictionary();
    params.setObjectForKey(Value("promo_id"), promo["promo_id"]);
    if (auto shell = baseDelegate())
        shell->baseLayerGetSceneInformationWithParams(this, identifier.isNil() ? Value("XROracleLayer") : identifier,
                                                      params);
    // The request goes out first, while this popup is still open as its sender; closing follows
    // even if the shell is gone, and then does nothing.
    pressClose();
}

void XRPromoPopup::pressClose() {
    if (auto shell = baseDelegate()) {
        shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
        shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
    }
}
