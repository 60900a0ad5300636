/*
 * Helpers for menu code that looks up clips by path, binds clicks to them, and builds the data for
 * two ways out of the game: the forum confirmation popup and the support mail. The clip helpers
 * accept a null parent and then do nothing or return null or 0, so a failed lookup can be passed
 * straight in. Both outgoing addresses take the value from XRDefines first and fall back to
 * XRDataSettings.
 */
#include "game/shell/XRSettingsShared.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/KTLogin.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRWidgets.h"

namespace settings {

namespace {

// Escapes, in UTF-8, what a URL cannot carry as it is and what would end a
// query part ("&", "=", "#", "?", "+", "%"); the rest stays readable.
std::string escapeForUrl(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // Goes byte by byte, so a multi-byte character becomes several escapes: "é" is the bytes C3 A9
    // and comes out as "%C3%A9", a space as "%20". The unsigned type matters, since a negative
    // char would give a bad index into kHex below.
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~:@/!$'()*,;").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& parent, std::string_view path) {
    // The result is also null when the child exists but is not a KTMovieClip.
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent);
    return clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByNameSequence(path)) : nullptr;
}

void setTextAt(const sg::NodePtr& parent, std::string_view path, const std::string& text) {
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent)) shell::setLabelText(clip->getChildByNameSequence(path), text);
}

float heightOf(const sg::NodePtr& node) {
    if (!node) return 0;
    // The bounds must be refreshed before they are read, or a change to the children since the
    // last update would be missed.
    kt::updateBoundsFromChildren(node.get());
    return shell::boundsHeight(node.get());
}

void bindClick(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const std::string& handler,
               const Value& params) {
    if (!clip || !target) return;
    // Removing the same target and handler first means that binding a clip again does not make one
    // tap call the handler twice.
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

void bindClickAt(const sg::NodePtr& parent, std::string_view path, const ObjectPtr& target, const std::string& handler,
                 const Value& params) {
    bindClick(clipAt(parent, path), target, handler, params);
}

std::string forumUrl() { return XRDefines::forumUrl().value_or(XRDataSettings::forumUrl()); }

Value forumPopupDictionary() {
    using XRViewData::localized;
    return Value::dictionary(
        {{Value("close_redirect"), Value(forumUrl())},
         {Value("title"), Value(localized("more_forums_pop_title", "VISIT FORUMS"))},
         {Value("message"), Value(localized("more_forums_pop_body",
                                            "Would you like to exit the game and visit the Vantor Forums?"))},
         {Value("show_buttons"), Value(true)}});
}

std::string supportMailUrl(const Value& params) {
    auto login = KTLogin::getSingleton();
    const auto player = login ? login->getUserId() : std::nullopt;
    const Value level = params.objectForKey("playerLevel");
    // An empty player id counts as unknown like a missing one, so the "_p" field is never left
    // blank.
    const std::string subject = "Bug_XRIP:IOS_v" + XRDefines::appVersion().value_or("") + "_" +
                                XRDefines::systemVersion() + "_p" + (player && !player->empty() ? *player : "0") +
                                "_l" + (level.isAbsent() || level.isNull() ? "0" : XRViewData::textForm(level)) +
                                "_d" + KTDeviceIdentifiers::current().deviceModelName();
    const std::string address = XRDefines::supportEmail().value_or(XRDataSettings::supportEmail());
    // The two parts are escaped separately so that the "&" and "=" between them stay literal,
    // while a "&" inside a value becomes "%26".
    return "mailto:?to=" + escapeForUrl(address) + "&subject=" + escapeForUrl(subject);
}

}  // namespace settings
