#pragma once
// Plank tables: a list inside a scroll pane that makes only the planks
// (row clips) whose rows are visible, names them "KTTablePlank_<index>",
// and asks its data source for each. The first showing hands the visible
// planks to a plank animator; scrolling adds the newly visible ones; a
// reload moves every plank into a reuse pool and shows the table afresh.
//
// The screen makes the table the pane's scroll delegate, calls
// KTMovieClipWillAppear when the list is shown and reloadData when its
// data changes.

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTCustomType.h"

class KTTableView;

// The data source and animator of a table. The optional operations are
// asked only when the matching answers...() says so.
class KTTableViewDelegate {
public:
    using Planks = std::vector<KTMovieClipPtr>;
    virtual ~KTTableViewDelegate();
    virtual int KTTableViewNumberOfElements(KTTableView* table) = 0;
    // The plank of an element, positioned within the table.
    virtual KTMovieClipPtr KTTableViewClipAtIndex(KTTableView* table, int index) = 0;
    virtual float KTTableViewGetRowHeight(KTTableView* table) = 0;
    // The distance from the table's top to its first row.
    virtual float KTTableViewGetOffset(KTTableView* table) = 0;
    // Adds the planks to the holder under their instance names, one by one,
    // then sends the holder "animationComplete".
    virtual void animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                                   KTMovieClip* timeline) = 0;
    virtual void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) = 0;

    virtual bool answersRemovingClip() const { return false; }
    virtual void KTTableViewRemovingClip(KTTableView*, const KTMovieClipPtr&) {}
    virtual bool answersPrepareClipForReuse() const { return false; }
    virtual void KTTableViewPrepareClipForReuse(KTTableView*, const KTMovieClipPtr&) {}
    virtual bool answersNumberOfColumns() const { return false; }
    virtual int KTTableViewNumberOfColumns(KTTableView*) { return 1; }
    virtual bool answersShouldAnimatePlanksNow() const { return false; }
    virtual bool KTTableViewShouldAnimatePlanksNow(KTTableView*) { return false; }
};

class KTTableView : public KTCustomType {
    XR_OBJECT(KTTableView, KTCustomType)
public:
    static constexpr const char* kPlankPrefix = "KTTablePlank";

    KTTableView();
    ~KTTableView() override;
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
    void tableViewCommonInit();
    // first/last empty, every cached answer forgotten.
    void resetToDefaults();

    // ---- the pane's scroll delegate ----------------------------------------------------
    void KTMovieClipWillAppear(const KTMovieClipPtr& pane);
    void KTMovieClipWillAppearShowNow(const KTMovieClipPtr& pane, bool now);
    void KTMovieClipDidScroll(const KTMovieClipPtr& pane);

    // ---- reloading and the reuse pool -------------------------------------------------------
    // Deferred while the appearance animation runs (a later request
    // replaces an earlier one).
    void reloadData(const KTMovieClipPtr& pane);
    void doReloadData(const KTMovieClipPtr& pane);
    void removeAllPlanks();
    void removePlanksFromTo(int from, int to);
    // Any plank of the pool, taken out of it; null when it is empty.
    KTMovieClipPtr dequeueCell();
    // The animator is done: a deferred reload runs on the next turn of the
    // main run loop.
    void animationComplete();

    std::string getIdentifierForIndex(int index) const;
    std::string plankPrefix() const { return kPlankPrefix; }
    float calculateOffsetForScroll(const KTMovieClipPtr& pane);
    float originForScroll(const KTMovieClipPtr& pane);
    // The row of the plank holding the clip (0 for a table without a usable row height).
    int indexOfClip(sg::Node* clip);

    // ---- fields ---------------------------------------------------------------------------
    std::shared_ptr<KTTableViewDelegate> tableViewDelegate() const { return delegate_.lock(); }
    void setTableViewDelegate(std::weak_ptr<KTTableViewDelegate> d) { delegate_ = std::move(d); }
    int first() const { return first_; }
    int last() const { return last_; }
    int numberOfElements();
    float rowHeight();
    int numberOfColumns();
    float tableOffset();
    float menuOffset() const { return 0; }
    int animationFirstPlank() const { return animationFirstPlank_; }
    int animationLastPlank() const { return animationLastPlank_; }
    bool isAnimating() const { return isAnimating_; }
    size_t pooledPlanks() const { return planks_.size(); }

private:
    void removePlankNamed(const std::string& name);
    bool answersRemoving();
    bool usableRowHeight();

    std::weak_ptr<KTTableViewDelegate> delegate_;
    int first_ = INT_MAX, last_ = INT_MIN;
    std::vector<KTMovieClipPtr> planks_;
    int numberOfElements_ = 0;
    float rowHeight_ = 0;
    int numberOfColumns_ = 1;
    KTMovieClipPtr reloadPane_;  // the deferred reload, when set
    float origin_ = 0;
    int animationFirstPlank_ = 0, animationLastPlank_ = -1;
    bool isAnimating_ = false;
    bool countAsked_ = false, heightAsked_ = false, columnsAsked_ = false, originAsked_ = false;
    bool removingAsked_ = false, reuseAsked_ = false, answersRemoving_ = false, answersReuse_ = false;
};

class KTLayerBase;

// The framework's data source: entry dictionaries laid out in a grid of
// planks made from one library symbol through the owning screen, which
// also animates them. Subclasses set the layout fields and fill planks in
// populatePlankWithDictionaryAndLoader.
class KTPlankTableDelegate : public Object, public KTTableViewDelegate {
    XR_OBJECT(KTPlankTableDelegate, Object)
public:
    bool initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer);
    static std::shared_ptr<KTPlankTableDelegate> tableDelegateWithLieutenantsAndLayer(
        Value entries, const std::shared_ptr<KTLayerBase>& layer);

    int KTTableViewNumberOfElements(KTTableView* table) override;
    KTMovieClipPtr KTTableViewClipAtIndex(KTTableView* table, int index) override;
    float KTTableViewGetRowHeight(KTTableView*) override { return rowHeight_; }
    float KTTableViewGetOffset(KTTableView*) override { return rowYOffset_; }
    void animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                           KTMovieClip* timeline) override;
    void animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) override;
    bool answersPrepareClipForReuse() const override { return true; }
    void KTTableViewPrepareClipForReuse(KTTableView* table, const KTMovieClipPtr& clip) override;
    bool answersNumberOfColumns() const override { return true; }
    int KTTableViewNumberOfColumns(KTTableView*) override { return numberOfColumns_; }

    // Hooks for subclasses.
    virtual void populatePlankWithDictionaryAndLoader(const KTMovieClipPtr& /*plank*/, const Value& /*entry*/,
                                                      const std::shared_ptr<KTLayerBase>& /*loader*/) {}
    virtual int getId() { return 0; }

    const Value& planks() const { return lieutenants_; }
    void setPlanks(Value entries) { lieutenants_ = std::move(entries); }
    std::shared_ptr<KTLayerBase> assetLoader() const { return assetLoader_.lock(); }
    void setAssetLoader(std::weak_ptr<KTLayerBase> l) { assetLoader_ = std::move(l); }
    const std::string& assetName() const { return assetName_; }
    void setAssetName(std::string name) { assetName_ = std::move(name); }

protected:
    float rowWidth_ = 0;
    float rowHeight_ = 0;
    float rowYOffset_ = 0;
    float rowXOffset_ = 0;
    int numberOfColumns_ = 1;
    int stopFrame_ = -1;
    Value lieutenants_ = Value::array();
    std::weak_ptr<KTLayerBase> assetLoader_;
    std::string assetName_;
};
