/*
 * Clips that fill their named children from a dictionary or with fixed localized words. The fixed
 * words are set once, when the clip is built from its library definition; the dictionary values
 * are set on each populate call. The planks build on one another: each runs its parent's populate
 * first and then adds its own parts, so a time plank also gets the progress bar and icon. The
 * loader is passed along because the icon image is loaded through it.
 */
#include "game/shell/XRTextHolders.h"

#include <algorithm>
#include <cctype>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRLocalizeDataFactory.h"

namespace {

// A key's value into the label; a missing key hands it nothing.
void showKey(const KTMovieClip& clip, const char* child, const Value& dictionary, const char* key) {
    // With the key missing the label is not touched, so a clip that is populated again keeps the
    // text of the time before.
    if (dictionary.isDictionary() && dictionary.hasKey(key))
        shell::setLabelText(clip.getChildByName(child), dictionary.stringForKey(key));
}

void setFixedText(const KTMovieClip& clip, const char* child, const char* key, const char* english) {
    // Checks the child first, so a layout may leave out any of these words.
    if (auto node = clip.getChildByName(child))
        shell::setLabelText(node, XRLocalized(key, english));
}

}  // namespace

void XRLabelWrapper::setLabelText(const std::string& text) { shell::setLabelText(getChildByName("txt"), text); }

float XRLabelWrapper::setLabelTextToSize(const std::string& text) {
    // Returns what sizeToString reports for the fitted text. When "txt" is not a KTLabel, the text
    // is still set but the result is 0, which callers must not take for a real size.
    if (auto label = std::dynamic_pointer_cast<KTLabel>(getChildByName("txt"))) return label->sizeToString(KTText(text));
    setLabelText(text);
    return 0;
}

void XRLabelShadowWrapper::setLabelText(const std::string& text) {
    // The shadow is a second label and must get the same text, or the old words would show behind
    // the new ones.
    XRLabelWrapper::setLabelText(text);
    shell::setLabelText(getChildByName("txt_shadow"), text);
}

void XRTextHolder::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    showKey(*this, "info_txt", dictionary, "text");
}

bool XRHotTextHolder::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition,
                                                   const KTLibraryPtr& library) {
    // The base call has to come first because it sets up the clip whose children are looked up
    // below; if it fails, no text is set.
    if (!KTTextHolder::initWithDefinitionForLibrary(definition, library)) return false;
    setFixedText(*this, "hot_txt", "oracle_hot", "HOT");
    if (auto hot = std::dynamic_pointer_cast<KTLabel>(getChildByName("hot_txt"))) {
        // The stroke needs a real KTLabel; with another kind of node the word is set without an
        // outline.
        hot->setStrokeColor({0, 0, 0});
        hot->setStrokeSize(2);
    }
    setFixedText(*this, "bonus_txt", "oracle_bonus", "BONUS");
    return true;
}

bool XRBestValueTextHolder::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition,
                                                         const KTLibraryPtr& library) {
    // As in the hot holder, the base comes first and its failure is passed on before any child is
    // touched.
    if (!KTTextHolder::initWithDefinitionForLibrary(definition, library)) return false;
    setFixedText(*this, "best_txt", "oracle_best", "BEST");
    setFixedText(*this, "value_txt", "oracle_value", "VALUE");
    setFixedText(*this, "bonus_txt", "oracle_bonus", "BONUS");
    return true;
}

void XRAssetHolder::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    showKey(*this, "name_txt", dictionary, "name");
}

void XRPlankHolder::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(dictionary, loader);
    // The inner plank gets the same dictionary and loader as the holder, so one row dictionary
    // serves both.
    if (auto plank = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("plank")))
        plank->populateWithDictionaryAndLoader(dictionary, loader);
}

void XRRewardPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(dictionary, loader);
    showKey(*this, "reward_txt", dictionary, "reward");
}

void XRItemPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(dictionary, loader);
    auto name = getChildByName("name_txt");
    if (dictionary.isDictionary() && dictionary.hasKey("name")) {
        // The name is upper-cased here, so the dictionary can carry it in normal case.
        shell::setLabelText(name, XRViewData::upperCase(dictionary.stringForKey("name")));
    }
    // The colour does not depend on the name key: a dictionary with just a rarity recolours the
    // text already shown.
    if (auto label = std::dynamic_pointer_cast<KTLabel>(name); label && dictionary.hasKey("rarity"))
        label->setTextColor(XRDefines::getColorForRarityString(dictionary.stringForKey("rarity")));
}

void XRProgressPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(dictionary, loader);
    if (!dictionary.isDictionary()) return;
    if (auto bar = getChildByName("progress_bar")) {
        // Despite its key, the value is used as a fraction where 1 is a full bar: 1.7 is clamped
        // to 1, and 40 would also show as full. The lower limit kMinimumFill keeps the bar from
        // shrinking to nothing or flipping on a negative value.
        const float fill = static_cast<float>(dictionary["percentage"].doubleValue());
        bar->setScaleX(std::clamp(fill, kMinimumFill, 1.f));
    }
    const Value icon = dictionary["icon"];
    if (icon.isNil()) return;
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("holder"));
    // Layouts name the icon's place "holder" or "icon_holder"; the second is tried when the first
    // is missing or is not a holder.
    if (!holder || !holder->isHolder()) holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("icon_holder"));
    if (!holder || !holder->isHolder()) return;
    // Images can be loaded only through a screen; with any other loader, or none, the holder is
    // left as it is.
    if (auto* screen = dynamic_cast<KTLayerBase*>(loader.get())) screen->loadImageToHolderWithFilename(holder.get(), icon);
}

void XRTimePlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRProgressPlank::populateWithDictionaryAndLoader(dictionary, loader);
    if (!dictionary.isDictionary()) return;
    // Both values share the "time_txt" label and the time wins; the xp is shown only when the time
    // key is missing, and with neither key the label keeps its text.
    if (dictionary.hasKey("time")) {
        showKey(*this, "time_txt", dictionary, "time");
    } else {
        showKey(*this, "time_txt", dictionary, "xp");
    }
}
