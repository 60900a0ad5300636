#pragma once
// The More menu: fourteen large buttons, each with a title and a one-line
// description, that lead to the profile, the hero beacon crates, the bank,
// the tech lab, healing, FAQ and support, feedback, help, the forums,
// settings, character transfer, log-out, the legal documents and Game Center.
// Its view dictionary is what the shell passes: {"playerLevel": level}.
//
//   menu_more: profile, crates, bank, tech, heal, support, feedback, help,
//              forums, settings, transfer, log_out, legal, platformSpecificButton
//              (each with the texts "title_txt" and "info_txt")

#include "game/shell/XRBases.h"

class XRMoreLayerInterface : public KTCustomType {
    XR_OBJECT(XRMoreLayerInterface, KTCustomType)
};

class XRMoreLayer : public XRLayerBase {
    XR_OBJECT(XRMoreLayer, XRLayerBase)
public:
    // The central scroll content's height, and how far the last button sits lower.
    static constexpr float kContentHeight = 980;
    static constexpr float kPlatformButtonDrop = 9;
    // The Game Center wrapper's error: no login screen can be shown.
    static constexpr int kNoLoginScreenError = 103;

    std::string libraryName() const override { return "more/menu_more.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("menu_more", d); }
    void configureWithDictionary(const Value& dictionary) override;
    std::shared_ptr<KTMovieClip> moreLayerInterface() const;

    void profilePressed();
    void cratesPressed();
    void bankPressed();
    void techPressed();
    void healPressed();
    void supportPressedWithParams(const Value& clip, const Value& params);
    void feedbackPressedWithParams(const Value& clip, const Value& params);
    void helpPressed();
    void forumsPressed();
    void settingsPressed();
    void transferPressed();
    void logOutPressed();
    void legalPressed();
    void gameCenterPressed();

private:
    void click();
    void ask(const char* identifier);
};
