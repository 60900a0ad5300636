#pragma once
// Image references: what to show in a holder clip later, either an image
// URL or a symbol of a layout library (with an optional frame label); and
// the two pixel-image helpers used by the asset cache (scale, crop).

#include <functional>
#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

class KTImageReference : public Object {
    XR_OBJECT(KTImageReference, Object)
public:
    // Called with the loaded clip (absent when the load failed).
    using Completion = std::function<void(const Value& clip)>;

    // The graphics URL plus the path as a path component.
    static std::shared_ptr<KTImageReference> imageReferenceWithRelativePath(const std::string& path);
    static std::shared_ptr<KTImageReference> imageReferenceWithURL(const std::string& url);
    static std::shared_ptr<KTImageReference> imageReferenceWithXMLFileAndLinkName(const std::string& file,
                                                                                  const std::string& linkName);
    static std::shared_ptr<KTImageReference> imageReferenceWithXMLFileLinkNameAndFrameLabel(
        const std::string& file, const std::string& linkName, const std::string& frameLabel);

    // Abstract here: a subclass supplies them (UnrecognizedOperation otherwise).
    virtual void setLoadedCompletionBlock(Completion completion);
    virtual void loadImageToHolder(KTMovieClip& holder);
    virtual void loadImageToHolderWithPreserveAspectRatio(KTMovieClip& holder, bool preserve);

    // How a holder loads a library symbol; installed by the holder layer.
    using HolderLoader = std::function<void(KTMovieClip& holder, const std::string& xml, const std::string& linkage,
                                            const std::string& frameLabel, const Completion& completion,
                                            bool preserve)>;
    static void setHolderLoader(HolderLoader loader);
    static const HolderLoader& holderLoader();
};

class KTURLImageReference : public KTImageReference {
    XR_OBJECT(KTURLImageReference, KTImageReference)
public:
    void initWithURL(std::string url) { imageURL = std::move(url); }
    void loadImageToHolder(KTMovieClip& holder) override { loadImageToHolderWithPreserveAspectRatio(holder, true); }
    // Replaces the holder's "holderContents" with a sprite of the URL
    // fitted into the holder's box, at the box's origin.
    void loadImageToHolderWithPreserveAspectRatio(KTMovieClip& holder, bool preserve) override;
    std::string imageURL;
};

class KTXMLImageReference : public KTImageReference {
    XR_OBJECT(KTXMLImageReference, KTImageReference)
public:
    void initWithXMLFileLinkNameAndFrameLabel(std::string file, std::string linkName, std::string label);
    void setLoadedCompletionBlock(Completion completion) override { completionBlock = std::move(completion); }
    void loadImageToHolder(KTMovieClip& holder) override { loadImageToHolderWithPreserveAspectRatio(holder, true); }
    void loadImageToHolderWithPreserveAspectRatio(KTMovieClip& holder, bool preserve) override;
    std::string xml;
    std::string linkage;
    std::string frameLabel;
    Completion completionBlock;
};

namespace KTImageExtra {
// A stretched copy of exactly (width, height) when the image is wider and
// taller than that; otherwise the image itself.
gfx::Image scaleImageToWidthAndHeight(const gfx::Image& image, int width, int height);
// The top-left (min(width, w), min(height, h)) part; with aspectFill that
// part is scaled up uniformly to cover (width, height), anchored top left.
gfx::Image cropImageWithBoundsAndAspectFill(const gfx::Image& image, int width, int height, bool aspectFill);
}  // namespace KTImageExtra
