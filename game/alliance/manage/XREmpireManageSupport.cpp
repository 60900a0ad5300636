/*
 * Reaches into a popup's clip tree by path to read a text, change a child or attach a click. Each
 * helper casts the node it is given and gives up quietly on null or another type, so a layout that
 * lacks a child loses only that part. The popup base's hooks pass sounds and closing to the base
 * delegate, and do nothing when there is none.
 */
#include "game/alliance/manage/XREmpireManageSupport.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/shell/XRTopBarWidgets.h"

namespace empiremanage {

std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& from, std::string_view path) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
    return clip ? std::dynamic_pointer_cast<KTMovieClip>(clip->getChildByNameSequence(path)) : nullptr;
}

void setTextAt(const sg::NodePtr& from, std::string_view path, const std::string& text) {
    if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(from)) shell::setLabelText(clip->getChildByNameSequence(path), text);
}

std::string textAt(const sg::NodePtr& from, std::string_view path) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
    return clip ? shell::labelText(clip->getChildByNameSequence(path)) : std::string();
}

Value replyField(const Value& reply, std::string_view action, std::string_view field) {
    // With action "change_open_recruitment" and field "isOpen", both {"change_open_recruitment":
    // {"isOpen": true}} and {"isOpen": true} give true. An entry that lacks the field also falls
    // through to the top level.
    const Value nested = reply.objectForKey(action);
    if (nested.isDictionary() && nested.hasKey(field)) return nested.objectForKey(field);
    return reply.isDictionary() ? reply.objectForKey(field) : Value();
}

void setVisibleAt(const sg::NodePtr& from, std::string_view path, bool visible) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(from);
    if (auto node = clip ? clip->getChildByNameSequence(path) : nullptr) node->setVisible(visible);
}

void bindClick(const sg::NodePtr& from, std::string_view path, const ObjectPtr& target, const std::string& handler,
               const Value& params) {
    // An empty path binds the node itself, which is how the grids make a whole plank clickable.
    auto button = path.empty() ? std::dynamic_pointer_cast<KTMovieClip>(from) : clipAt(from, path);
    if (!button || !target) return;
    KTClipEvents::removeEventListener(*button, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*button, "ON_CLICK", target, handler, params);
}

std::shared_ptr<KTMovieClip> fillPlank(const sg::NodePtr& asset, const Value& row, const ObjectPtr& loader) {
    auto plank = clipAt(asset, "plank");
    if (!plank) return nullptr;
    plank->populateWithDictionaryAndLoader(row, loader);
    // Only an XRDelegatedClip takes the delegate; another clip is still filled and returned, so
    // the caller can decorate and bind it.
    if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(plank)) delegated->setMovieClipDelegate(loader);
    return plank;
}

}  // namespace empiremanage

void XREmpireManagePopupBase::playClick() {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
}

void XREmpireManagePopupBase::playSound(const std::string& name) {
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, name);
}

void XREmpireManagePopupBase::closeWithCloseLabel() {
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
