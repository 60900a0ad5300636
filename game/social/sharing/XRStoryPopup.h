#pragma once
// One illustrated story page that the server names, in a scroll pane that
// pans slowly through it by itself until the player scrolls; a tap closes it
// once the page has been up for a moment.
//
//   menu_stories: the interface (XRStoryInterface: scroller, a scroll pane), whose
//   timeline opens the popup and whose label "close" closes it
//   story_KEY: the pages
//
// A key that names no page binds the close tap to the pane instead, so the
// popup queue behind it still advances. A page no taller than the pane, or a
// pane with no visible height, starts no pan.

#include <memory>
#include <optional>

#include "game/shell/XRBases.h"

class XRStoryInterface : public KTCustomType {
    XR_OBJECT(XRStoryInterface, KTCustomType)
};

class XRStoryPopup : public XRPopupBase {
    XR_OBJECT(XRStoryPopup, XRPopupBase)
public:
    static constexpr float kTapDelay = 1.1f;
    static constexpr float kPanDelay = 5.0f;
    static constexpr float kSecondsPerPane = 15.0f;

    std::string libraryName() const override { return "stories/menu_stories.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_stories", d); }
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { storyPopupDelegate_ = std::move(delegate); }
    void configureWithDictionary(const Value& dictionary) override;

    void timerHandler();
    void startPan();
    void checkForScroll();
    void finishPopup();

    // The pan's length in seconds for a page of height h in a pane of visible
    // height v; none when there is nothing to pan (h <= v) or no pane (v <= 0).
    static std::optional<float> panDuration(float h, float v);

    // The interface: the popup's root clip.
    std::shared_ptr<KTMovieClip> storyPopupInterface() const;
    std::shared_ptr<KTMovieClip> scroller() const;
    const std::shared_ptr<KTMovieClip>& storyClip() const { return storyClip_; }
    bool shouldAutoScroll() const { return shouldAutoScroll_; }

private:
    std::shared_ptr<KTMovieClip> storyClip_;
    bool shouldAutoScroll_ = true;
    std::weak_ptr<Object> storyPopupDelegate_;
};
