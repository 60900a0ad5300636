#pragma once
// The translators' test screen: a test text in each of the game's fonts
// (the client's own, built from the language file's test keys, or the
// server's), in four letter cases, and controls for the language table:
// translator mode, back to the device language, and one of twelve languages.
//
//   menu_localize_test: btn1 .. btn9 (label wrappers), settings (clip)
//   font planks: lato_regular, orbitron_black, orbitron_bold, graphite_bold; button

#include <string>

#include "game/shell/XRBases.h"

class XRLocalizeTest : public KTCustomType {
    XR_OBJECT(XRLocalizeTest, KTCustomType)
};

class XRLocalizeTestLayer : public XRLayerBase {
    XR_OBJECT(XRLocalizeTestLayer, XRLayerBase)
public:
    enum Case { Normal = 0, Upper = 1, Lower = 2, Capitalize = 3 };
    static constexpr float kButtonSpacing = 62;
    static constexpr uint8_t kDimmed = 150;
    static constexpr float kContentHeight = 10000;

    std::string libraryName() const override { return "tests/localize_test.xml"; }
    bool initWithDictionary(const Value& d) override;
    void configureWithDictionary(const Value& dictionary) override;

    void deselectAllTabs();
    void selectTab(const std::string& button);
    void resetString();
    void toggleCaps();
    void useLatoRegularClient() { useFont("btn1", "lato_regular", true); }
    void useOrbitronBlackClient() { useFont("btn2", "orbitron_black", true); }
    void useOrbitronBoldClient() { useFont("btn3", "orbitron_bold", true); }
    void useLatoRegularServer() { useFont("btn4", "lato_regular", false); }
    void useOrbitronBlackServer() { useFont("btn5", "orbitron_black", false); }
    void useOrbitronBoldServer() { useFont("btn6", "orbitron_bold", false); }
    void useGraphiteBoldClient() { useFont("btn7", "graphite_bold", true); }
    void moreTapped();
    void toggleDisplayKeys();
    void useDeviceLang();
    void toggleLangParams(const Value& clip, const Value& params);

    // The client's test text: the positional test, the generic test and the canary keys.
    static std::string clientTestString();
    // The text in the letter case (0 as is, 1 upper, 2 lower, 3 capitalised words).
    static std::string manipulate(const std::string& text, int letterCase);

    std::shared_ptr<KTMovieClip> localizeTestInterface() const { return mV(); }
    const std::string& mClientLocalizeStr() const { return client_; }
    const std::string& mServerLocalizeStr() const { return server_; }
    const std::string& mCurrentStr() const { return current_; }
    int mManipulateStringType() const { return letterCase_; }

private:
    void useFont(const char* button, const char* plank, bool client);
    void setButtonLabel(const std::shared_ptr<KTMovieClip>& button, const std::string& text);

    std::string client_;
    std::string server_;
    std::string current_;
    int letterCase_ = Normal;
};
