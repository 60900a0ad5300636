/*
 * Puts one screen, named by class, into a scene without a server. makeShowScene checks the name,
 * sets up the bundle's sample content, initialises a shell on a local factory and then asks that
 * factory for the class. The reply comes back within the same call, so the shell's central layer
 * and popup list tell straight afterwards whether a screen was built.
 */
#include "SampleShell.h"

#include <vector>

#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/screens/KTDataFactoryScene.h"
#include "platform/foundation/Paths.h"

namespace client {
namespace {

// The sample content stands for the graphics folder.
constexpr const char* kSampleGraphics = "file:///graphics/";

// Answers every request locally: what the client shows comes from the
// bundle, not from a server.
class LocalFactory : public KTDataFactoryProtocol {
public:
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override {
        // Replies before returning, and drops the request silently when no delegate is alive. Nil
        // params become an explicit null, so asking for "Foo" with Value() delivers {"Foo": null}.
        if (auto d = delegate_.lock())
            d->dataFactoryDataReceived(this, Value::dictionary({{identifier, params.isNil() ? Value::null() : params}}));
    }
    void submitUserActionWithParams(const Value&, const Value&) override {}
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) override { delegate_ = std::move(delegate); }
    void clearDelegate(const KTDataFactoryDelegate* delegate) override {
        // A former delegate that clears itself late must not detach the one that replaced it.
        if (delegate_.lock().get() == delegate) delegate_.reset();
    }

private:
    // Weak because the shell owns its factory: a strong pointer back to the shell would keep both
    // alive.
    std::weak_ptr<KTDataFactoryDelegate> delegate_;
};

class SampleShell : public KTDataFactoryScene {
    XR_OBJECT(SampleShell, KTDataFactoryScene)
public:
    std::string libraryName() const override { return "sample.xml"; }
    std::string libraryUrl() const override { return kSampleGraphics; }

    LayerPtr getCurrentScene() override { return central_; }
    std::vector<LayerPtr> getAllPopups() override { return popups_; }
    void setPopup(const LayerPtr& popup) override {
        popups_.push_back(popup);
        addChild(popup, 10);
        if (central_) central_->losingFocus();
    }
    void closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) override {
        std::erase(popups_, popup);
        if (popup) removeChild(popup.get(), true);
        // Runs after the popup has left the list and the tree, so whatever the queue opens next
        // doesn't meet the closed one. A null popup still advances the queue.
        if (gotoNext && thePopupQueue()) thePopupQueue()->advanceQueue();
    }
    std::string getLoadingTitle(const Value&) override { return {}; }
    LayerPtr loadingPopupWithIdentifierAndTitle(const Value&, const std::string&) override { return nullptr; }
    void setSceneWithIdentifier(const LayerPtr& screen, const std::string&) override {
        // Open popups stay; only the central layer is replaced.
        if (central_) removeChild(central_.get(), true);
        central_ = screen;
        addChild(screen, 0);
    }

    std::shared_ptr<LocalFactory> factory = std::make_shared<LocalFactory>();

private:
    LayerPtr central_;
    std::vector<LayerPtr> popups_;
};

}  // namespace

bool isScreenClass(const std::string& className) {
    const ClassInfo* cls = ClassRegistry::find(className);
    // Shells are layers too, so they are excluded by name of their base; an unregistered name
    // gives false.
    return cls && cls->isKindOf(KTLayerBase::staticClassInfo()) && !cls->isKindOf(KTDataFactoryScene::staticClassInfo());
}

std::shared_ptr<sg::Scene> makeShowScene(const std::string& className, std::string* error) {
    if (!isScreenClass(className)) {
        if (error) *error = "no screen class named " + className;
        return nullptr;
    }
    // This provider and the graphics source below are set statically and stay in place after the
    // return, even when it is null.
    KTCacheFactory::setCacheProvider(std::make_shared<KTFolderCacheProvider>(Paths::bundleFile("samples")));
    KTLibrary::setGraphicsURLSource([] { return std::string(kSampleGraphics); });
    // The scene keeps the shell, and the shell its factory.
    auto shell = std::make_shared<SampleShell>();
    shell->initWithDataFactoryLibraryNameLinkageAndParams(shell->factory, "", "shell", Value());
    auto scene = KTSceneManager::sceneFromNode(shell);
    // Has to follow the initialisation that hands the shell its factory: with no delegate
    // assigned, the request would go nowhere.
    shell->factory->getInformationForIdentifierWithParams(Value(className), Value());
    // Valid only because the factory answers synchronously. A popup without a central layer counts
    // as shown.
    if (!shell->getCurrentScene() && shell->getAllPopups().empty()) {
        if (error) *error = className + " built no screen";
        return nullptr;
    }
    return scene;
}

}  // namespace client
