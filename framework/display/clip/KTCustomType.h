#pragma once
// The clip base of every game class bound to a library symbol. A subclass
// declares each child it uses with XR_PROPERTY; reading it asks the child
// tree again every time:
//
//   class XRWallClip : public KTCustomType {
//       XR_OBJECT(XRWallClip, KTCustomType)
//   public:
//       XR_PROPERTY(std::shared_ptr<KTMovieClip>, wall_holder)   // getChildByName("wall_holder")
//   };
//
// The class is created by the asset factory from the library's "classname"
// through the class registry, so it must be registered (XR_OBJECT) and
// default-constructible.

#include <memory>
#include <string>
#include <string_view>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Properties.h"

class KTCustomType : public KTMovieClip {
    XR_OBJECT(KTCustomType, KTMovieClip)
public:
    // Whether that class itself declares a child accessor of that name.
    static bool classHasProperty(const ClassInfo& cls, std::string_view name);
    // Adds the node under the name, or removes that child when node is null.
    void addDynamicClipWithName(sg::NodePtr node, const std::string& name);

    // Dictionary, created empty on first request.
    const Value& customData();
    void setCustomData(Value data) { customData_ = std::move(data); }
    const sg::ActionPtr& animationAction() const { return animationAction_; }
    void setAnimationAction(sg::ActionPtr action) { animationAction_ = std::move(action); }

    // Child accessors read here: the child of that instance name.
    Value keyedValue(std::string_view key) const;

private:
    sg::ActionPtr animationAction_;
    Value customData_;
};

// A custom clip that keeps a delegate it does not own.
class KTDelegatedClip : public KTCustomType {
    XR_OBJECT(KTDelegatedClip, KTCustomType)
public:
    ObjectPtr movieClipDelegate() const { return delegate_.lock(); }
    void setMovieClipDelegate(const ObjectPtr& delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<Object> delegate_;
};
