/*
 * Turns loosely typed hero entries into records and plain values, and wraps clip operations so
 * that screens need no null checks of their own. Data goes through heroRecord first and is then
 * read with number and textOf, which give 0 or an empty text for unusable input. Clip calls go
 * through clipOf, which yields null for a missing or different node. Pictures and sounds need a
 * loader that is a KTLayerBase, since the layer or its delegate does the work.
 */
#include "game/heroes/XRHeroSupport.h"

#include <algorithm>
#include <cstdint>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Url.h"

namespace heroes {

// A dictionary that is a KTRecordBase already goes to recordFromValue; a plain one is read field
// by field into a mutable record and then copied.
std::shared_ptr<XRLieutenantItem> heroRecord(const Value& entry) {
    DictionaryPtr dictionary = entry.asDictionary();
    if (!dictionary) return nullptr;
    if (std::dynamic_pointer_cast<KTRecordBase>(dictionary)) return XRLieutenantItem::recordFromValue(entry);
    auto read = XRMutableLieutenantItem::populateForServerWithTranslations(entry, Value());
    for (size_t i = 0; i < dictionary->count(); ++i) {
        const Value key = dictionary->keyAt(i);
        // Only keys the reader left absent are filled from the entry, so a translated or converted
        // field is not overwritten by its raw form.
        if (read->objectForKey(key).isAbsent()) read->setObjectForKey(key, dictionary->valueAt(i));
    }
    return make<XRLieutenantItem>(*read);
}

Value heroValue(const Value& entry) {
    auto record = heroRecord(entry);
    return record ? record->asValue() : Value();
}

int64_t number(const Value& v) {
    // Held well inside the range, so that the next star or level is a number too.
    constexpr int64_t kLimit = int64_t(1) << 62;
    // The largest int64 comes back as 4611686018427387904, so a caller may add 1 without overflow.
    return std::clamp<int64_t>(KTConstants::int64ValueOf(v), -kLimit, kLimit);
}

std::string textOf(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNumber()) return std::to_string(v.longValue());
    // Anything else, an absent value included, becomes an empty text, which callers use as the
    // test for a missing field.
    return std::string();
}

bool isOwned(const Value& hero) {
    const Value owned = hero.objectForKey("owned");
    return !owned.isNil() && number(owned) > 0;
}

std::vector<std::string> classesOf(const Value& hero) {
    std::vector<std::string> out;
    // An element that is neither text nor number still adds an empty text, so positions match
    // those in the array.
    if (auto list = hero.objectForKey("classes").asArray())
        for (const Value& c : *list) out.push_back(textOf(c));
    return out;
}

bool hasClass(const Value& hero, const std::string& cls) {
    for (const auto& c : classesOf(hero))
        if (c == cls) return true;
    return false;
}

bool sameHero(const Value& a, const Value& b) {
    // Without this test two values that are not dictionaries would compare as 0 and 0 and count as
    // the same hero.
    if (!a.isDictionary() || !b.isDictionary()) return false;
    return number(a.objectForKey("item_id")) == number(b.objectForKey("item_id")) &&
           number(a.objectForKey("item_category")) == number(b.objectForKey("item_category"));
}

Value wornSkinId(const Value& hero) {
    const int64_t worn = number(hero.objectForKey("currentSkinSelection"));
    Value found;
    if (auto skins = hero.objectForKey("skinChoices").asArray())
        for (const Value& skin : *skins) {
            const Value id = skin.objectForKey("unlockId");
            // The nil test keeps a skin without an id from matching a hero without a selection, as
            // both would read as 0. The loop goes on after a match, so a later one replaces it.
            if (!id.isNil() && number(id) == worn) found = id;
        }
    return found;
}

// With 3 seats available, "4" and "5" are locked and "3" is open. A seat name outside these three
// is reported as open.
bool seatLocked(const std::string& seat, int64_t seatsAvailable) {
    return (seat == "5" && seatsAvailable <= 4) || (seat == "4" && seatsAvailable <= 3) ||
           (seat == "3" && seatsAvailable <= 2);
}

std::string text(std::string_view key, std::string_view english) { return XRRecordText::localized(key, english); }

std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values) {
    return XRRecordText::format(key, english, values);
}

std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }

void setText(const sg::NodePtr& node, const std::string& value) { shell::setLabelText(node, value); }

void setButtonText(const sg::NodePtr& button, const std::string& value) {
    if (auto clip = clipOf(button)) setText(clip->getChildByNameSequence("btn|txt"), value);
}

void setShown(const sg::NodePtr& node, bool shown) {
    if (node) node->setVisible(shown);
}

void empty(const sg::NodePtr& holder) {
    if (auto clip = clipOf(holder)) clip->removeAllChildren();
}

void setGrey(const sg::NodePtr& node, bool grey, uint8_t offset) {
    auto clip = clipOf(node);
    if (!clip) return;
    clip->setGrayscale(grey);
    // Set on each call, so a call with the default offset also clears an earlier tint.
    clip->setColorOffset(sg::Color4B{offset, offset, offset, 0});
}

void setEnabledLook(const sg::NodePtr& node, bool enabled) {
    auto clip = clipOf(node);
    if (!clip) return;
    clip->setOpacity(enabled ? 255 : 100);
    clip->setMouseEnabled(enabled);
}

std::string libraryAddress(const Value& holderFilename) {
    const std::string name = textOf(holderFilename);
    // An empty name stays empty instead of becoming the bare address of the graphics folder.
    if (name.empty() || name.find("://") != std::string::npos) return name;
    // A name with a scheme is an address already: the hero records name
    // their library by the graphics address, which offline is "offline:/graphics/".
    if (const Url url = Url::parse(name); url.isValid() && !url.scheme().empty()) return name;
    return XRLayerBase::graphicsShortUrl() + name;
}

KTLayerBase* layerOf(const ObjectPtr& loader) { return dynamic_cast<KTLayerBase*>(loader.get()); }

void loadImage(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& filename) {
    auto clip = clipOf(holder);
    KTLayerBase* layer = layerOf(loader);
    // The holder's old content stays when there is no file name, so callers that refill a holder
    // empty it first.
    if (!clip || !layer || filename.isNil() || textOf(filename).empty()) return;
    layer->loadImageToHolderWithFilename(clip.get(), filename);
}

void playSound(const ObjectPtr& loader, const std::string& name) {
    if (KTLayerBase* layer = layerOf(loader))
        if (auto d = layer->baseDelegate()) d->baseLayerPlaySound(layer, name);
}

void listen(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler, const Value& params) {
    auto clip = clipOf(node);
    if (!clip || !target) return;
    // Taking off the same target and handler first keeps a repeated setup from firing twice per
    // click, and lets new params replace the old ones. Listeners with another handler name stay.
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

}  // namespace heroes
