#pragma once
// The alliance's own battlefield between wars, as the alliance screen's
// battle tab shows it: a header with the alliance's name, record, member
// count, banner and next battle, a field of nine building slots (buildings
// under construction with scaffolding and smoke), and the move grid of nine
// numbered slots a relocation picks from. Also the titled section the tower
// roster screen stacks its lists in.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/display/clip/KTMovieClip.h"

class KTLayerBase;

// What the building options popup reports back: the player chose to move
// the building the parameters describe.
class XREmpireBattleBuildingOptionsPopupDelegate {
public:
    virtual ~XREmpireBattleBuildingOptionsPopupDelegate() = default;
    virtual void battlefieldPeacefulBuildingOptionsMoveSelected(KTLayerBase* popup, const Value& params) = 0;
};

// A `Parent` as a dictionary value: the "delegate" entry of a building's
// parameters, which holds the alliance screen without owning it.
class ParentBox : public Object {
    XR_OBJECT(ParentBox, Object)
public:
    static Value valueWithChild(const sg::NodePtr& child);
    // The node the box holds, or null when it has gone or the value holds none.
    static sg::NodePtr childOf(const Value& value);

private:
    std::shared_ptr<Parent> parent_;
};

class XRBattlefieldPeacefulSubheader : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulSubheader, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& ownEmpire, const ObjectPtr& loader) override;
};

class XRBattlefieldPeacefulFieldSlot : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulFieldSlot, KTCustomType)
public:
    // What a building kind draws: the symbol, whether the scaffolding goes
    // up ("_scaffolding" or "_constructing") and whether it smokes
    // ("_constructing").
    struct Look {
        std::string symbol;
        bool scaffolding = false, smoke = false;
        bool operator==(const Look&) const = default;
    };
    static Look lookOf(const std::string& typeId);
    // The symbol a bare kind draws ("constructing": the warehouse under
    // construction; anything unknown: the warehouse).
    static std::string symbolOf(const std::string& kind);

    // Rebuilds the slot's building clip (the holder's "building").
    void populateWithDictionaryAndLoader(const Value& slot, const ObjectPtr& loader) override;
};

class XRBattlefieldPeacefulField : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulField, KTCustomType)
public:
    // Fills the slots "buildingInfo" names; the others keep what they show.
    void populateWithDictionaryAndLoader(const Value& ownEmpire, const ObjectPtr& loader) override;
};

class XRBattlefieldPeaceful : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeaceful, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRBattlefieldPeacefulSubheader>, header_1)
    XR_PROPERTY(std::shared_ptr<XRBattlefieldPeacefulField>, battlefield)
    void populateWithDictionaryAndLoader(const Value& battleView, const ObjectPtr& loader) override;
};

class XRBattlefieldPeacefulBuildingSection : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulBuildingSection, KTCustomType)
public:
    // Shows "title" in the section's title wrapper.
    void populateWithDictionaryAndLoader(const Value& section, const ObjectPtr& loader) override;
};

// The tower roster screen's root: the background, the lists' holder and the
// building's header.
class XRBattlefieldPeacefulBuildingInfo : public KTCustomType {
    XR_OBJECT(XRBattlefieldPeacefulBuildingInfo, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bg)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, header)
};
