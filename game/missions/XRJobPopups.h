#pragma once
// The popups around the mission map: the area's story, a newly opened area,
// a mastered job with its stars, the boss's phone call that offers the
// fight, and the loading popup of a job played on the map.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "game/shell/XRBases.h"

// The popups' root and contents clips.
class XRJobAreaPopupInterface : public KTCustomType {
    XR_OBJECT(XRJobAreaPopupInterface, KTCustomType)
};
class XRJobAreaPopupContents : public KTCustomType {
    XR_OBJECT(XRJobAreaPopupContents, KTCustomType)
};
class XRUnlockPopupInterface : public KTCustomType {
    XR_OBJECT(XRUnlockPopupInterface, KTCustomType)
};
class XRJobMasteredPopupInterface : public KTCustomType {
    XR_OBJECT(XRJobMasteredPopupInterface, KTCustomType)
};
class XRJobPhonePopupInterface : public KTCustomType {
    XR_OBJECT(XRJobPhonePopupInterface, KTCustomType)
};
class XRJobPhonePopupContents : public KTCustomType {
    XR_OBJECT(XRJobPhonePopupContents, KTCustomType)
};
class XRPhonePopupTxtWarning : public KTCustomType {
    XR_OBJECT(XRPhonePopupTxtWarning, KTCustomType)
};

// The area's story: its picture, title and text.
class XRJobAreaPopup : public XRPopupBase {
    XR_OBJECT(XRJobAreaPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "jobs/menu_job.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_area", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void pressContinue(const Value& sender, const Value& params);
};

// A new area: its picture and name; a tap plays the closing, whose end closes it.
class XRUnlockPopup : public XRPopupBase {
    XR_OBJECT(XRUnlockPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "jobs/menu_job.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_new_area", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void setPopupDelegate(std::weak_ptr<Object> d) override { unlockPopupDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& dictionary) override;
    void onClickWithParams(const Value& sender, const Value& params);
    void finishPopupAtFrame(const Value& clip, const Value& frame);

private:
    std::weak_ptr<Object> unlockPopupDelegate_;
};

// A mastered job: five stars, gold up to its level.
class XRJobMasteredPopup : public XRCancellablePopup {
    XR_OBJECT(XRJobMasteredPopup, XRCancellablePopup)
public:
    static constexpr float kCancelSeconds = 1.1f;
    std::string libraryName() const override { return "pop_ups/popups.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_job_mastered", d); }
    std::shared_ptr<KTMovieClip> centeredContents() override { return nullptr; }
    void setPopupDelegate(std::weak_ptr<Object> d) override { jobMasteredPopupDelegate_ = std::move(d); }
    void configureWithDictionary(const Value& dictionary) override;
    void finishPopupAtFrame(const Value& clip, const Value& frame) override;

private:
    std::weak_ptr<Object> jobMasteredPopupDelegate_;
    bool finished_ = false;
};

// The boss calls: ENTER FIGHT summons it, the close button hangs up.
class XRJobPhonePopup : public XRPopupBase {
    XR_OBJECT(XRJobPhonePopup, XRPopupBase)
public:
    static constexpr const char* kLoopSound = "boss_calling_loop";
    std::string libraryName() const override { return "jobs/menu_job.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_phone", d); }
    std::shared_ptr<KTMovieClip> scaledContents() override { return nullptr; }
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;
    void pressFightWithParams(const Value& sender, const Value& boss);
    void pressCloseButton(const Value& sender, const Value& params);
    void commonCloseWithParams(const Value& boss);
    // With a boss: summons it. Either way the shell closes the popup at once.
    void close(const Value& boss);
};

class XRJobLoadingPopup : public XRLoadingPopup {
    XR_OBJECT(XRJobLoadingPopup, XRLoadingPopup)
public:
    std::string loadingLinkage() const override { return "loading_job"; }
};
