// The sample screen: a panel, a badge and a list whose rows come in one
// after another, each when the previous one reaches its "nextPlank" label;
// and a note field over it that opens the entry panel.
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"
#include "platform/views/Window.h"

namespace client {

// A native field at the bottom of the screen: a tap opens the entry panel
// with the note so far, Done writes the new note back into the field.
class SampleNoteField : public Object, public KTTextEntryViewDelegate {
    XR_OBJECT(client::SampleNoteField, Object)
public:
    ~SampleNoteField() override {
        if (field_) field_->removeFromSuperview();
        if (panel_) panel_->finishClosing();
    }

    void show() {
        const bool tablet = app::device().isTablet();
        auto top = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", shared_from_this());
        if (top.empty()) return;
        panel_ = std::dynamic_pointer_cast<KTTextEntryView>(top.front());
        auto window = views::Window::main();
        field_ = make<views::Button>();
        const views::Size screen = window->frame().size;
        field_->setFrame({10, screen.height - 46, screen.width - 20, 36});
        field_->setBackgroundImage(views::imageNamed(KTTextEntryView::kDefaultBackground).withCapInsets({10, 10, 10, 10}));
        field_->setTitleColor({0.35f, 0.37f, 0.4f, 1});
        field_->setTitle("Tap to write a note");
        field_->addTarget(weakSelf(), "open:");
        window->addSubview(field_);
    }
    void open(const Value&) {
        if (!panel_) return;
        panel_->startWithText(note_);
        panel_->setPlaceholder("A note");
    }
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return 140; }
    void textEntryViewDoneContext(KTTextEntryView& panel, const Value&) override {
        note_ = panel.text();
        field_->setTitle(note_.empty() ? "Tap to write a note" : note_);
        field_->setTitleColor(note_.empty() ? views::Color{0.35f, 0.37f, 0.4f, 1} : views::Color::black());
    }

private:
    std::shared_ptr<KTTextEntryView> panel_;
    std::shared_ptr<views::Button> field_;
    std::string note_;
};

class SampleScreen : public KTLayerBase {
    XR_OBJECT(SampleScreen, KTLayerBase)
public:
    static constexpr int kRows = 5;
    static constexpr int kRowSpacing = 52;   // the five rows fit between the phone's bars

    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("sampleScreen", dictionary);
    }
    std::string libraryName() const override { return "sample.xml"; }
    // The "samples" folder of the graphics host, as the game's screens load
    // theirs (the sample script serves the bundle's samples there).
    std::string libraryUrl() const override { return XRLayerBase::graphicsShortUrl() + "samples/"; }

    void configureWithDictionary(const Value&) override {
        auto list = std::dynamic_pointer_cast<KTMovieClip>(mV()->getChildByName("list"));
        if (!list) return;
        Planks rows;
        for (int i = 0; i < kRows; ++i) {
            auto row = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("row"));
            if (!row) return;
            row->setPosition({0, static_cast<float>(-kRowSpacing * i)});
            rows.push_back(row);
        }
        animatePlanksNowWithHolder(rows, list);
        note_ = make<SampleNoteField>();
        note_->show();
    }

private:
    std::shared_ptr<SampleNoteField> note_;
};

}  // namespace client

XR_HANDLERS(client::SampleNoteField, XR_HANDLER("open:", open));
