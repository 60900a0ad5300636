#pragma once
// Small helpers the alliance management popups share: children by path,
// texts, click listeners and the popups' common hooks.

#include <memory>
#include <string>
#include <string_view>

#include "framework/display/clip/KTMovieClip.h"
#include "game/shell/XRBases.h"

namespace empiremanage {

inline constexpr const char* kPopupsLibrary = "empire/popups_empire.xml";
inline constexpr const char* kMenuLibrary = "empire/menu_empire.xml";

std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& from, std::string_view path);
void setTextAt(const sg::NodePtr& from, std::string_view path, const std::string& text);
std::string textAt(const sg::NodePtr& from, std::string_view path);
void setVisibleAt(const sg::NodePtr& from, std::string_view path, bool visible);
// The click listener of target on the child at path (replacing one it had).
void bindClick(const sg::NodePtr& from, std::string_view path, const ObjectPtr& target, const std::string& handler,
               const Value& params = Value());
// A field of an action's reply where the server puts it: inside the entry
// under the action's name ({"ACTION": {"FIELD": ...}}), else at the top of
// the reply; absent when it is in neither.
Value replyField(const Value& reply, std::string_view action, std::string_view field);
// The asset's "plank" filled with the row, the loader as its clip delegate.
std::shared_ptr<KTMovieClip> fillPlank(const sg::NodePtr& asset, const Value& row, const ObjectPtr& loader);

}  // namespace empiremanage

// The popups' common hooks: the popups library, contents centred and not
// scaled, the shell's popup delegate ignored.
class XREmpireManagePopupBase : public XRPopupBase {
    XR_OBJECT(XREmpireManagePopupBase, XRPopupBase)
public:
    std::string libraryName() const override { return empiremanage::kPopupsLibrary; }
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override { return empiremanage::clipAt(mV(), "centered_contents"); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    // centered_contents|popup
    std::shared_ptr<KTMovieClip> contents() const { return empiremanage::clipAt(mV(), "centered_contents|popup"); }

protected:
    void playClick();
    void playSound(const std::string& name);
    // Closes with the "close" label.
    void closeWithCloseLabel();
};
