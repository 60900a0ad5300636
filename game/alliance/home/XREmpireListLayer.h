/*
 * Declares the list layer, its row and the typed clips of its screen. The row knows nothing of
 * requests or navigation: it reports taps through XREmpireListPlankDelegate, which the layer
 * implements. The layer holds the alliances as one array, replaced by configureWithDictionary and
 * read by reloadPlanks.
 */
#pragma once
// The way into an alliance: the alliances a player without one may join, a
// join button on each row, the row itself leading to that alliance's
// screen, and founding a new alliance for a price.

#include <memory>
#include <string>

#include "game/alliance/home/XREmpireHomeClips.h"
#include "game/shell/XRBases.h"

class XREmpireListPlank;

class XREmpireListPlankDelegate {
public:
    virtual ~XREmpireListPlankDelegate() = default;
    // The plank is the sender, and empireId is the value bound to the button when that row was
    // filled.
    virtual void empireListPlankJoinClicked(XREmpireListPlank* plank, const Value& empireId) = 0;
    virtual void empireListPlankOtherClicked(XREmpireListPlank* plank, const Value& empireId) = 0;
};

class XREmpireListPlank : public XRPlank {
    XR_OBJECT(XREmpireListPlank, XRPlank)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, join_btn)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, click_area)
    XR_PROPERTY(sg::NodePtr, name_txt)
    XR_PROPERTY(sg::NodePtr, info_txt)
    void populateWithDictionaryAndLoader(const Value& empire, const ObjectPtr& loader) override;
    // Called by selector through XR_HANDLERS, so a rename must be made there too. The clip
    // argument is ignored.
    void joinClickParams(const Value& clip, const Value& empireId);
    void otherClickParams(const Value& clip, const Value& empireId);
};

class XREmpireListButtonHolder : public KTCustomType {
    XR_OBJECT(XREmpireListButtonHolder, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, create_btn)
    XR_PROPERTY(sg::NodePtr, name_txt)
};

class XREmpireListInterface : public KTCustomType {
    XR_OBJECT(XREmpireListInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XREmpireListButtonHolder>, button_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, holder)
};

class XREmpireListLayer : public XRLayerBase, public XREmpireListPlankDelegate {
    XR_OBJECT(XREmpireListLayer, XRLayerBase)
public:
    // Both the row positions and the scroll height are computed from this step, which keeps them
    // in agreement when it changes.
    static constexpr float kRowHeight = 40;

    std::string libraryName() const override { return "empire/menu_empire.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_empire_list", d); }
    void configureWithDictionary(const Value& dictionary) override;

    // Null when the root clip is missing or of another type, so callers check the result before
    // use.
    std::shared_ptr<XREmpireListInterface> listInterface() const {
        return std::dynamic_pointer_cast<XREmpireListInterface>(mV());
    }
    // Rows of the alliances 40 apart downwards, the content height handed on.
    Planks reloadPlanks(bool toOrigin);
    void createEmpire();
    void empireListPlankJoinClicked(XREmpireListPlank* plank, const Value& empireId) override;
    void empireListPlankOtherClicked(XREmpireListPlank* plank, const Value& empireId) override;
    const Value& empires() const { return empires_; }

private:
    // Starts as an empty array, so reloadPlanks builds no rows if it runs before
    // configureWithDictionary.
    Value empires_ = Value::array();
};
