/*
 * Opens and closes list entries and restacks them by height. A click on an entry's top clip
 * reaches topClicked, which flips the content's visibility and then has the holder run
 * updateExpandablePositions; that pass reads the visibility back through getCurrentHeight. Adding,
 * removing or expanding an entry from code does not run the pass, so new heights show up only once
 * it is run afterwards.
 */
#include "framework/ui/widgets/KTExpandableList.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

XR_HANDLERS(KTExpandableList, XR_HANDLER("topClicked", topClicked));

// ---- an entry -------------------------------------------------------------------------------------

void KTExpandableList::setExpandable(bool on) {
    auto t = top();
    if (!t) return;
    if (on)
        KTClipEvents::attachEventListener(*t, "ON_CLICK", sharedSelfAs<KTExpandableList>(), "topClicked");
    else
        KTClipEvents::removeEventListener(*t, "ON_CLICK", this, "topClicked");
}

void KTExpandableList::setExpandedAnimate(bool open, bool animate) {
    if (auto c = content()) c->setVisible(open);
    auto t = top();
    if (!t) return;
    if (animate)
        t->gotoAndPlay(Value(open ? "open" : "close"));
    else
        t->gotoAndStop(Value(open ? "opened" : "closed"));
}

void KTExpandableList::topClicked() {
    auto c = content();
    // An entry without content counts as closed: open stays false and the top plays "close".
    bool open = c && !c->isVisible();
    if (c) c->setVisible(open);
    if (auto t = top()) t->gotoAndPlay(Value(open ? "open" : "close"));
    if (auto holder = expandableListHolder()) holder->updateExpandablePositions();
}

float KTExpandableList::getCurrentHeight() {
    auto c = content();
    return topHeight + (c && c->isVisible() ? contentHeight : 0);
}

// ---- the holder --------------------------------------------------------------------------------------

void KTExpandableListHolder::addChildWithNameZ(sg::NodePtr node, const std::string& name, int z) {
    if (auto entry = std::dynamic_pointer_cast<KTExpandableList>(node)) {
        entry->setExpandableListHolder(sharedSelfAs<KTExpandableListHolder>());
        mItemArray.push_back(entry);
    } else if (node) {
        XR_LOG_WARNING("expandable list holder: child %@ is not an expandable list; it is not laid out", name);
    }
    KTCustomType::addChildWithNameZ(std::move(node), name, z);
}

void KTExpandableListHolder::removeChildByName(std::string_view name) {
    // Either name of an entry matches, and the first match leaves the layout. The base removal
    // below runs even when no entry matched.
    auto it = std::find_if(mItemArray.begin(), mItemArray.end(),
                           [&](const auto& e) { return e->instanceName() == name || e->getName() == name; });
    if (it != mItemArray.end()) {
        (*it)->setExpandableListHolder(nullptr);
        mItemArray.erase(it);
    }
    KTCustomType::removeChildByName(name);
}

void KTExpandableListHolder::forgetEntries() {
    for (auto& e : mItemArray) e->setExpandableListHolder(nullptr);
    mItemArray.clear();
}

void KTExpandableListHolder::removeAllChildren() {
    forgetEntries();
    KTCustomType::removeAllChildren();
}

void KTExpandableListHolder::onExit() {
    mDelegate.reset();
    forgetEntries();
    KTCustomType::onExit();
}

void KTExpandableListHolder::updateExpandablePositions() {
    float y = 0;
    // Works on a copy, so a change to mItemArray during the pass cannot invalidate the loop.
    auto entries = mItemArray;
    for (auto& e : entries) {
        e->setPosition({0, y});
        // Positions run down into negative y. Take two entries with topHeight 40 and contentHeight
        // 100, the first open: they sit at 0 and -140, and y ends at -180. A scroll offset of 20
        // then gives a height of 200.
        y -= e->getCurrentHeight();
    }
    mCurrentHeight = scrollHeightOffset_ - y;
    // The local pointer keeps the delegate alive if its callback replaces or clears mDelegate.
    if (auto d = mDelegate) d->scrollHeightUpdated(*this);
}
