#pragma once
// The hero row every hero list draws with: a plank that loads the hero's
// portrait clip from the hero's own portrait library, the portrait clips,
// the planks of the roster's assign and combine grids, the two grid
// delegates, and the home screen's hero entry.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/widgets/KTTableView.h"
#include "game/shell/XRBases.h"

class XRLieutenantCommonPlank : public XRDelegatedClip {
    XR_OBJECT(XRLieutenantCommonPlank, XRDelegatedClip)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)

    virtual std::string plankLinkage() const { return "lieutenant"; }
    virtual float plankWidth() const { return 108; }
    virtual float plankHeight() const { return 108; }

    // Starts loading the hero's portrait; only the latest populate's portrait
    // is ever shown (a recycled row shows the hero it holds now).
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    void lieutenantHolderComplete(const Value& result);
    void clear();

private:
    uint64_t populateCount_ = 0;
};

class XRLieutenantCommonExpandedPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRLieutenantCommonExpandedPlank, XRLieutenantCommonPlank)
public:
    std::string plankLinkage() const override { return "lieutenant_expanded"; }
    float plankWidth() const override { return 114; }
    float plankHeight() const override { return 198; }
};

class XRLieutenantCommonExpandedLongPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRLieutenantCommonExpandedLongPlank, XRLieutenantCommonPlank)
public:
    std::string plankLinkage() const override { return "lieutenant_expanded_long"; }
    float plankWidth() const override { return 114; }
    float plankHeight() const override { return 250; }
};

class XRLieutenantCommonExpandedLongBluePlank : public XRLieutenantCommonExpandedLongPlank {
    XR_OBJECT(XRLieutenantCommonExpandedLongBluePlank, XRLieutenantCommonExpandedLongPlank)
public:
    std::string plankLinkage() const override { return "lieutenant_expanded_long_blue"; }
};

// The portrait clip: frame by rarity, picture, stars, ranks.
class XRLieutenantContainer : public XRDelegatedClip {
    XR_OBJECT(XRLieutenantContainer, XRDelegatedClip)
public:
    static constexpr const char* kUnknownPortrait = "lieutenant_portraits/lieutenant_art_vantor/large/lt_unknown_512.png";
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, frame_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, lieutenant_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, empire_rank_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, rank_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, star_holder)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    // The picture a hero's portrait shows: the placeholder for an invisible
    // hero, else the small image, else the large one; absent for none.
    static Value pictureFor(const Value& hero);
    // The star linkage for a "star" value: "star_1" to "star_9", empty for none.
    static std::string starLinkage(const Value& star);
};

class XRLieutenantContainerExpanded : public XRLieutenantContainer {
    XR_OBJECT(XRLieutenantContainerExpanded, XRLieutenantContainer)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, class_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, faction_holder)
    XR_PROPERTY(sg::NodePtr, lvl_txt)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, empire_txt)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    // The faction icon of a "symbol" (clamped to 1 ... 4).
    static std::string factionImage(const Value& symbol);
};

class XRLieutenantPlank : public XRLieutenantCommonPlank {
    XR_OBJECT(XRLieutenantPlank, XRLieutenantCommonPlank)
public:
    XR_PROPERTY(sg::NodePtr, info_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, faction_holder)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
};

// One stack of the combine grid.
class XRLieutenantCombinePlank : public XRLieutenantPlank {
    XR_OBJECT(XRLieutenantCombinePlank, XRLieutenantPlank)
public:
    XR_PROPERTY(sg::NodePtr, max_star_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, combine_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, locked_combine_btn)
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) override;
};

class XRLieutenantAssignPlankContents : public XRLieutenantPlank {
    XR_OBJECT(XRLieutenantAssignPlankContents, XRLieutenantPlank)
public:
    XR_PROPERTY(sg::NodePtr, cost_txt)
    XR_PROPERTY(sg::NodePtr, level_txt)
    XR_PROPERTY(sg::NodePtr, attack_txt)
    XR_PROPERTY(sg::NodePtr, defense_txt)
    XR_PROPERTY(sg::NodePtr, bonus_attack_txt)
    XR_PROPERTY(sg::NodePtr, bonus_defense_txt)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, class_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, class_holder_sub)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_attack)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_defense)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, assign_btn)
};

// One hero of the assign grid.
class XRLieutenantAssignPlank : public KTCustomType {
    XR_OBJECT(XRLieutenantAssignPlank, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRLieutenantAssignPlankContents>, contents)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, purchase_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, locked)
    void populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) override;
    // "(+12)", "(-5)"; empty for 0.
    static std::string bonusText(const Value& bonus);
};

// The grid cells: each hands its entry to its "plank".
class XRLieutenantAssignPlankHolder : public KTCustomType {
    XR_OBJECT(XRLieutenantAssignPlankHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, plank)
};

class XRLieutenantCombinePlankHolder : public KTCustomType {
    XR_OBJECT(XRLieutenantCombinePlankHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, plank)
};

// The home screen's hero entry with its combine badge.
class XRPlankLieutenant : public XRPlank {
    XR_OBJECT(XRPlankLieutenant, XRPlank)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, combine_notification)
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
        populateWithDictionaryAndLoader(dictionary, loader);
    }
};

// The roster's grids. The cell of entry i sits at ((i mod columns) x row
// width + x offset, -y offset - (i div columns) x row height).
class XRLieutenantGridDelegate : public KTPlankTableDelegate {
    XR_OBJECT(XRLieutenantGridDelegate, KTPlankTableDelegate)
public:
    void populatePlankWithDictionaryAndLoader(const KTMovieClipPtr& cell, const Value& entry,
                                              const std::shared_ptr<KTLayerBase>& loader) override;
    int columns() const { return numberOfColumns_; }
    float rowHeight() const { return rowHeight_; }
    int stopFrame() const { return stopFrame_; }

protected:
    void layOut(bool tablet, const char* linkage, float phoneRow, float tabletRow, float yOffset, int stopFrame);
};

class CombineTableDelegate : public XRLieutenantGridDelegate {
    XR_OBJECT(CombineTableDelegate, XRLieutenantGridDelegate)
public:
    static constexpr int kId = 1;
    bool initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer);
    int getId() override { return kId; }
};

class AssignTableDelegate : public XRLieutenantGridDelegate {
    XR_OBJECT(AssignTableDelegate, XRLieutenantGridDelegate)
public:
    static constexpr int kId = 2;
    bool initWithPlanksAndLayer(Value entries, const std::shared_ptr<KTLayerBase>& layer);
    int getId() override { return kId; }
};
