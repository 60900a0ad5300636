// The kit the feature screens are tested with: a screen built from its view
// as the shell builds it, its libraries from descriptions, the recording
// delegate and factory, misses, seeded draws, the small wrapper clips, and
// the check that keeps the sample script's libraries in step.
#include <gmock/gmock.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRClipWrappers.h"
#include "tests/support/FeatureFixture.h"

namespace {

// The kit's own screen and popup, which no parser knows: these tests hand
// their views straight to the data maps.
//
// A feature screen as later issues write them: it reads its view's record
// through recordFromValue, tells the shell its title and scroll height,
// rolls a die, and answers its buttons and one reply entry.
class XRKitSampleScreen : public XRLayerBase {
    XR_OBJECT(XRKitSampleScreen, XRLayerBase)
public:
    // The popup below names the same library; the two classes differ in the linkage name they pass
    // when initialised, "kit_screen" here and "kit_popup" there.
    std::string libraryName() const override { return "kit/kit_screen.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("kit_screen", d); }
    // Maps a reply entry to the name of the handler that takes it. The name has to match the one
    // in the XR_HANDLERS list, as it is a plain string that the compiler does not check.
    const Value& dataMap() const override {
        static const Value map = Value::dictionary({{"kit_refresh", "identifier:refresh:"}});
        return map;
    }
    // Each child is cast and tested before use, so a library that lacks one, or has it with
    // another class, costs only that part of the screen. The delegate is optional in the same way.
    void configureWithDictionary(const Value& view) override {
        showJob(view);
        auto root = mV();
        if (auto d = baseDelegate()) {
            d->baseLayerSetTitleString(this, "KIT");
            d->baseLayerSetScrollContentHeightAndGotoOrigin(this, 480, true);
        }
        // Rolls once per configuration. The seeded test compares this with the first number of a
        // fresh source, so another draw made before it would break that test.
        if (auto roll = std::dynamic_pointer_cast<KTLabel>(root->getChildByName("roll_txt")))
            roll->setString(std::to_string(KTRandom::randomIntegerWithMinimumMaximum(1, 6)));
        if (auto sort = std::dynamic_pointer_cast<XRSortButton>(root->getChildByName("sort_btn")))
            if (auto wrapper = sort->info_txt_wrapper())
                if (auto label = std::dynamic_pointer_cast<KTLabel>(wrapper->getChildByName("txt"))) label->setString("SORT");
        if (auto buttons = std::dynamic_pointer_cast<XRButtonGroupYesNo>(root->getChildByName("buttons"))) {
            auto self = shared_from_this();
            // Listeners name their handler by string, again matched against the XR_HANDLERS list.
            if (auto yes = buttons->yes_btn()) KTClipEvents::attachEventListener(*yes, "ON_CLICK", self, "pressYes:withParams:");
            if (auto no = buttons->no_btn()) KTClipEvents::attachEventListener(*no, "ON_CLICK", self, "pressNo:withParams:");
        }
    }
    // A refresh replaces the job only: the title told to the shell, the roll and the listeners
    // stay as configureWithDictionary() left them.
    void identifierRefresh(const Value&, const Value& view) { showJob(view); }
    // Sends the id that showJob() stored last, so after a refresh the button accepts the refreshed
    // job.
    void pressYes(const Value&, const Value&) {
        if (auto f = factory()) f->submitUserActionWithParams(Value("kit_accept"), Value::dictionary({{"questId", jobId}}));
        if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "accept");
    }
    void pressNo(const Value&, const Value&) {
        if (auto d = baseDelegate()) d->baseLayerBack(this);
    }

private:
    // Shared by the first view and by refreshes. A value that is no record, such as 7, gives a
    // null job; id and title are then both cleared, so nothing of the previous job stays behind.
    void showJob(const Value& view) {
        auto job = XRJobItem::recordFromValue(view["job"]);
        jobId = job ? job->job_id() : Value();
        if (auto title = std::dynamic_pointer_cast<KTLabel>(mV()->getChildByName("title_txt")))
            title->setString(job ? job->name_txt().stringValue() : std::string());
    }
    // Kept from showJob() for pressYes(), which gets no job of its own; an empty Value while no
    // job is shown.
    Value jobId;
};

// A popup that closes with its animation from its top bar's close button.
class XRKitSamplePopup : public XRPopupBase {
    XR_OBJECT(XRKitSamplePopup, XRPopupBase)
public:
    std::string libraryName() const override { return "kit/kit_screen.xml"; }
    bool initWithDictionary(const Value& d) override { return XRPopupBase::initWithLinkageAndDictionary("kit_popup", d); }
    // The close button is looked up inside the "top" clip, so both the clip's class and its button
    // must be there for the popup to be closable by tap.
    void configureWithDictionary(const Value& view) override {
        if (auto title = std::dynamic_pointer_cast<KTLabel>(mV()->getChildByName("title_txt")))
            title->setString(view["title"].stringValue());
        if (auto top = std::dynamic_pointer_cast<XRGenericPopupContentsTop>(mV()->getChildByName("top")))
            if (auto close = top->close_btn())
                KTClipEvents::attachEventListener(*close, "ON_CLICK", shared_from_this(), "pressClose:withParams:");
    }
    // Starts the closing animation and does not remove the popup itself: the delegate hears of the
    // close later, which is why the test draws frames after its click.
    void pressClose(const Value&, const Value&) { closeWithAnimationEnd(Value("close"), Value()); }
};

// Adds the described libraries to the shared fixture. The base SetUp() runs first, and the
// libraries have to be in place before a test shows a view.
struct FeatureKit : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/support/layouts");
    }
    // The path steps down through named children, separated by "|", as in
    // "sort_btn|info_txt_wrapper|txt".
    std::string textAt(const std::shared_ptr<KTLayerBase>& screen, const char* path) {
        return text(screen->mV()->getChildByNameSequence(path));
    }
};

// A plain dictionary, not a record, so the tests also cover the conversion in showJob(). Its id 13
// is the questId expected after a tap on yes.
const Value kDocksJob = Value::dictionary({{"id", 13}, {"name", "Docks"}, {"unlocked", 1}});

}  // namespace

// Ties the handler names to methods. Renaming one means changing it here and where it is used, in
// attachEventListener() or in the data map.
XR_HANDLERS(XRKitSamplePopup, XR_HANDLER("pressClose:withParams:", pressClose));
XR_HANDLERS(XRKitSampleScreen, XR_HANDLER("identifier:refresh:", identifierRefresh),
            XR_HANDLER("pressYes:withParams:", pressYes), XR_HANDLER("pressNo:withParams:", pressNo));

TEST_F(FeatureKit, AScreenFromItsViewTellsTheShellAndReadsPlainDictionariesAsRecords) {
    auto screen = showView<XRKitSampleScreen>(Value::dictionary({{"job", kDocksJob}}));
    ASSERT_TRUE(screen);
    EXPECT_EQ(shell->central, screen);
    EXPECT_EQ(textAt(screen, "title_txt"), "Docks");
    EXPECT_EQ(textAt(screen, "sort_btn|info_txt_wrapper|txt"), "SORT");
    ASSERT_TRUE(delegate->called("baseLayer:setTitleString:"));
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:")[0].args[0], Value("KIT"));
    // The recording delegate notes the sender by its class name.
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:")[0].sender, "XRKitSampleScreen");
    const auto scroll = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(scroll.size(), 1u);
    // The screen passes the integer 480, but the call is recorded with a float, so the expected
    // value has to be one too.
    EXPECT_EQ(scroll[0].args, (std::vector<Value>{Value(480.0f), Value(true)}));
    // Showing a view that is already at hand must not make the screen ask the factory for data.
    EXPECT_TRUE(dataFactory->asked.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());

    // A reply entry reaches the data map without a parser; a value that is
    // no record leaves the title empty instead of breaking the screen.
    deliverView("kit_refresh", Value::dictionary({{"job", Value::dictionary({{"name", "Harbor"}})}}));
    // "Harbor" comes with neither id nor "unlocked": a dictionary with only some of the fields
    // still reads as a record.
    EXPECT_EQ(textAt(screen, "title_txt"), "Harbor");
    deliverView("kit_refresh", Value::dictionary({{"job", 7}}));
    EXPECT_EQ(textAt(screen, "title_txt"), "");
}

TEST_F(FeatureKit, TapsReachTheFactoryAndTheDelegate) {
    auto screen = showView<XRKitSampleScreen>(Value::dictionary({{"job", kDocksJob}}));
    ASSERT_TRUE(screen);
    auto buttons = std::dynamic_pointer_cast<XRButtonGroupYesNo>(screen->mV()->getChildByName("buttons"));
    ASSERT_TRUE(buttons);
    click(buttons->yes_btn());
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"kit_accept"});
    // The id goes from the view through the record and jobId to the factory and must arrive as the
    // same 13.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"questId", 13}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"accept"});
    click(buttons->no_btn());
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
}

TEST_F(FeatureKit, APopupOpensOverTheScreenAndClosesThroughTheDelegate) {
    // Shown without a view of its own, as the popup only needs a screen beneath it.
    ASSERT_TRUE(showView<XRKitSampleScreen>());
    auto popup = showView<XRKitSamplePopup>(Value::dictionary({{"title", "Hello"}}));
    ASSERT_TRUE(popup);
    ASSERT_EQ(shell->popups.size(), 1u);
    EXPECT_EQ(textAt(popup, "title_txt"), "Hello");
    click(popup->mV()->getChildByNameSequence("top|close_btn"));
    // Gives the closing animation time to end; the delegate is expected to be told exactly once.
    frames(20);
    ASSERT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
    EXPECT_EQ(delegate->callsNamed("basePopupClose:")[0].sender, "XRKitSamplePopup");
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FeatureKit, TheSmallClipsReachTheirChildrenByName) {
    auto screen = showView<XRKitSampleScreen>();
    ASSERT_TRUE(screen);
    auto root = screen->mV();
    auto arrow = std::dynamic_pointer_cast<XRArrowContainer>(root->getChildByName("arrow_left"));
    auto top = std::dynamic_pointer_cast<XRGenericPopupContentsTop>(root->getChildByName("top"));
    auto portrait = std::dynamic_pointer_cast<XRHolderWrapper>(root->getChildByName("portrait"));
    ASSERT_TRUE(arrow && top && portrait);
    // The accessor must return the very child that a lookup by name finds, not merely some clip.
    EXPECT_EQ(arrow->arrow(), arrow->getChildByName("arrow"));
    EXPECT_TRUE(top->close_btn());
    EXPECT_TRUE(portrait->holder());
    // The same child is also reachable as a property by name, and must be the same object there.
    EXPECT_EQ(portrait->valueForProperty("holder").asObject(), portrait->holder());
    // The wrapper classes must be registered under their names with KTCustomType as their base.
    for (const char* name : {"XRHolderWrapper", "XRArrowContainer", "XRButtonGroupYesNo", "XRGenericPopupContentsTop",
                             "XRSortButton"})
        EXPECT_EQ(ClassRegistry::baseName(name), "KTCustomType") << name;
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FeatureKit, AFixtureLibraryLackingWhatTheScreenReadsShowsInMisses) {
    // The same library without the sort button and the close label.
    std::string description = xrtest::readWholeFile(xrtest::sourceTree() / "tests/support/layouts/kit_screen.txt");
    // The 36 characters are the whole line: 35 visible or blank ones and the line break. If the
    // line in the description changes, the count must follow; if it is no longer found, replace()
    // throws and the test fails.
    description.replace(description.find("  child sort_btn sort_button y=-130\n"), 36, "");
    // Registered under the path that libraryName() returns, so the screen is built from this
    // shortened text.
    library("kit/kit_screen.xml", description);
    auto screen = showView<XRKitSampleScreen>();
    ASSERT_TRUE(screen);
    // The library has no label of this name; asking for it is noted as a miss and does not stop
    // the test.
    screen->mV()->gotoAndPlay(Value("closing"));
    // The list is compared in order: the child is missed while the screen is configured, the label
    // only afterwards. Each entry starts with the symbol that lacks the part.
    EXPECT_EQ(misses(), (std::vector<std::string>{"kit_screen: child sort_btn", "kit_screen: label closing"}));
}

TEST_F(FeatureKit, SeededDrawsRepeat) {
    // Must come before showView(), because the screen rolls while it is being configured.
    seedRandom(42);
    auto screen = showView<XRKitSampleScreen>();
    ASSERT_TRUE(screen);
    // A second source with the same seed starts the sequence over, so its first draw has to equal
    // the screen's roll. It is put in place only after the screen has drawn, and only for the rest
    // of this scope.
    KTRandom::ScopedSource same(KTRandom::seededSource(42));
    EXPECT_EQ(textAt(screen, "roll_txt"), std::to_string(KTRandom::randomIntegerWithMinimumMaximum(1, 6)));
}

TEST(SampleLibraries, TheSampleScriptKeepsEveryDescribedLibrary) {
    // Takes in every description found under tests/game, so a new one there is checked without
    // changing this test.
    const auto libraries = xrtest::findSampleLibraries(xrtest::sourceTree() / "tests/game");
    const auto drift = xrtest::sampleLibraryDrift(libraries, xrtest::sampleGraphics());
    EXPECT_TRUE(drift.empty()) << ::testing::PrintToString(drift);
    // The placeholder pictures the descriptions draw with.
    EXPECT_TRUE(std::filesystem::exists(xrtest::sampleGraphics() / "placeholder/panel.png"));
}

TEST(SampleLibraries, DriftIsFoundAndNamed) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's tree.
    const fs::path tree = fs::temp_directory_path() / ("xr-sample-drift-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since a stray description
    // would change the counts below.
    fs::remove_all(tree);
    fs::create_directories(tree / "tests/area/layouts");
    fs::create_directories(tree / "graphics/area");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before anything reads it. It creates no directories; those have to exist already.
    auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    const std::string kept = "# library: area/kept.xml\nsymbol a clip export=1\n";
    write(tree / "tests/area/layouts/kept.txt", kept);
    write(tree / "tests/area/layouts/changed.txt", "# library: area/changed.xml\nsymbol b clip export=1\n");
    // Wrong in two ways, with no generated copy and a picture that does not exist, so this one
    // file must give two findings.
    write(tree / "tests/area/layouts/missing.txt",
          "# library: area/missing.xml\nsymbol c bitmap src=placeholder/none.png width=2 height=2\n");
    // Names the library that kept.txt already describes, to provoke the finding about duplicates.
    write(tree / "tests/area/layouts/twice.txt", "# library: area/kept.xml\nsymbol d clip\n");
    write(tree / "tests/area/layouts/notes.txt", "# not a library\n");
    // Generated from the very text of kept.txt, so this pair is in step and must not be reported.
    write(tree / "graphics/area/kept.xml", libgen::generate(kept));
    write(tree / "graphics/area/changed.xml", "<old/>");

    const auto libraries = xrtest::findSampleLibraries(tree / "tests");
    // Five files are written but four count: notes.txt has no "# library:" line.
    ASSERT_EQ(libraries.size(), 4u);
    const auto drift = xrtest::sampleLibraryDrift(libraries, tree / "graphics");
    // The matcher wants exactly these four findings in any order, so an extra one fails too, such
    // as twice.txt being reported as differing from kept.xml.
    EXPECT_THAT(drift, ::testing::UnorderedElementsAre(
                           ::testing::HasSubstr("changed.txt (area/changed.xml): the sample script's copy differs"),
                           ::testing::HasSubstr("missing.txt (area/missing.xml): no copy in the sample script"),
                           ::testing::HasSubstr("missing.txt (area/missing.xml): no picture placeholder/none.png"),
                           ::testing::HasSubstr("twice.txt (area/kept.xml): kept.txt describes the same library")));
    fs::remove_all(tree);
}
