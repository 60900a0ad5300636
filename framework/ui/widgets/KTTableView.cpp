/*
 * Shows only the rows of a list that the scroll pane's window reaches, asking a delegate for each
 * plank. Appearing computes the visible index range and hands its planks to the delegate for
 * animation; scrolling then adds the planks that come into view, named by index so that none is
 * added twice. Answers of the delegate are cached until resetToDefaults. While isAnimating_ is set
 * a reload only waits, so the animator must end by calling animationComplete. KTPlankTableDelegate
 * is a ready data source over an array, which takes planks from the table's pool before it loads
 * new ones.
 */
#include "framework/ui/widgets/KTTableView.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTHolder.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

// These strings are what perform looks up, as addPlanksAtOnce does with "animationComplete"; they
// must stay in step with their callers.
XR_HANDLERS(KTTableView, XR_HANDLER("KTMovieClipWillAppear:", KTMovieClipWillAppear),
            XR_HANDLER("KTMovieClipDidScroll:", KTMovieClipDidScroll), XR_HANDLER("animationComplete", animationComplete),
            XR_HANDLER("getIdentifierForIndex:", getIdentifierForIndex), XR_HANDLER("resetToDefaults", resetToDefaults),
            XR_HANDLER("reloadData:", reloadData));

KTTableViewDelegate::~KTTableViewDelegate() = default;

namespace {

// A whole number of rows as an index, clamped into int (huge offsets and
// not-a-number never reach the conversion).
int toIndex(double v) {
    // std::clamp lets not-a-number through, so it has to be caught before.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

KTTableView::KTTableView() { tableViewCommonInit(); }
KTTableView::~KTTableView() = default;

bool KTTableView::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) {
    KTCustomType::initWithDefinitionForLibrary(definition, library);
    tableViewCommonInit();
    return true;
}

// Runs in the constructor and again after a definition is loaded, so it must bring the table to
// the same empty state both times.
void KTTableView::tableViewCommonInit() {
    numberOfColumns_ = 1;
    planks_.clear();
    resetToDefaults();
    isAnimating_ = false;
}

// The reversed range INT_MAX to INT_MIN stands for nothing shown: no window lies within it or
// overlaps it, so the next scroll fills its whole window. Clearing the flags makes the table ask
// its delegate again.
void KTTableView::resetToDefaults() {
    first_ = INT_MAX;
    last_ = INT_MIN;
    countAsked_ = heightAsked_ = columnsAsked_ = originAsked_ = false;
    removingAsked_ = reuseAsked_ = false;
}

// ---- cached answers --------------------------------------------------------------------------------

int KTTableView::numberOfElements() {
    // Asked once and kept, as scrolling needs it on each step. The 0 given without a delegate is
    // kept in the same way until the next reset.
    if (!countAsked_) {
        auto d = tableViewDelegate();
        numberOfElements_ = d ? d->KTTableViewNumberOfElements(this) : 0;
        countAsked_ = true;
    }
    return numberOfElements_;
}

float KTTableView::rowHeight() {
    if (!heightAsked_) {
        auto d = tableViewDelegate();
        rowHeight_ = d ? d->KTTableViewGetRowHeight(this) : 0;
        heightAsked_ = true;
    }
    return rowHeight_;
}

int KTTableView::numberOfColumns() {
    if (!columnsAsked_) {
        auto d = tableViewDelegate();
        numberOfColumns_ = d && d->answersNumberOfColumns() ? d->KTTableViewNumberOfColumns(this) : 1;
        // Rows are computed by multiplying with this, so at least one column is needed.
        if (numberOfColumns_ < 1) numberOfColumns_ = 1;
        columnsAsked_ = true;
    }
    return numberOfColumns_;
}

float KTTableView::tableOffset() {
    auto d = tableViewDelegate();
    return d ? d->KTTableViewGetOffset(this) : 0;
}

bool KTTableView::answersRemoving() {
    if (!removingAsked_) {
        auto d = tableViewDelegate();
        answersRemoving_ = d && d->answersRemovingClip();
        removingAsked_ = true;
    }
    return answersRemoving_;
}

// Guards the divisions by the row height. Not-a-number fails the comparison, and infinity fails
// isfinite.
bool KTTableView::usableRowHeight() {
    float h = rowHeight();
    if (h > 0 && std::isfinite(h)) return true;
    XR_LOG_WARNING("table %@: row height %@ is not positive; no planks are made", instanceName(), h);
    return false;
}

std::string KTTableView::getIdentifierForIndex(int index) const {
    return std::string(kPlankPrefix) + "_" + std::to_string(index);
}

// Converts the table's origin into the coordinates of the pane's parent. The result is cached, so
// moving the table shows up only after a reset.
float KTTableView::originForScroll(const KTMovieClipPtr& pane) {
    if (!originAsked_) {
        sg::Node* parent = pane ? pane->parent() : nullptr;
        origin_ = KTNodeExtras::pointToNode(*this, {0, 0}, parent).y + 114.5f;
        originAsked_ = true;
    }
    return origin_;
}

float KTTableView::calculateOffsetForScroll(const KTMovieClipPtr& pane) {
    if (!pane) return 0;
    // With an origin of 114.5, a scroll of 300 and both top and table offset 0, the window starts
    // at 414.5.
    return originForScroll(pane) + (pane->scrollPosition().y - pane->scrollTop() - tableOffset());
}

// ---- appearing and scrolling --------------------------------------------------------------------------

void KTTableView::KTMovieClipWillAppear(const KTMovieClipPtr& pane) {
    auto d = tableViewDelegate();
    bool now = d && d->answersShouldAnimatePlanksNow() && d->KTTableViewShouldAnimatePlanksNow(this);
    KTMovieClipWillAppearShowNow(pane, now);
}

void KTTableView::KTMovieClipWillAppearShowNow(const KTMovieClipPtr& pane, bool now) {
    // Set before the delegate is called, because addPlanksAtOnce reports the end of the animation
    // within that call.
    isAnimating_ = true;
    auto d = tableViewDelegate();
    auto self = sharedSelfAs<KTMovieClip>();
    KTTableViewDelegate::Planks planks;
    if (!d || !pane || !usableRowHeight()) {
        // Nothing to show; the empty list completes at once, so a later
        // reload is not held back.
        first_ = 0;
        last_ = -1;
        animationFirstPlank_ = 0;
        animationLastPlank_ = -1;
        if (d) d->animatePlanksNowWithHolder(planks, self);
        else animationComplete();
        return;
    }
    double h = rowHeight(), c = numberOfColumns();
    double o = calculateOffsetForScroll(pane);
    double window = pane->scrollRect().size.height;
    // Takes whole rows, including those cut by the window's edges. With height 60, two columns,
    // offset 130 and a window of 300, the first index is 2 * 2 = 4 and the last 2 * 8 - 1 = 15, or
    // the last element if that comes sooner.
    first_ = std::max(0, toIndex(c * std::trunc(std::floor(o) / h)));
    last_ = std::min(toIndex(c * std::ceil((o + std::ceil(window)) / h) - 1), numberOfElements() - 1);
    for (int i = first_; i <= last_; ++i) {
        auto plank = d->KTTableViewClipAtIndex(this, i);
        if (!plank) continue;
        // The name is how KTMovieClipDidScroll later finds the plank and does not make it again.
        plank->setInstanceName(getIdentifierForIndex(i));
        planks.push_back(plank);
    }
    // Recorded before the hand-over, so that scrolling during the animation knows which planks the
    // animator will add.
    animationFirstPlank_ = first_;
    animationLastPlank_ = last_;
    if (now) d->animatePlanksNowWithHolder(planks, self);
    else d->animatePlanksWithHolderOnTimeline(planks, self, this);
}

void KTTableView::KTMovieClipDidScroll(const KTMovieClipPtr& pane) {
    auto d = tableViewDelegate();
    if (!d || !pane || !usableRowHeight()) return;
    double h = rowHeight(), c = numberOfColumns();
    double o = calculateOffsetForScroll(pane);
    double window = pane->scrollRect().size.height;
    int newFirst = std::max(0, toIndex(c * std::floor(o / h)));
    int newLast = std::min(std::max(0, toIndex(c * std::ceil((o + window) / h) - 1)), numberOfElements() - 1);
    // A window inside the known range needs no new planks, and the wider range is kept.
    if (newFirst >= first_ && newLast <= last_) return;
    int from = newFirst, to = newLast;
    bool overlaps = !(newFirst > last_ || newLast < first_);
    // Only the newly uncovered part is filled. With 4 to 15 known, a window of 6 to 17 adds 16 and
    // 17, and one of 2 to 13 adds 2 and 3. Without overlap, as after a long jump or a reset, the
    // whole window is filled.
    if (overlaps) {
        if (newFirst < first_) to = first_ - 1;
        // Growing at both ends in one step fills only the lower end.
        if (newLast > last_) from = last_ + 1, to = newLast;
    }
    first_ = newFirst;
    last_ = newLast;
    if (isAnimating_) from = std::max(from, animationLastPlank_ + 1);  // the animator adds those
    for (int i = from; i <= to; ++i) {
        std::string name = getIdentifierForIndex(i);
        // Planks that leave the window are not removed here, so an index outside the stored range
        // may still have its child.
        if (findChildByName(name)) continue;
        auto plank = d->KTTableViewClipAtIndex(this, i);
        if (!plank) continue;
        addChildWithName(plank, name);
        if (!reuseAsked_) {
            answersReuse_ = d->answersPrepareClipForReuse();
            reuseAsked_ = true;
        }
        if (answersReuse_) d->KTTableViewPrepareClipForReuse(this, plank);
    }
}

// ---- reloading and the pool ------------------------------------------------------------------------------

void KTTableView::reloadData(const KTMovieClipPtr& pane) {
    // Removing planks during the animation would take them from under the animator. Only the
    // latest pane is remembered, and animationComplete picks it up.
    if (isAnimating_) reloadPane_ = pane;
    else doReloadData(pane);
}

// The order matters: removing the planks puts them into the pool, so the pool is emptied after
// that and the reload starts with none left over. The planks appear without the timeline.
void KTTableView::doReloadData(const KTMovieClipPtr& pane) {
    removeAllPlanks();
    resetToDefaults();
    planks_.clear();
    KTMovieClipWillAppearShowNow(pane, true);
}

void KTTableView::removePlankNamed(const std::string& name) {
    auto plank = std::dynamic_pointer_cast<KTMovieClip>(findChildByName(name));
    if (plank) {
        // The delegate is told while the plank is still a child of the table. The pool then keeps
        // it alive beyond the removal below.
        if (answersRemoving())
            if (auto d = tableViewDelegate()) d->KTTableViewRemovingClip(this, plank);
        planks_.push_back(plank);
    }
    removeChildByName(name);
}

void KTTableView::removeAllPlanks() {
    std::string prefix = kPlankPrefix;
    // A copy of the names, since the loop removes children as it goes.
    auto names = subclipNames();
    for (const auto& name : names)
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) removePlankNamed(name);
}

// The end is exclusive, unlike last_: 4 and 6 remove planks 4 and 5. The stored range is left as
// it is.
void KTTableView::removePlanksFromTo(int from, int to) {
    for (int i = from; i < to; ++i) {
        std::string name = getIdentifierForIndex(i);
        if (findChildByName(name)) removePlankNamed(name);
    }
}

// Gives up the plank most recently put into the pool, with its ownership. Null tells the caller to
// make a new one.
KTMovieClipPtr KTTableView::dequeueCell() {
    if (planks_.empty()) return nullptr;
    auto plank = std::move(planks_.back());
    planks_.pop_back();
    return plank;
}

void KTTableView::animationComplete() {
    isAnimating_ = false;
    if (!reloadPane_) return;
    auto pane = std::move(reloadPane_);
    reloadPane_.reset();
    std::weak_ptr<KTTableView> weak = sharedSelfAs<KTTableView>();
    // The reload is posted because this can run inside KTMovieClipWillAppearShowNow or an animator
    // still at work on its planks. The table is held weakly, the pane strongly until then.
    RunLoop::main().post([weak, pane] {
        if (auto table = weak.lock()) table->doReloadData(pane);
    });
}

int KTTableView::indexOfClip(sg::Node* clip) {
    if (!usableRowHeight()) return 0;
    double h = rowHeight();
    // Climbs from a nested node to the table's direct child, whose position is in the table's own
    // coordinates. A node outside the table counts as y 0.
    sg::Node* n = clip;
    while (n && n->parent() != this) n = n->parent();
    double y = n ? n->position().y : 0;
    return toIndex(std::trunc((y + tableOffset()) / h));
}

// ---- the framework's data source -----------------------------------------------------------------------------

bool KTPlankTableDelegate::initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer) {
    // Anything but an array becomes an empty one, so the count is 0 and no index passes the check.
    lieutenants_ = entries.isArray() ? std::move(entries) : Value::array();
    assetLoader_ = layer;
    return true;
}

std::shared_ptr<KTPlankTableDelegate> KTPlankTableDelegate::tableDelegateWithLieutenantsAndLayer(
    Value entries, const std::shared_ptr<KTLayerBase>& layer) {
    auto d = std::make_shared<KTPlankTableDelegate>();
    d->initWithPlanksAndLayer(std::move(entries), layer);
    return d;
}

int KTPlankTableDelegate::KTTableViewNumberOfElements(KTTableView*) { return static_cast<int>(lieutenants_.count()); }

// Returns null for a bad index, a missing layer or a missing symbol; the table skips such planks.
KTMovieClipPtr KTPlankTableDelegate::KTTableViewClipAtIndex(KTTableView* table, int i) {
    auto layer = assetLoader();
    if (!table || !layer || i < 0 || static_cast<size_t>(i) >= lieutenants_.count()) return nullptr;
    Value entry = lieutenants_[static_cast<size_t>(i)];
    auto self = sharedSelfAs<Object>();
    auto plank = table->dequeueCell();
    // A pooled plank still carries the listeners of its former entry. They go before the new ones
    // are attached, or one tap would serve both.
    if (plank) layer->plankTableDelegateRemoveEventListeners(self, plank);
    else plank = std::dynamic_pointer_cast<KTMovieClip>(layer->getAssetForLinkName(assetName_));
    if (!plank) return nullptr;
    layer->plankTableDelegateAttachPlankEventListenersWithDictionary(self, plank, entry);
    int columns = std::max(1, numberOfColumns_);
    // Fills row by row, with rows going down in negative y. With two columns, index 5 lands in
    // column 1 of row 2, at x = rowWidth_ + rowXOffset_ and y = -rowYOffset_ - 2 * rowHeight_.
    plank->setPosition({static_cast<float>(i % columns) * rowWidth_ + rowXOffset_,
                        -rowYOffset_ - static_cast<float>(i / columns) * rowHeight_});
    populatePlankWithDictionaryAndLoader(plank, entry, layer);
    return plank;
}

namespace {

// Without the screen that animates them (gone before its table's data
// source), the planks are added at once and the table hears that the
// animation is over, so it does not wait for it for ever.
void addPlanksAtOnce(const KTTableViewDelegate::Planks& planks, const KTMovieClipPtr& holder) {
    if (!holder) return;
    for (const auto& plank : planks) {
        if (!plank) continue;
        // The table has named its planks by index already; the child count serves only those that
        // come without a name.
        std::string name = plank->instanceName();
        if (name.empty()) name = "plank" + std::to_string(holder->childrenCount());
        holder->addChildWithName(plank, name);
    }
    if (holder->respondsTo("animationComplete")) holder->perform("animationComplete");
}

}  // namespace

void KTPlankTableDelegate::animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                                             KTMovieClip* timeline) {
    if (auto layer = assetLoader()) layer->animatePlanksWithHolderOnTimeline(planks, holder, timeline);
    else addPlanksAtOnce(planks, holder);
}

void KTPlankTableDelegate::animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) {
    if (auto layer = assetLoader()) layer->animatePlanksNowWithHolder(planks, holder);
    else addPlanksAtOnce(planks, holder);
}

void KTPlankTableDelegate::KTTableViewPrepareClipForReuse(KTTableView*, const KTMovieClipPtr& clip) {
    // A stop frame of -1 leaves the plank at whatever frame it shows.
    if (stopFrame_ != -1 && clip) clip->gotoAndStop(Value(stopFrame_));
}
