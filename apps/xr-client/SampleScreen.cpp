// The sample screen: a panel, a badge and a list whose rows come in one
// after another, each when the previous one reaches its "nextPlank" label.
#include "framework/ui/screens/KTLayerBase.h"

namespace client {

class SampleScreen : public KTLayerBase {
    XR_OBJECT(SampleScreen, KTLayerBase)
public:
    static constexpr int kRows = 5;

    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("sampleScreen", dictionary);
    }
    std::string libraryName() const override { return "sample.xml"; }
    std::string libraryUrl() const override { return "file:///graphics/"; }

    void configureWithDictionary(const Value&) override {
        auto list = std::dynamic_pointer_cast<KTMovieClip>(mV()->getChildByName("list"));
        if (!list) return;
        Planks rows;
        for (int i = 0; i < kRows; ++i) {
            auto row = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("row"));
            if (!row) return;
            row->setPosition({0, static_cast<float>(-64 * i)});
            rows.push_back(row);
        }
        animatePlanksNowWithHolder(rows, list);
    }
};

}  // namespace client
