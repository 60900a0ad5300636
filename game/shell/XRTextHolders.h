#pragma once
// Tiny library-bound clips that show a text, and list rows (planks) that add
// one or two values to the plank base. Each fills its children from a view
// dictionary, or sets fixed localised texts when the library makes it.

#include <memory>
#include <string>

#include "framework/ui/text/KTTextHolder.h"
#include "game/shell/XRBases.h"

// "txt": a text its owner sets.
class XRLabelWrapper : public KTCustomType {
    XR_OBJECT(XRLabelWrapper, KTCustomType)
public:
    virtual void setLabelText(const std::string& text);
    // Sizes "txt" to the text (top edge kept); the change of its height.
    float setLabelTextToSize(const std::string& text);
};

// The same text in "txt" and its shadow "txt_shadow".
class XRLabelShadowWrapper : public XRLabelWrapper {
    XR_OBJECT(XRLabelShadowWrapper, XRLabelWrapper)
public:
    void setLabelText(const std::string& text) override;
};

// A label wrapper with an image holder "icon_holder" beside its text.
class XRLabelIconWrapper : public XRLabelWrapper {
    XR_OBJECT(XRLabelIconWrapper, XRLabelWrapper)
};

// "info_txt" shows the view key "text".
class XRTextHolder : public KTCustomType {
    XR_OBJECT(XRTextHolder, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// "HOT" (stroked) and "BONUS".
class XRHotTextHolder : public KTTextHolder {
    XR_OBJECT(XRHotTextHolder, KTTextHolder)
public:
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
};

// "BEST", "VALUE" and "BONUS".
class XRBestValueTextHolder : public KTTextHolder {
    XR_OBJECT(XRBestValueTextHolder, KTTextHolder)
public:
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
};

// "name_txt" shows the view key "name".
class XRAssetHolder : public KTCustomType {
    XR_OBJECT(XRAssetHolder, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// Hands its whole view dictionary to its "plank".
class XRPlankHolder : public KTCustomType {
    XR_OBJECT(XRPlankHolder, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The plank base plus "reward" in "reward_txt".
class XRRewardPlank : public XRPlank {
    XR_OBJECT(XRRewardPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The plank base plus the upper-cased "name", coloured by "rarity".
class XRItemPlank : public XRPlank {
    XR_OBJECT(XRItemPlank, XRPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The plank base plus "percentage" as the bar's fill and "icon" as its image.
class XRProgressPlank : public XRPlank {
    XR_OBJECT(XRProgressPlank, XRPlank)
public:
    static constexpr float kMinimumFill = 0.001f;
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};

// The progress plank plus "time" (or else "xp") in "time_txt".
class XRTimePlank : public XRProgressPlank {
    XR_OBJECT(XRTimePlank, XRProgressPlank)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};
