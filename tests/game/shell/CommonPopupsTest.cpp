// The common popups: generic popups in the result queue, the generic body's
// layout choice and stretch, the input explanation shortened to fit, the
// multi-select sizes, the selection list's rows and the choice-list model.

#include "PersistentFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/data/KTCollectionExtras.h"
#include "game/shell/XRCommonPopups.h"

using namespace shelltest;

namespace {

class CommonPopupsTest : public PersistentTest {};

std::string tagOf(const KTDataFactoryScene::LayerPtr& popup) {
    auto generic = std::dynamic_pointer_cast<XRGenericPopup>(popup);
    return generic ? generic->layerBaseDictionary()["tag"].stringValue() : std::string();
}

}  // namespace

TEST_F(CommonPopupsTest, QueuedGenericPopupsOpenInReplyOrderBeforeAPlainOne) {
    Value entries = Value::dictionary();
    auto dictionary = entries.asDictionary();
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"tag", "plain"}}), "XRGenericPopup");
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"tag", "first"}}), "XRGenericPopupQueued");
    KTDuplicateKeys::setValueForDuplicateKey(*dictionary, Value::dictionary({{"tag", "second"}}), "XRGenericPopupQueued");
    reply(entries);
    std::vector<std::string> opened;
    for (int i = 0; i < 3; ++i) {
        auto top = shell->getHighestZOrderPopup();
        ASSERT_TRUE(top);
        ASSERT_EQ(shell->popupList().size(), 1u);
        opened.push_back(std::string(top->className()) + " " + tagOf(top));
        shell->closePopup(top);
        loop.runUntilIdle();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"XRGenericPopupQueued first", "XRGenericPopupQueued second",
                                                "XRGenericPopup plain"}));
    EXPECT_FALSE(shell->getHighestZOrderPopup());
}

TEST_F(CommonPopupsTest, AConfirmMessageOpensAGenericPopupThroughTheRouting) {
    shell->genericPopupConfirmWithParams(
        nullptr, Value::dictionary({{"close_message", "XRGenericPopup"},
                                    {"close_params", Value::dictionary({{"message", "Saved"}, {"tag", "routed"}})}}));
    loop.runUntilIdle();
    auto top = shell->getHighestZOrderPopup();
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->isKindOf("XRGenericPopup"));
    EXPECT_EQ(tagOf(top), "routed");
}

TEST(GenericPopupLayout, FullOrCompactAndTheMiddleStretch) {
    const std::string long51(51, 'x'), short50(50, 'x');
    struct Case {
        Value dictionary;
        bool full;
    };
    const Case cases[] = {
        {Value::dictionary({{"title", "Hello"}}), false},
        {Value::dictionary({{"message", Value(short50)}}), false},
        {Value::dictionary({{"message", Value(long51)}}), true},
        {Value::dictionary({{"title", "t"}, {"message", "m"}}), true},
        {Value::dictionary({{"show_buttons", false}}), true},
        {Value::dictionary({{"item", Value::dictionary()}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(XRGenericPopup::usesFullLayout(c.dictionary), c.full) << c.dictionary.description();
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-5.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-106.0f, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(XRGenericPopup::middleStretch(-900.0f, 0.0f), 270.0f);
}

TEST(GenericPopupLayout, ALongExplanationEndsInAnEllipsisWithinTheHeight) {
    // 18 points a line of 40 characters.
    auto height = [](const std::string& text) { return 18.0f * static_cast<float>((text.size() + 39) / 40); };
    const std::string info(1000, 'a');
    std::string fitted = shell::fitText(info, 252.0f, height);
    EXPECT_LE(height(fitted), 252.0f);
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_EQ(fitted.size(), 14u * 40 - 2);
    EXPECT_EQ(shell::fitText("short", 252.0f, height), "short");
}

TEST(ListPopups, MultiselectSizesAndSelectionRows) {
    EXPECT_FLOAT_EQ(XRGenericMultiselectPopup::stackHeight(3, false), 235.0f);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(235.0f), 300);
    EXPECT_FLOAT_EQ(XRGenericMultiselectPopup::stackHeight(11, false), 635.0f);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(635.0f), 200);
    EXPECT_EQ(XRGenericMultiselectPopup::sizeForHeight(XRGenericMultiselectPopup::stackHeight(5, true)), 300);
    EXPECT_FLOAT_EQ(XRSelectionListPopup::firstRowY(555.0f, 5), -138.75f);
    EXPECT_FLOAT_EQ(XRSelectionListPopup::firstRowY(100.0f, 5), 0.0f);
}

TEST_F(CommonPopupsTest, ASelectionNamingADisabledRowSelectsNothing) {
    auto holder = std::make_shared<KTMovieClip>();
    const char* texts[] = {"Newest", "Oldest", "Top"};
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_shared<KTMovieClip>();
        auto txt = std::make_shared<KTStandInLabel>();
        txt->text = texts[i];
        row->addChildWithName(txt, "txt");
        row->addChildWithName(std::make_shared<KTMovieClip>(), "checkmark");
        if (i == 1) row->setGrayscale(true);
        holder->addChildWithName(row, "plank_" + std::to_string(i));
    }
    auto check = [&](int i) { return holder->getChildByNameSequence("plank_" + std::to_string(i) + "|checkmark")->isVisible(); };
    EXPECT_EQ(XRSelectionListPopup::markSelection(*holder, "Top"), std::optional<std::string>("Top"));
    EXPECT_TRUE(check(2));
    EXPECT_FALSE(check(0));
    EXPECT_EQ(XRSelectionListPopup::markSelection(*holder, "Oldest"), std::nullopt);
    EXPECT_FALSE(check(1));
    EXPECT_FALSE(check(2));
}

TEST(SelectionListModel, KeysAndTexts) {
    auto list = XRSelectionList::selectionListWithData(Value::dictionary(
        {{"choices", Value::array({Value::dictionary({{"key", "n"}, {"text", "Newest"}}),
                                   Value::dictionary({{"key", "o"}, {"text", "Oldest"}})})},
         {"selection_id", "o"}}));
    EXPECT_EQ(list->options(), (std::vector<std::string>{"Newest", "Oldest"}));
    EXPECT_EQ(list->keyForText("Oldest"), "o");
    EXPECT_EQ(list->keyForText("Nothing"), "");
    EXPECT_EQ(list->textForSelectedOption(), "Oldest");
    EXPECT_EQ(XRSelectionList::selectionListWithData(Value::dictionary())->textForSelectedOption(), "");
}

namespace {

const char* kServerLayouts = R"(fps 30
symbol server_bare clip export=1
  child popup bare_contents
symbol bare_contents - class=XRGenericServerPopupContents
  child title_txt caption
symbol server_buttons clip export=1
  child popup button_contents
symbol button_contents - class=XRGenericServerPopupContents
  child optional_scroll scroll
symbol scroll clip
  child ok_btn box
symbol box clip
symbol caption text value= width=200 height=30
timeline server_bare 10
  labels
    label 0 open
    label 5 close
  actions
    action 4 stop
timeline server_buttons 10
  labels
    label 0 open
    label 5 close
  actions
    action 4 stop
)";

}  // namespace

TEST_F(CommonPopupsTest, AServerPopupWithNoWayToCloseClosesOnATapAnywhere) {
    cache->files[XRLayerBase::graphicsShortUrl() + "test/server.xml"] = generate(kServerLayouts);
    struct Case {
        const char* linkage;
        Value buttons;
        bool tapAnywhere;
    };
    const Case cases[] = {
        {"server_bare", Value(), true},
        {"server_buttons", Value::dictionary({{"ok_btn", Value::dictionary({{"close_on_click", false}})}}), true},
        {"server_buttons", Value::dictionary({{"ok_btn", Value::dictionary({{"close_on_click", true}})}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.linkage) + " " + c.buttons.description());
        Value d = Value::dictionary({{"xml", "test/server.xml"}, {"linkage", c.linkage}, {"close_button", true}, {"title", "Hi"}});
        if (!c.buttons.isNil()) d.setObjectForKey(Value("buttons"), c.buttons);
        reply(Value::dictionary({{"XRGenericServerPopup", d}}));
        auto popup = std::dynamic_pointer_cast<XRGenericServerPopup>(shell->getHighestZOrderPopup());
        ASSERT_TRUE(popup && popup->mV());
        auto contents = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByName("popup"));
        ASSERT_TRUE(contents);
        EXPECT_EQ(KTClipEvents::hasEventSelector(*contents, "ON_CLICK", "pressClose:withParams:"), c.tapAnywhere);
        shell->sounds.clear();
        popup->pressCloseWithParams(Value(), Value());
        EXPECT_EQ(shell->sounds, std::vector<std::string>{XRPersistentUILayer::kBackSound});
        frames(1.0);
        EXPECT_FALSE(shell->getHighestZOrderPopup());
    }
}
