#pragma once
// Turns one library definition into the node that shows it (a clip, an
// image, a label, a button, an instance of a game class named in the
// library, a particle system, a sprite-sheet frame or a 3D model) and puts
// the node's anchor on the definition's transformation point.
//
// The node kinds that other layers own (images, labels, buttons, particles,
// models) are made through KTAssetFactory::Makers, which those layers
// install at start-up. Until they do, simple stand-in nodes are built
// (KTStandInImage, KTStandInLabel, KTStandInButton) so layouts still form.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/display/library/KTLibrary.h"
#include "framework/display/library/KTTimelineTarget.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Sprite.h"

class KTAssetFactory {
public:
    struct Makers {
        // An image node for a URL text, with the definition's properties as
        // parameters ("width", "height", "rounded", ...).
        std::function<sg::NodePtr(const std::string& url, const Value& properties)> image;
        // A sprite showing a named sprite-sheet frame, sized width x height.
        std::function<sg::NodePtr(const std::string& frameName, float width, float height)> spriteMapImage;
        // The sprite a sequence label animates, showing a first frame.
        std::function<sg::NodePtr(const sg::SpriteFramePtr& frame)> sequenceSprite;
        // Called after keyframe attributes were applied to a sequence sprite.
        std::function<void(sg::Node*)> updateCenterOffset;
        // A label: text, box, the definition's properties (font), the
        // localisation key, attributed or not.
        std::function<sg::NodePtr(const std::string& text, sg::Size box, const Value& properties,
                                  const std::string& localizeKey, bool attributed)>
            label;
        // A button from its state nodes (over and down may be null).
        std::function<sg::NodePtr(sg::NodePtr up, sg::NodePtr over, sg::NodePtr down)> button;
        // A particle system for a definition.
        std::function<sg::NodePtr(const KTLibraryDefinitionPtr&, const KTLibraryPtr&)> particleSystem;
        // A 3D model for a URL text.
        std::function<sg::NodePtr(const std::string& url)> model3D;
        // The application's localised string for a key (the key itself when none).
        std::function<std::string(const std::string& key)> localizedString;
    };
    static Makers& makers();

    static sg::NodePtr getAssetForDefinitionInLibraryWithTransformationPoint(const KTLibraryDefinitionPtr& definition,
                                                                           const KTLibraryPtr& library,
                                                                           sg::Point point);
    static sg::NodePtr createImageWithPropertiesAndURLPath(const Value& properties, const std::string& folder);
    static sg::NodePtr createImageFromSpriteMapWithProperties(const Value& properties);
    static sg::NodePtr create3DModelWithPropertiesAndURLPath(const Value& properties, const std::string& folder);
    static sg::NodePtr createLabelWithPropertiesWithTranslations(const Value& properties, const Value& stringTable);
    static sg::NodePtr createButtonWithPropertiesAndLinksForLibrary(const Value& properties,
                                                                   const std::vector<KTLibraryLink>& links,
                                                                   const KTLibraryPtr& library);
    static void setChildrenVisibilityOfNodeTo(sg::Node* node, bool visible);
    static void preloadAssetsInLibrary(const KTLibraryPtr& library);
    // The path of a bitmap's "src" as it is fetched ("_pvr" and "/png/" rewriting).
    static std::string imagePathForSource(std::string_view src);
    // Class names of the plain and the attributed label ("KTLabel", "KTAttributedLabel").
    static void setLabelClassesAttributedStringsLabelClass(std::string labelClass, std::string attributedClass);
    static const std::string& labelClass();
    static const std::string& attributedLabelClass();
};

// ---- stand-ins until the image, label and button layers install makers ----

class KTStandInImage : public sg::Sprite, public KTTimelineTarget {
    XR_OBJECT(KTStandInImage, sg::Sprite)
public:
    sg::Node* timelineNode() override { return this; }
    std::string url;
};

class KTStandInLabel : public sg::Node, public KTTimelineTarget {
    XR_OBJECT(KTStandInLabel, sg::Node)
public:
    sg::Node* timelineNode() override { return this; }
    std::string text;
    std::string localizeKey;
    bool attributed = false;
};

class KTStandInButton : public sg::Node, public KTTimelineTarget {
    XR_OBJECT(KTStandInButton, sg::Node)
public:
    sg::Node* timelineNode() override { return this; }
    sg::NodePtr up, over, down;
};
