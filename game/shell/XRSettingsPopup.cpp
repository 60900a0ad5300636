/*
 * Builds a settings popup from a dictionary of sections and rows, applies changes as the player
 * makes them, and submits the values on closing. A change travels from a toggle or slider to its
 * plank, which passes itself on to the popup; the popup finds the plank's row data, maps its
 * "settingId" to a selector and performs it. The setters reach the sound player, the sound bridge
 * or the settings flags. plankParams_, filled while the rows are built, links a plank to its row
 * for live changes, scrolling and saving, so configuration must come first.
 */
#include "game/shell/XRSettingsPopup.h"

#include <algorithm>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/sound/KTSoundPlayer.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRSettingsShared.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "sound/bridge/XRSoundBridge.h"

// The strings here must match those in selectorForSettingsKey() letter for letter, final colon
// included, because controlValueChangedDidFinish() performs setters by name. A new live setting
// needs an entry in both places.
XR_HANDLERS(XRSettingsPopup, XR_HANDLER("pressClose:", pressClose),
            XR_HANDLER("setMusicVolumeToValue:", setMusicVolumeToValue),
            XR_HANDLER("setSoundEffectsVolumeToValue:", setSoundEffectsVolumeToValue),
            XR_HANDLER("setMusicToState:", setMusicToState),
            XR_HANDLER("setSoundEffectsToState:", setSoundEffectsToState),
            XR_HANDLER("setParticlesToState:", setParticlesToState),
            XR_HANDLER("setBackgroundReticleToState:", setBackgroundReticleToState),
            XR_HANDLER("setAdvancedShadersToState:", setAdvancedShadersToState),
            XR_HANDLER("setExpandProfileToState:", setExpandProfileToState),
            XR_HANDLER("setShowGoreToState:", setShowGoreToState),
            XR_HANDLER("setNewEmpireBattleToState:", setNewEmpireBattleToState));

namespace {

// Clamps while the value is still a signed 64-bit number, so the narrowing cast cannot wrap: -5
// gives 0 and 250 gives 100.
uint32_t percent(const Value& value) { return static_cast<uint32_t>(std::clamp<int64_t>(value.longValue(), 0, 100)); }

}  // namespace

// ---- rows --------------------------------------------------------------------------------------

void XRSettingsPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    shell::setLabelText(getChildByName("txt"), dictionary.objectForKey("text").stringValue());
}

// A plank with no value of its own throws. saveSettings() calls this for rows that carry a
// "settingId", so a plank class used for such a row must override it.
Value XRSettingsPlank::plankValue() const { throw UnrecognizedOperation(className(), "plankValue"); }

// Replaces the inner control with the plank itself as the sender. The popup looks rows up by plank
// pointer, so passing the toggle or slider through would find no "settingId".
void XRSettingsPlank::controlValueChangedDidFinish(const ObjectPtr&, const Value& value, bool finished) {
    if (auto* d = controlDelegate()) d->controlValueChangedDidFinish(sharedSelfAs<Object>(), value, finished);
}

// Null when the child is missing or is of another type; the callers check for both cases at once.
std::shared_ptr<XRToggle> XRSettingsTogglePlank::toggle() const {
    return std::dynamic_pointer_cast<XRToggle>(getChildByName("on_off_toggle_effects"));
}

void XRSettingsTogglePlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRSettingsPlank::populateWithDictionaryAndLoader(dictionary, loader);
    auto t = toggle();
    if (!t) return;
    t->setMovieClipDelegate(sharedSelfAs<Object>());
    t->populateWithDictionaryAndLoader(dictionary, loader);
    t->silentlySetToggleValue(dictionary.objectForKey("value").boolValue());
}

// A plank without its toggle reads as false, and that false is what gets saved.
Value XRSettingsTogglePlank::plankValue() const {
    auto t = toggle();
    return Value(t && t->currentValue());
}

std::shared_ptr<XRSliderControl> XRSettingsVolumePlank::slider() const {
    return std::dynamic_pointer_cast<XRSliderControl>(getChildByName("volume_slider"));
}

void XRSettingsVolumePlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRSettingsPlank::populateWithDictionaryAndLoader(dictionary, loader);
    auto s = slider();
    if (!s) return;
    s->populateWithDictionaryAndLoader(dictionary, loader);
    s->setMovieClipDelegate(sharedSelfAs<Object>());
    s->silentlySetSliderToValue(dictionary.objectForKey("value").longValue());
}

// Without a slider the value is 0, widened to 64 bits like any other slider reading.
Value XRSettingsVolumePlank::plankValue() const {
    auto s = slider();
    return Value(static_cast<int64_t>(s ? s->sliderValue() : 0));
}

// ---- the popup ---------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRSettingsPopup::scaledContents() { return settings::clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRSettingsPopup::centeredContents() { return settings::clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRSettingsPopup::holder() const { return settings::clipAt(mV(), "centered_contents|popup|holder"); }

// The pointer serves only as a lookup key and is not dereferenced here. A plank that was not
// registered yields an empty Value.
Value XRSettingsPopup::plankParams(const XRSettingsPlank* plank) const {
    auto found = plankParams_.find(plank);
    return found == plankParams_.end() ? Value() : found->second;
}

// Stacks the rows of the sections in one column, running downwards into negative y, and returns
// the y below the last one. Two rows 40 high sit at 0 and -40, and the result is -80. A section
// that is not an array is skipped.
float XRSettingsPopup::configurePlanksWithData(const Value& dictionary) {
    float y = 0;
    int n = 0;
    auto pane = holder();
    auto self = sharedSelfAs<Object>();
    if (auto sections = dictionary.objectForKey("sections").asArray()) {
        for (const Value& section : *sections) {
            auto rows = section.asArray();
            if (!rows) continue;
            for (const Value& row : *rows) {
                // Counts rows that fail to load too, so names follow the position in the data: if
                // the second of three fails, the children are Plank_1 and Plank_3.
                ++n;
                auto plank = std::dynamic_pointer_cast<XRSettingsPlank>(getAssetForLinkName(row.objectForKey("asset").stringValue()));
                if (!plank) {
                    XR_LOG_ERROR("settings row %@ names no plank of the library", row.objectForKey("asset"));
                    // Skipping before y moves means a failed row leaves no gap in the column.
                    continue;
                }
                plank->setMovieClipDelegate(self);
                plank->populateWithDictionaryAndLoader(row, self);
                planks_.push_back(plank);
                // Must use the same plank object that is shown, since later lookups compare
                // addresses.
                plankParams_[plank.get()] = row;
                if (pane) pane->addChildWithName(plank, "Plank_" + std::to_string(n));
                plank->setPosition({plank->position().x, y});
                y -= settings::heightOf(plank);
            }
        }
    }
    return y;
}

void XRSettingsPopup::configureWithDictionary(const Value& dictionary) {
    const float y = configurePlanksWithData(dictionary);
    auto pane = holder();
    if (pane) {
        pane->setScrollRubberBanding(true);
        pane->setScrollAutoSize(false);
        // The column's end is zero or negative, so it is negated to give a height: -80 becomes 80.
        KTScrollPane::forceScrollContentSize(*pane, {0, -y}, true);
    }
    settings::setTextAt(mV(), "centered_contents|popup|title",
                        XRViewData::localized("settings_popup_title_caps", "SETTINGS"));
    // "scrollTo" is matched against a row's "text", the label shown, not its "settingId". The
    // first match wins, and with no match the pane stays where it is.
    if (const Value target = dictionary.objectForKey("scrollTo"); target.isText() && pane) {
        for (const auto& plank : planks_) {
            if (plankParams(plank.get()).objectForKey("text") != target) continue;
            // Row positions are negative, so subtracting one moves the target further down: from a
            // scroll top of 0, a row at -120 gives 120.
            auto scroll = KTScrollTo::actionWithDurationTo(static_cast<float>(kScrollSeconds),
                                                           {0, pane->scrollTop() - plank->position().y});
            pane->runAction(sg::EaseElasticInOut::create(scroll, kScrollElasticPeriod));
            break;
        }
    }
    settings::bindClickAt(mV(), "centered_contents|popup|close_btn", sharedSelfAs<Object>(), "pressClose:");
}

// An id that is not in the table gives an empty string. Such a setting has no immediate effect,
// but saveSettings() still submits it.
std::string XRSettingsPopup::selectorForSettingsKey(const std::string& settingId) {
    static const std::map<std::string, std::string> table = {
        {"BGM_volume", "setMusicVolumeToValue:"},
        {"SFX_volume", "setSoundEffectsVolumeToValue:"},
        {"BGM", "setMusicToState:"},
        {"SFX", "setSoundEffectsToState:"},
        {"particles", "setParticlesToState:"},
        {"showBackgroundReticle", "setBackgroundReticleToState:"},
        {"advancedShaders", "setAdvancedShadersToState:"},
        {"expandProfile", "setExpandProfileToState:"},
        {"showGore", "setShowGoreToState:"},
        {"newEmpireBattle", "setNewEmpireBattleToState:"},
    };
    auto found = table.find(settingId);
    return found == table.end() ? std::string() : found->second;
}

// Runs the setter on unfinished changes as well, so a volume can follow the slider during a drag.
// The click sound waits for the finished change and plays even if the row has no setter.
void XRSettingsPopup::controlValueChangedDidFinish(const ObjectPtr& control, const Value& value, bool finished) {
    const auto* plank = dynamic_cast<const XRSettingsPlank*>(control.get());
    const std::string setter = plank ? selectorForSettingsKey(plankParams(plank).objectForKey("settingId").stringValue())
                                     : std::string();
    if (!setter.empty()) perform(setter, {value});
    if (finished)
        if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
}

// The player and the bridge get the same clamped volume, and either may be absent without stopping
// the other.
void XRSettingsPopup::setMusicVolumeToValue(const Value& value) {
    const uint32_t v = percent(value);
    if (auto player = KTSoundPlayer::player()) player->setMusicVolume(v);
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->updateMusicVolume(v);
}

void XRSettingsPopup::setSoundEffectsVolumeToValue(const Value& value) {
    const uint32_t v = percent(value);
    if (auto player = KTSoundPlayer::player()) player->setSoundEffectVolume(v);
    if (auto* bridge = XRSoundBridge::sharedBridge()) bridge->updateSFXVolume(v);
}

// The player stores muting, the inverse of the switch, hence the negation. When turning on, the
// mute is lifted before the music and its confirming sound are requested. Without a delegate only
// the mute state changes.
void XRSettingsPopup::setMusicToState(const Value& value) {
    const bool on = value.boolValue();
    if (auto player = KTSoundPlayer::player()) player->setMusicMuted(!on);
    auto d = baseDelegate();
    if (!d) return;
    if (!on) {
        d->baseLayerPlaySound(this, "music_off");
    } else {
        d->baseLayerStartMusic(this);
        d->baseLayerPlaySound(this, "music_on");
    }
}

// Unmutes before asking for "sfx_on", so that sound is requested with effects already enabled.
void XRSettingsPopup::setSoundEffectsToState(const Value& value) {
    const bool on = value.boolValue();
    if (auto player = KTSoundPlayer::player()) player->setSoundEffectMuted(!on);
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, on ? "sfx_on" : "sfx_off");
}

void XRSettingsPopup::setParticlesToState(const Value& value) { KTSettingsFlags::setParticlesOn(value.boolValue()); }
void XRSettingsPopup::setBackgroundReticleToState(const Value& value) {
    KTSettingsFlags::setShowBackgroundReticleOn(value.boolValue());
}
void XRSettingsPopup::setAdvancedShadersToState(const Value& value) {
    KTSettingsFlags::setAdvancedShadersOn(value.boolValue());
}
void XRSettingsPopup::setExpandProfileToState(const Value& value) { KTSettingsFlags::setExpandProfileOn(value.boolValue()); }
void XRSettingsPopup::setShowGoreToState(const Value& value) { KTSettingsFlags::setShowGoreOn(value.boolValue()); }
void XRSettingsPopup::setNewEmpireBattleToState(const Value& value) {
    KTSettingsFlags::setNewEmpireBattleOn(value.boolValue());
}

// Saves before asking the delegate to close, while the planks can still be read. The delegate is
// optional for saving: without one the values are still submitted, but no close is requested.
void XRSettingsPopup::pressClose(const Value&) {
    auto d = baseDelegate();
    if (d) d->baseLayerPlayGenericClick(this);
    saveSettings();
    if (d) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// Submits the current value of the rows that have an id, changed or not, as a single
// "update_settings" action. Values are read back from the controls, not from the row data, which
// keeps the values the popup opened with.
void XRSettingsPopup::saveSettings() {
    Value values = Value::dictionary();
    for (const auto& plank : planks_) {
        const Value id = plankParams(plank.get()).objectForKey("settingId");
        // Rows without an id have nothing to store; skipping them also avoids the base
        // plankValue(), which throws.
        if (id.isAbsent()) continue;
        values.setObjectForKey(id, plank->plankValue());
    }
    if (auto f = factory()) f->submitUserActionWithParams(Value("update_settings"), values);
}
