#pragma once
// A slider fills numbered or named slots with buttons from a description
// list; its holder, a scroll pane, brings it in with an intro scroll while
// touches wait. A custom button shows its press through its own frames and
// keeps its timeline from outside control.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "framework/display/input/KTMovieClipHelper.h"

class KTUIMenu;

class KTSlider : public KTCustomType {
    XR_OBJECT(KTSlider, KTCustomType)
public:
    // Calls the target's handler with (child, data) for the children the
    // pattern names with 1, 2, 3, ... ("%d" stands for the number), up to the
    // first that is missing.
    void performSelectorOnEachChildWithPatternOnTargetWithData(const std::string& handler, const std::string& pattern,
                                                              const ObjectPtr& target, const Value& data);
    // Entries {"linkageName", "instanceName", "replacementId", "selector",
    // "params"}: the loader's symbol goes into the slot named by
    // "replacementId", and the slot calls the loader's handler when tapped.
    void addButtonsWithLoader(const Value& entries, const std::shared_ptr<KTUIMenu>& loader);
};

class KTSliderHolder : public KTCustomType {
    XR_OBJECT(KTSliderHolder, KTCustomType)
public:
    static constexpr float kSliderWidth = 664.5f;
    XR_PROPERTY(std::shared_ptr<KTSlider>, slider_quest)

    // Locks touches, jumps to the slider's far end and prepares a scroll that
    // brings the clip near the middle, starting on the next frame.
    void centerOnClip(const KTMovieClipPtr& clip);
    void beginAnimation();
    void unlockSlider();
};

class KTCustomButton : public KTCustomType, public KTPressFeedback {
    XR_OBJECT(KTCustomButton, KTCustomType)
public:
    // The timeline belongs to the press feedback: it never plays, and play,
    // stop and goto calls from outside do nothing (frameCount answers 1).
    KTCustomButton();
    ~KTCustomButton() override;
    bool initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library) override;
    void buttonPress() override;
    void buttonRelease() override;
    void buttonDown() override;
    // The frame shown: 0 normal, 1 pressed, 2 clicked.
    int shownFrame() const { return KTMovieClip::currentFrame(); }

private:
    void showFrame(int frame);
    uint64_t releaseTimer_ = 0;
};
