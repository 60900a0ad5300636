#pragma once
// The fight screens' fixture: the libraries of tests/game/combat/pvp/layouts,
// a picture provider that notes every address asked for, and small
// builders of fight, card and result dictionaries.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/widgets/KTTableView.h"
#include "game/shell/XRWidgets.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/NotingProvider.h"
#include "tools/foldercache/KTFolderCacheProvider.h"

namespace pvptest {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

inline Value dictionaryOf(Fields fields, Value base = Value::dictionary()) {
    for (const auto& [key, value] : fields) base.setObjectForKey(Value(key), value);
    return base;
}

using xrtest::NotingProvider;

struct PvpTest : featuretest::FeatureFixture {
    std::shared_ptr<NotingProvider> provider;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/combat/pvp/layouts");
        provider = std::make_shared<NotingProvider>();
        provider->setRoot(root.string());
        KTCacheFactory::setCacheProvider(provider);
    }

    static sg::NodePtr nodeAt(const std::shared_ptr<KTMovieClip>& from, const std::string& path) {
        return from ? from->getChildByNameSequence(path) : nullptr;
    }
    // The screens the shell was asked to build locally, with their dictionaries.
    std::vector<std::pair<std::string, Value>> builtScenes() const {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& c : delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:"))
            out.emplace_back(c.args.at(0).stringValue(), c.args.at(1));
        return out;
    }
    // The table's rows as its data source makes them, added to it as it adds them.
    std::vector<std::shared_ptr<KTMovieClip>> rowsOf(const std::shared_ptr<KTTableView>& table) {
        std::vector<std::shared_ptr<KTMovieClip>> out;
        auto source = table->tableViewDelegate();
        const int n = source ? source->KTTableViewNumberOfElements(table.get()) : 0;
        for (int i = 0; i < n; ++i) {
            auto row = source->KTTableViewClipAtIndex(table.get(), i);
            if (!row) continue;
            table->addChildWithName(row, table->getIdentifierForIndex(i));
            out.push_back(row);
        }
        settle();
        return out;
    }
    // Game time for what counts on timers, which read the clock on each tick
    // rather than adding up frames: the clock moves a second at a time and
    // the director draws one frame after each step, the last at the end, so
    // a countdown shows what sixty frames a second would show, for a
    // sixtieth of the drawing. Clip timelines need seconds().
    void timerSeconds(double s) {
        auto& director = sg::Director::shared();
        for (double left = s; left > 1e-9; left -= 1.0) {
            const double step = std::min(1.0, left);
            loop->advance(step);
            director.drawScene(static_cast<float>(step));
        }
        settle();
    }
    // Whether a holder shows a picture.
    static bool hasPicture(const std::shared_ptr<KTMovieClip>& holder) {
        return holder && holder->findChildByName(KTLayerBase::kHolderContentsName);
    }
};


}  // namespace pvptest
