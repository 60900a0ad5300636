// The settings popup's rows (stored device flags beside the server's audio and
// alert values), and the quick tips and FAQ that the server hands to their
// stores without a view.

#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRTipLoaders.h"
#include "game/data/XRViewData.h"

using XRViewData::localized;

// A title plank carries no settingId and no value, unlike the controls built below. getSettings
// puts one at the head of each section, before the rows it names.
Value XRServerDataFactory::buildSettingsTitlePlankWithText(const std::string& text) {
    return Value::dictionary({{Value("asset"), Value("plank_title")}, {Value("text"), Value(text)}});
}

// Shared by the toggle and slider builders, which differ in nothing but the asset they pass. The
// text and value go in as they come, so a value taken from the reply keeps the server's own type.
Value XRServerDataFactory::buildSettingsControlWithAssetIdTextValue(const std::string& asset, const std::string& settingId,
                                                                    const Value& text, const Value& value) {
    return Value::dictionary({{Value("asset"), Value(asset)},
                              {Value("settingId"), Value(settingId)},
                              {Value("text"), text},
                              {Value("value"), value}});
}

Value XRServerDataFactory::buildSettingsToggleWithIdTextValue(const std::string& settingId, const Value& text,
                                                              const Value& value) {
    return buildSettingsControlWithAssetIdTextValue("plank_toggle", settingId, text, value);
}

Value XRServerDataFactory::buildSettingsSliderWithIdTextValue(const std::string& settingId, const Value& text,
                                                              const Value& value) {
    return buildSettingsControlWithAssetIdTextValue("plank_volume", settingId, text, value);
}

// Builds four sections in a fixed order: effects, audio, miscellaneous, alerts. The effects and
// profile rows take their state from KTSettingsFlags at the time of the call, the audio rows from
// the popup's "data" entry, and the alert rows from its "configs" list, so a reply without that
// popup still gives the device rows their values.
Value XRServerDataFactory::getSettings(const Value& results) {
    const Value popup = results.objectForKey("XRSettingsPopup");
    const Value d = popup.objectForKey("data");
    // The id is the settingId that the row carries in the view, while the key and the English text
    // serve just for its label. The two differ on purpose: "SFX" is labelled through
    // "settings_popup_effects_enabled".
    const auto toggle = [this](const char* id, const char* key, const char* english, const Value& value) {
        return buildSettingsToggleWithIdTextValue(id, Value(localized(key, english)), value);
    };
    const auto slider = [this](const char* id, const char* key, const char* english, const Value& value) {
        return buildSettingsSliderWithIdTextValue(id, Value(localized(key, english)), value);
    };
    const auto title = [this](const char* key, const char* english) {
        return buildSettingsTitlePlankWithText(localized(key, english));
    };
    Value effects = Value::array({
        title("settings_popup_effects_settings", "Effects Settings"),
        toggle("particles", "settings_popup_particle_effects_settings", "Particle Effects Enabled",
               Value(KTSettingsFlags::particlesOn())),
        toggle("advancedShaders", "settings_popup_advanced_shaders_enabled", "Advanced Shaders Enabled",
               Value(KTSettingsFlags::advancedShadersOn())),
    });
    // The audio values go on as the server sent them.
    Value audio = Value::array({
        title("settings_popup_audio_settings", "Audio Settings"),
        toggle("SFX", "settings_popup_effects_enabled", "Sound Effects Enabled", d.objectForKey("SFX")),
        toggle("BGM", "settings_popup_music_enabled", "Music Enabled", d.objectForKey("BGM")),
        slider("SFX_volume", "settings_popup_sound_effects_volume", "Sound Effects Volume", d.objectForKey("SFX_volume")),
        slider("BGM_volume", "settings_popup_music_volume", "Music Volume", d.objectForKey("BGM_volume")),
    });
    Value misc = Value::array({
        title("settings_popup_miscellaneous_settings", "Miscellaneous Settings"),
        toggle("expandProfile", "settings_popup_fully_expand_profile", "Fully Expand Profile",
               Value(KTSettingsFlags::expandProfileOn())),
    });
    // The alerts section starts with its title alone and gains one toggle for each config. Without
    // a configs array it stays in the view as a bare title, so the view has four sections either
    // way.
    Value alerts = Value::array({title("settings_popup_alert_settings", "Alert Settings")});
    if (auto configs = popup.objectForKey("configs").asArray()) {
        for (const Value& k : *configs) {
            // The id is turned into text because settingId is a std::string. The name comes from
            // the server and is not looked up by localized, unlike the labels of the fixed rows.
            alerts.append(buildSettingsToggleWithIdTextValue(XRViewData::textForm(k.objectForKey("id")),
                                                                k.objectForKey("name"), k.objectForKey("state")));
        }
    }
    Value view = Value::dictionary({{Value("sections"), Value::array({effects, audio, misc, alerts})}});
    // The key changes from the server's "scroll_to" to the view's "scrollTo", and is left out when
    // the server names no target.
    if (const Value scrollTo = d.objectForKey("scroll_to"); !scrollTo.isAbsent())
        view.setObjectForKey(Value("scrollTo"), scrollTo);
    return view;
}

// Works through its effect on the tip loader and returns an absent Value on every path, so no view
// comes of it. Anything but a dictionary under "quickTipsData" leaves the loader as it was.
Value XRServerDataFactory::getQuickTipsData(const Value& results) {
    const Value t = results.objectForKey("quickTipsData");
    if (!t.isDictionary()) return Value();
    auto loader = XRQuickTipLoader::loader();
    // A reset wins over tips sent in the same reply: with both present, the tips are not read. The
    // update with an absent Value comes before the defaults are cached, and that order must stay.
    // Tips without a reset go to the loader and leave cacheDefaultData alone.
    if (t.objectForKey("reset_to_default").boolValue()) {
        loader->updateTipData(Value());
        loader->cacheDefaultData();
    } else if (const Value tips = t.objectForKey("tips"); !tips.isAbsent()) {
        loader->updateTipData(tips);
    }
    return Value();
}

// Follows the same steps as getQuickTipsData, on the FAQ loader: a reset is tried first, then the
// entries under "FAQ", and with neither of them nothing is updated. The result is absent on every
// path here too.
Value XRServerDataFactory::getFAQData(const Value& results) {
    const Value f = results.objectForKey("faqData");
    if (!f.isDictionary()) return Value();
    auto loader = XRFAQLoader::loader();
    if (f.objectForKey("reset_to_default").boolValue()) {
        loader->updateFAQData(Value());
        loader->cacheDefaultData();
    } else if (const Value faq = f.objectForKey("FAQ"); !faq.isAbsent()) {
        loader->updateFAQData(faq);
    }
    return Value();
}

// Ties the handler names to the methods above. The names end in a colon and are matched as text,
// so renaming a method must leave its string alone. The plank, toggle and slider builders are
// helpers and have no entry.
XR_VIEW_DATA_PARSERS(SettingsViewData,
                     XR_HANDLER("getSettings:", getSettings),
                     XR_HANDLER("getQuickTipsData:", getQuickTipsData),
                     XR_HANDLER("getFAQData:", getFAQData));
