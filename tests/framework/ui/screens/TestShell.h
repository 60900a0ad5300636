/*
 * Gives tests a working shell whose behaviour can be read back as plain strings and lists. Data
 * maps tie reply identifiers to handler names, the XR_HANDLERS lines at the end tie those names to
 * methods, and the methods write to one shared journal; a name changed in one place must change in
 * the other. The shell keeps its screen, popups, back stack and loading titles in public fields
 * for tests to inspect. Popups that close themselves do so through their base delegate, so that
 * has to be set for the request to arrive.
 */
#pragma once
// A concrete shell for tests: one central screen, a list of popups, a back
// stack and a loading popup, with test screens and popups registered by
// class name. Every delivery is written to the journal as
// "Class identifier tag" (tag: the data's "tag", or "-").

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/ui/screens/KTDataFactoryScene.h"
#include "platform/foundation/Handlers.h"

namespace screentest {

// The static inside an inline function is one object for all sources that include this header, so
// screens, popups and shell append to the same list in call order. Lines stay until a test clears
// them.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}
inline std::string tagOf(const Value& data) { return data["tag"].isNil() ? "-" : data["tag"].stringValue(); }
// The class name comes from the object, so handlers inherited from a base still log under the
// concrete screen's name.
inline void note(const Object& who, const std::string& what) { journal().push_back(std::string(who.className()) + " " + what); }

// Where the test screens' library lives (below the provider's folder).
inline const char* kShellFolder = "ui/";
// The shell and its screens all name this library; the "screen" and "popup" linkages used below
// are symbols of the description that follows.
inline const char* kShellLibrary = "shell.xml";
// Symbols: the shell's own root, a screen, a popup and a list row whose
// timeline calls for the next row at "nextPlank".
inline const char* kShellLibraryDescription = R"(fps 30
symbol shell clip export=1
symbol screen clip export=1
  child button box x=10 y=10
symbol popup clip export=1
  child button box x=20 y=20
symbol box clip
symbol row clip export=1
  child dot box
timeline row 6
  layer dot
    key 0
  labels
    label 3 nextPlank
  actions
    action 5 stop
)";

// A screen of the test library whose data map notes what it receives.
class ShellScreenBase : public KTLayerBase {
    XR_OBJECT(ShellScreenBase, KTLayerBase)
public:
    std::string libraryName() const override { return kShellLibrary; }
    std::string libraryUrl() const override { return kShellFolder; }
    void identifierNote(const Value& identifier, const Value& data) { note(*this, identifier.stringValue() + " " + tagOf(data)); }
    // Stores and logs the dictionary without passing it to the base class. Until this runs,
    // configuredWith is nil, which ShellSelfClosingPopup relies on.
    void configureWithDictionary(const Value& d) override {
        configuredWith = d;
        note(*this, "configured " + tagOf(d));
    }
    void movedToForeground() override { note(*this, "foreground"); }
    Value configuredWith;
};

class ShellTestScreen : public ShellScreenBase {
    XR_OBJECT(ShellTestScreen, ShellScreenBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("screen", d); }
    const Value& dataMap() const override {
        // The third key is a popup's class name, so this screen also logs data that arrives under
        // that identifier. The map is built once and shared by all instances.
        static const Value map = Value::dictionary(
            {{"note", "identifier:note:"}, {"ask", "identifier:ask:"}, {"ShellTestPopup", "identifier:note:"}});
        return map;
    }
    // Asks the factory for the identifier named by the data, during the
    // delivery of the current reply.
    void identifierAsk(const Value& identifier, const Value& data) {
        // Logged before the request, because a factory that answers locally delivers inside the
        // call and its lines would otherwise come first.
        note(*this, identifier.stringValue() + " " + tagOf(data));
        // "open" names the identifier to ask for and "with" its parameters. If "with" is absent, a
        // ScriptedFactory answering locally sends back the null marker for that identifier.
        if (auto f = factory()) f->getInformationForIdentifierWithParams(data["open"], data["with"]);
    }
};

// Uses the same symbol as ShellTestScreen but maps only "note", so the other identifiers have no
// handler here.
class ShellOtherScreen : public ShellScreenBase {
    XR_OBJECT(ShellOtherScreen, ShellScreenBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("screen", d); }
    const Value& dataMap() const override {
        static const Value map = Value::dictionary({{"note", "identifier:note:"}});
        return map;
    }
};

// Not recorded on the back stack when replaced.
class ShellTransientScreen : public ShellScreenBase {
    XR_OBJECT(ShellTransientScreen, ShellScreenBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("screen", d); }
    bool layerGoesOnBack() const override { return false; }
};

// Builds nothing from its dictionary.
class ShellRefusingScreen : public ShellScreenBase {
    XR_OBJECT(ShellRefusingScreen, ShellScreenBase)
};

class ShellTestPopup : public ShellScreenBase {
    XR_OBJECT(ShellTestPopup, ShellScreenBase)
public:
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup", d); }
    bool isPopup() const override { return true; }
    const Value& dataMap() const override {
        static const Value map = Value::dictionary({{"note", "identifier:note:"}});
        return map;
    }
    // Only a weak reference is kept, so the popup does not keep its delegate alive.
    void setPopupDelegate(std::weak_ptr<Object> d) override { popupDelegate = std::move(d); }
    std::weak_ptr<Object> popupDelegate;
};

class ShellOwnDelegatePopup : public ShellTestPopup {
    XR_OBJECT(ShellOwnDelegatePopup, ShellTestPopup)
public:
    // The sole difference from ShellTestPopup, so differing behaviour between the two comes from
    // this answer.
    bool isOwnDelegate() const override { return true; }
};

// Closes itself as soon as the shell shows it.
class ShellSelfClosingPopup : public ShellTestPopup {
    XR_OBJECT(ShellSelfClosingPopup, ShellTestPopup)
public:
    void gainingFocus() override {
        // The popup may be shown without having been configured; the tag then comes from the
        // dictionary it was built with.
        note(*this, "shown " + tagOf(configuredWith.isNil() ? layerBaseDictionary() : configuredWith));
        if (auto d = baseDelegate()) d->basePopupClose(this);
    }
};

class ShellLoadingPopup : public ShellTestPopup, public KTLoadingPopup {
    XR_OBJECT(ShellLoadingPopup, ShellTestPopup)
public:
    // The line is logged even when there is no delegate left to carry out the close.
    void performClose() override {
        note(*this, "performClose");
        if (auto d = baseDelegate()) d->basePopupClose(this);
    }
};

// A class by name that is no screen.
class ShellNotAScreen : public Object {
    XR_OBJECT(ShellNotAScreen, Object)
};

// The shell's player, recording what it is asked: "play NAME", "loop NAME",
// "stop NAME", "music NAME".
class RecordingSoundPlayer : public KTSoundPlayer {
    XR_OBJECT(RecordingSoundPlayer, KTSoundPlayer)
public:
    // None of these overrides calls the base player, so a request is recorded and nothing is
    // played.
    void playSound(const std::string& name) override { requests.push_back("play " + name); }
    void playLoopedSound(const std::string& name) override { requests.push_back("loop " + name); }
    void stopSound(const std::string& name) override { requests.push_back("stop " + name); }
    void replaceMusic(const std::string& name) override { requests.push_back("music " + name); }
    std::vector<std::string> requests;
};

class TestShell : public KTDataFactoryScene {
    XR_OBJECT(TestShell, KTDataFactoryScene)
public:
    const ClassInfo& getSoundPlayerClass() const override { return RecordingSoundPlayer::staticClassInfo(); }
    std::string libraryName() const override { return kShellLibrary; }
    std::string libraryUrl() const override { return kShellFolder; }
    const Value& dataMap() const override {
        static const Value map = Value::dictionary({{"note", "identifier:note:"}});
        return map;
    }
    // The shell handles "note" as its screens do; the class name opening the line tells which of
    // them received it.
    void identifierNote(const Value& identifier, const Value& data) { note(*this, identifier.stringValue() + " " + tagOf(data)); }

    LayerPtr getCurrentScene() override { return central; }
    std::vector<LayerPtr> getAllPopups() override { return popups; }
    void setPopup(const LayerPtr& popup) override {
        popups.push_back(popup);
        // Depth 10 puts popups above the central screen, which is added at 0.
        addChild(popup, 10);
        if (central) central->losingFocus();
        // Must come last: a popup may ask to be closed from inside this call, and by then it has
        // to be in the list and on the scene.
        popup->gainingFocus();
    }
    void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) override {
        auto it = std::find(popups.begin(), popups.end(), popup);
        // A popup that is not listed is neither logged nor removed, so closing one twice leaves a
        // single line. The queue below still advances if asked to.
        if (it != popups.end()) {
            note(*popup, std::string(gotoNext ? "closed" : "removed"));
            popups.erase(it);
            removeChild(popup.get(), true);
        }
        // Advancing after the removal means the next popup is shown only once this one has left
        // the list.
        if (gotoNext && thePopupQueue()) thePopupQueue()->advanceQueue();
    }
    std::string getLoadingTitle(const Value& identifier) override { return "Loading " + identifier.stringValue(); }
    LayerPtr loadingPopupWithIdentifierAndTitle(const Value& identifier, const std::string& title) override {
        // Identifiers in this set get no loading popup, and their titles are not recorded either.
        if (quietRequests.count(identifier.stringValue())) return nullptr;
        loadingTitles.push_back(title);
        auto popup = KTLayerBase::layerWithDictionary(ShellLoadingPopup::staticClassInfo(), Value());
        // Without this delegate the popup's performClose() would log its line and never reach the
        // shell.
        if (popup) popup->setBaseDelegate(std::weak_ptr<KTLayerBaseDelegate>(sharedSelfAs<TestShell>()));
        return popup;
    }
    // Keeps the identifier rather than the screen, so the stack does not hold replaced screens in
    // memory.
    void addToBackStack(const LayerPtr& screen) override { backStack.push_back(screen->layerGetBackIdentifier()); }
    void setSceneWithIdentifier(const LayerPtr& screen, const std::string&) override {
        // The old screen leaves before the new one is added, so there is one central screen at a
        // time; on the first call there is none to remove.
        if (central) removeChild(central.get(), true);
        central = screen;
        addChild(screen, 0);
    }

    void baseLayerDynamicContentUpdatedForClip(KTLayerBase* layer, KTMovieClip* clip) override {
        // These are plain pointers that do not keep the clips alive: compare them, but do not
        // follow one whose clip may be gone.
        updatedClips.push_back(clip);
        KTDataFactoryScene::baseLayerDynamicContentUpdatedForClip(layer, clip);
    }

    LayerPtr central;
    std::vector<LayerPtr> popups;
    std::vector<KTMovieClip*> updatedClips;
    std::vector<std::string> backStack;
    std::vector<std::string> loadingTitles;
    std::set<std::string> quietRequests;
};

}  // namespace screentest

// Bound on the common base, this serves every screen and popup whose map uses the name.
XR_HANDLERS(screentest::ShellScreenBase, XR_HANDLER("identifier:note:", identifierNote));
XR_HANDLERS(screentest::ShellTestScreen, XR_HANDLER("identifier:ask:", identifierAsk));
// TestShell does not derive from ShellScreenBase, so it needs its own binding for the same name.
XR_HANDLERS(screentest::TestShell, XR_HANDLER("identifier:note:", identifierNote));
