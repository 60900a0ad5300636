#pragma once
// What the More menu and its popups share: click bindings on children found
// by path, the forum confirmation, and the support mail that leaves the game
// through the platform.

#include <memory>
#include <string>
#include <string_view>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Value.h"

namespace settings {

// The clip at the path ("a|b") below the parent; null when missing.
std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& parent, std::string_view path);
// Sets the text child at the path below the parent.
void setTextAt(const sg::NodePtr& parent, std::string_view path, const std::string& text);
// The height of the node's bounds, measured from its children as they stand now.
float heightOf(const sg::NodePtr& node);
// Replaces the clip's click listener of the target by the handler (with the parameters).
void bindClick(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const std::string& handler,
               const Value& params = Value());
void bindClickAt(const sg::NodePtr& parent, std::string_view path, const ObjectPtr& target, const std::string& handler,
                 const Value& params = Value());

// The generic popup that asks before the forum page opens.
Value forumPopupDictionary();
// The login's forum page (the deployment's until the login names one).
std::string forumUrl();

// "mailto:?to=ADDRESS&subject=Bug_XRIP:IOS_vVERSION_SYSTEM_pPLAYER_lLEVEL_dMODEL", both
// parts percent-escaped; the player id is "0" and the level "0" when unknown.
std::string supportMailUrl(const Value& params);

}  // namespace settings
