// Reading layout libraries: attribute conversions, asset types, links,
// keyframes, action frames, labels, variants and malformed documents.
#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "tools/xr-libgen/LibGen.h"

namespace {

// Returns null when parsing fails, and copies the error out in either case. The default name lies
// below a graphics folder because the path tests depend on that prefix.
KTLibraryPtr parse(const std::string& xml, Error* error = nullptr, const std::string& name = "graphics/ui/test.xml") {
    auto lib = KTLibrary::libraryWithFilename(name);
    Error e;
    bool ok = lib->parseXML(xml, &e);
    if (error) *error = e;
    return ok ? lib : nullptr;
}

// Turns a short description into XML with the generator and parses the result. The checks in here
// do not stop the calling test, so a caller still has to assert the returned pointer before using
// it.
KTLibraryPtr gen(const std::string& description) {
    std::string error;
    std::string xml = libgen::generate(description, &error);
    EXPECT_EQ(error, "");
    auto lib = parse(xml);
    EXPECT_TRUE(lib);
    return lib;
}

Value attrs(std::initializer_list<std::pair<Value, Value>> entries) { return Value::dictionary(entries); }

}  // namespace

TEST(LibraryAttributes, Conversions) {
    // Leading blanks and a sign are accepted, and reading stops at the first character that is not
    // a digit. Text that does not start with a number yields 0 instead of an error.
    EXPECT_EQ(KTAttr::integer("  -12abc"), -12);
    EXPECT_EQ(KTAttr::integer("x1"), 0);
    // The exponent is part of the number and the unit after it is ignored: 1.5 * 100 = 150.
    EXPECT_DOUBLE_EQ(KTAttr::real(" 1.5e2px"), 150.0);
    EXPECT_DOUBLE_EQ(KTAttr::real("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(KTAttr::real("abc"), 0.0);
    EXPECT_DOUBLE_EQ(KTAttr::real("1e99999"), 0.0);  // not finite: 0
    // flag1 compares the exact text "1", with no trimming and no words. It is stricter than
    // boolean below, and the two must not be swapped: "true" is false for one and true for the
    // other.
    EXPECT_TRUE(KTAttr::flag1("1"));
    EXPECT_FALSE(KTAttr::flag1("true"));
    EXPECT_FALSE(KTAttr::flag1(" 1"));
    // Words count whatever the case of their first letter. For numbers, blanks, a sign and leading
    // zeros are skipped and a non-zero digit decides: "+007" is true, while "-0" and "00" are
    // false.
    struct { const char* text; bool value; } booleans[] = {
        {"true", true}, {"Yes", true}, {"  +007", true}, {"1", true}, {"0", false},
        {"false", false}, {"no", false}, {"", false}, {"-0", false}, {"00", false},
    };
    for (auto& b : booleans) EXPECT_EQ(KTAttr::boolean(b.text), b.value) << b.text;
}

TEST(LibraryAttributes, AssetTypes) {
    // The order of precedence matters here: custom_button beats a class name, and a class name
    // beats the other types, as the "bitmap" row shows. Type names are case sensitive, so "Bitmap"
    // gives None.
    struct { Value props; KTAssetType type; } cases[] = {
        {attrs({{"classname", "XRThing"}}), KTAssetType::CustomClass},
        {attrs({{"classname", "XRThing"}, {"type", "custom_button"}}), KTAssetType::CustomButton},
        {attrs({{"type", "custom_button"}}), KTAssetType::CustomButton},
        {attrs({{"classname", "XRThing"}, {"type", "bitmap"}}), KTAssetType::CustomClass},
        {attrs({{"type", "movie clip"}}), KTAssetType::MovieClip},
        {attrs({{"type", "bitmap"}}), KTAssetType::Bitmap},
        {attrs({{"type", "text"}}), KTAssetType::Text},
        {attrs({{"type", "button"}}), KTAssetType::Button},
        {attrs({{"type", "particleSystem"}}), KTAssetType::ParticleSystem},
        {attrs({{"type", "spritemap"}}), KTAssetType::SpriteMap},
        {attrs({{"type", "3DModel"}}), KTAssetType::Model3D},
        {attrs({{"type", "Bitmap"}}), KTAssetType::None},
        {attrs({}), KTAssetType::None},
    };
    for (auto& c : cases) EXPECT_EQ(KTLibraryDefinition::typeForProperties(c.props), c.type) << c.props.description();
}

TEST(LibraryAttributes, LinksAndDefinitionQueries) {
    // The link leaves out its z value and instance name, which shows their defaults: 1 and an
    // empty optional. Button states are numbered, with "over" as 2.
    auto link = KTLibraryLink::linkWithDict(attrs({{"isMask", "true"}, {"state", "over"}, {"transX", "2.5"}}));
    EXPECT_FALSE(link.isMask);   // only "1" counts
    EXPECT_EQ(link.buttonState, 2);
    EXPECT_EQ(link.zValue, 1);
    EXPECT_FLOAT_EQ(link.transformationX, 2.5f);
    EXPECT_FALSE(link.instanceName.has_value());
    EXPECT_TRUE(KTLibraryLink::linkWithDict(attrs({{"isMask", "1"}})).isMask);
    // State names are matched by exact case, and one that is not recognised gives 0 instead of
    // failing.
    EXPECT_EQ(KTLibraryLink::linkWithDict(attrs({{"state", "UP"}})).buttonState, 0);

    // No scrollX, rectangle origin or holderX is given, so those read as false or 0 in the checks
    // below.
    auto scroller = KTLibraryDefinition::definitionWithProperties(
        attrs({{"type", "movie clip"}, {"scrollY", "1"}, {"scrollRectWidth", "100"}, {"scrollRectHeight", "50"},
               {"holderWidth", "10"}, {"holderHeight", "20"}, {"holderY", "3"}}));
    EXPECT_TRUE(scroller->canScrollY());
    EXPECT_FALSE(scroller->canScrollX());
    EXPECT_EQ(scroller->getScrollRect(), sg::Rect(0, 0, 100, 50));
    EXPECT_TRUE(scroller->isHolder());
    EXPECT_EQ(scroller->getHolderSize(), sg::Size(10, 20));
    EXPECT_EQ(scroller->getHolderPosition(), sg::Point(0, 3));

    auto bitmap = KTLibraryDefinition::definitionWithProperties(attrs({{"type", "bitmap"}, {"scrollRectWidth", "9"}}));
    // The optional itself is empty, which differs from a linking type that merely has no children
    // yet. Code that walks the links has to test for it first.
    EXPECT_FALSE(bitmap->links().has_value());   // not a linking type
    EXPECT_EQ(bitmap->getScrollRect(), sg::Rect());
    // Adding a link to a type that cannot hold links is silently ignored; it does not create the
    // list.
    bitmap->addLink(KTLibraryLink());
    EXPECT_FALSE(bitmap->links().has_value());

    // A holder can also be made in code, without an attribute dictionary, and then answers the
    // same queries as one read from a document.
    auto holder = KTLibraryDefinition::definitionForHolderWithSizeAndPosition({40, 30}, {5, 6});
    EXPECT_TRUE(holder->isHolder());
    EXPECT_TRUE(holder->canInstantiate());
    EXPECT_EQ(holder->getHolderSize(), sg::Size(40, 30));
    EXPECT_EQ(holder->getHolderPosition(), sg::Point(5, 6));
}

TEST(LibraryFrames, KeyframeAttributes) {
    KTKeyframe k;
    // "redPct" is a factor and "red" an offset, and both may stand on one keyframe. The offsets -1
    // and 257 lie outside a byte on purpose.
    k.initWithDict(attrs({{"index", "3"}, {"redPct", "0.5"}, {"red", "-1"}, {"alpha", "257"}, {"tween", "true"},
                          {"blendMode", "screen"}, {"scaleY", "2"}}));
    EXPECT_EQ(k.frameIndex(), 3);
    // 0.5 * 255 cut to a whole number. Green below has no percentage and stays at the full 255.
    EXPECT_EQ(k.colorPercent[0], 127);
    EXPECT_EQ(k.colorPercent[1], 255);
    // Offsets wrap to eight bits instead of being clamped: -1 becomes 255, and 257 becomes 257 -
    // 256 = 1.
    EXPECT_EQ(k.colorOffset[0], 255);
    EXPECT_EQ(k.colorOffset[3], 1);
    EXPECT_TRUE(k.tweenTo);
    EXPECT_EQ(k.blendMode, 5);
    EXPECT_FLOAT_EQ(k.scaleX, 1);
    EXPECT_FLOAT_EQ(k.scaleY, 2);
    // The "alpha" attribute went to the offset channel, so the opacity factor, which "alphaPct"
    // sets, keeps its default of 1.
    EXPECT_FLOAT_EQ(k.alpha, 1);
    // Without control points the pointer stays null, so a linear tween carries no segment list.
    EXPECT_FALSE(k.tweenBezierSegments);

    KTKeyframe unknownBlend;
    unknownBlend.initWithDict(attrs({{"blendMode", "overlay"}}));
    // An unknown blend name falls back to 0 and the keyframe remains usable.
    EXPECT_EQ(unknownBlend.blendMode, 0);
}

TEST(LibraryFrames, ActionFramesAndLabels) {
    // An absent type and an unknown one differ: without a type the frame does nothing, while the
    // unrecognised "jump" is taken as Play.
    struct { Value a; int type; } cases[] = {
        {attrs({}), KTActionFrame::None},
        {attrs({{"type", "stop"}}), KTActionFrame::Stop},
        {attrs({{"type", "gotoAndStop"}}), KTActionFrame::GotoAndStop},
        {attrs({{"type", "jump"}}), KTActionFrame::Play},
    };
    for (auto& c : cases) EXPECT_EQ(KTActionFrame::frameWithDict(c.a)->actionType, c.type);
    auto a = KTActionFrame::frameWithDict(attrs({{"index", "4"}, {"type", "gotoAndPlay"}, {"childTarget", "a|b"}}));
    // -1 marks a missing target frame, since 0 is a valid frame index.
    EXPECT_EQ(a->frameTarget, -1);
    EXPECT_EQ(a->childTarget.value_or(""), "a|b");
    // The frame derived for a child keeps index and type but drops the child target, so it acts on
    // the clip it is handed to and is not passed on again.
    auto child = a->getChildActionFrame();
    EXPECT_EQ(child->frameIndex(), 4);
    EXPECT_EQ(child->actionType, KTActionFrame::GotoAndPlay);
    EXPECT_FALSE(child->childTarget);

    auto label = KTFrameLabel::frameWithDict(attrs({{"index", "2"}, {"label", "idle"}}));
    // A label has no sequence until the first name is appended, so readers must expect null as
    // well as a filled list.
    EXPECT_EQ(label->sequence(), nullptr);
    label->appendSequence("f1");
    ASSERT_NE(label->sequence(), nullptr);
    EXPECT_EQ(label->sequence()->size(), 1u);
}

TEST(LibraryFrames, ControlPoints) {
    // A single point is valid but spans no segment. The result is present and empty, which differs
    // from the refusals at the end of this test.
    auto empty = parseControlPoints("0,0");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Seven points make two cubic segments: the first takes four points, and each further one adds
    // three because it begins where the previous one ended. The shared point here is (0.5, 0.5).
    auto two = parseControlPoints("0,0, 0.1,0.5, 0.2,0.5, 0.5,0.5, 0.6,0.7, 0.8,1, 1,1");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    // The duration is the distance covered in x: 0.5 - 0 for the first segment.
    EXPECT_FLOAT_EQ((*two)[0].segmentDuration, 0.5f);
    EXPECT_FLOAT_EQ((*two)[1].segmentStart, 0.5f);
    EXPECT_FLOAT_EQ((*two)[1].startY, 0.5f);
    EXPECT_FLOAT_EQ((*two)[1].endY, 1.0f);
    // Each point needs two numbers, so an odd count is refused as a whole. The next case has seven
    // numbers, one short of the four points a segment needs.
    EXPECT_FALSE(parseControlPoints("0,0,1"));
    EXPECT_FALSE(parseControlPoints("0,0,1,1,1,1,1"));
}

TEST(LibraryDocument, TablesChainsAndDuplicates) {
    // The description holds one conflict of each kind: two symbols of the same name, keys out of
    // order, two actions on one frame and two labels with the same text.
    auto lib = gen(R"(
symbol root clip export=1
  child a box z=3 tx=4 ty=5
  child b box maskedBy=m state=down
symbol box bitmap src=a.png
symbol box bitmap src=b.png
timeline root 12
  layer a
    key 0 x=1
    key 10 x=2
    key 5 x=3
  actions
    action 4 stop
    action 4 play
  labels
    label 2 idle
    label 6 idle
)");
    ASSERT_TRUE(lib);
    EXPECT_FLOAT_EQ(lib->fps(), 30);
    EXPECT_FLOAT_EQ(lib->frameInterval(), 1.0f / 30);
    EXPECT_EQ(lib->definitionForLinkName("box")->property("src"), "b.png");   // later one wins
    auto root = lib->definitionForLinkName("root");
    ASSERT_TRUE(root->links());
    ASSERT_EQ(root->links()->size(), 2u);
    EXPECT_EQ((*root->links())[0].zValue, 3);
    EXPECT_EQ((*root->links())[1].maskedBy.value_or(""), "m");
    // "down" is stored as 3, next to 2 for "over" in the link test above.
    EXPECT_EQ((*root->links())[1].buttonState, 3);

    auto t = lib->timelineForLinkName("root");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->frameCountValue(), 12);
    ASSERT_EQ(t->parts.size(), 1u);
    auto& keys = t->parts[0]->keyframes;
    // Chained in document order, not by index.
    EXPECT_EQ(keys.at(0)->nextKeyframe, keys.at(10));
    // Key 10 links back to key 5 because key 5 was written after it. The chain follows the
    // document while the map is looked up by index, so one cannot stand in for the other.
    EXPECT_EQ(keys.at(10)->nextKeyframe, keys.at(5));
    EXPECT_EQ(keys.at(5)->nextKeyframe, nullptr);
    ASSERT_TRUE(t->actionscript);
    // Actions on the same frame are gathered in a list and keep their written order: the stop
    // first, then the play.
    ASSERT_EQ(t->actionscript->actions.at(4).size(), 2u);
    EXPECT_EQ(t->actionscript->actions.at(4)[1]->actionType, KTActionFrame::Play);
    ASSERT_TRUE(t->labels);
    // Labels are keyed by their text, so the second "idle" at frame 6 replaces the one at frame 2.
    EXPECT_EQ(t->labels->labels.at("idle")->frameIndex(), 6);
}

// The document reader looks attributes up in the parser's own text; a
// keyframe read that way equals one read from a dictionary of the same
// attributes, and keyframes spelling the same ease share its segments.
TEST(LibraryDocument, KeyframesReadFromTheDocumentMatchTheirDictionaries) {
    // The values are spelled awkwardly on purpose: a leading blank, exponents, a bare trailing
    // point, a unit suffix, offsets beyond a byte, and 1e-400, which is too small for a double and
    // has to read as 0.
    const std::vector<std::pair<Value, Value>> attributes = {
        {"index", "3"},   {"x", " 12.5"},     {"y", "-4e1"},      {"scaleX", "+2."},  {"scaleY", "1e-400"},
        {"rotation", "45"}, {"skewX", "0.25"}, {"alphaPct", ".5"}, {"redPct", "0.5"}, {"red", "-1"},
        {"alpha", "257"}, {"blendMode", "screen"}, {"tween", "yes"}, {"blurX", "3px"},
        {"control_points", "0,0,0.3,0,0.7,1,1,1"}};
    std::string frame = "<Frame";
    auto dict = Value::dictionary();
    // One list feeds both the XML text and the dictionary, so the two readers are given exactly
    // the same attributes.
    for (auto& [k, v] : attributes) {
        frame += " " + k.asText() + "=\"" + v.asText() + "\"";
        dict.setObjectForKey(k, v);
    }
    frame += "/>";
    // The second frame repeats the control points of the first, character for character, to test
    // that the segments are shared.
    auto lib = parse(R"(<FLA><Library/><Animations><Animation linkname="s" frameCount="9"><Part name="c">)" + frame +
                     std::string(R"(<Frame index="6" control_points="0,0,0.3,0,0.7,1,1,1"/></Part></Animation></Animations></FLA>)"));
    ASSERT_TRUE(lib);
    // These are references into the library's own data, so lib has to stay alive for as long as
    // they are used.
    const auto& keys = lib->timelineForLinkName("s")->parts.at(0)->keyframes;
    const KTKeyframe& read = *keys.at(3);
    const auto expected = KTKeyframe::frameWithDict(dict);
    EXPECT_EQ(read.frameIndex(), expected->frameIndex());
    const float got[] = {read.x, read.y, read.scaleX, read.scaleY, read.rotation, read.skewX, read.alpha, read.blurX};
    const float want[] = {12.5f, -40, 2, 0, 45, 0.25f, 0.5f, 3};
    const float fromDict[] = {expected->x,        expected->y,     expected->scaleX, expected->scaleY,
                              expected->rotation, expected->skewX, expected->alpha,  expected->blurX};
    // Both readers are compared with literal values and not just with each other; otherwise a
    // mistake made by both would go unnoticed.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
        EXPECT_FLOAT_EQ(fromDict[i], want[i]) << i;
    }
    EXPECT_EQ(read.colorPercent[0], expected->colorPercent[0]);
    EXPECT_EQ(read.colorOffset[0], 255);
    EXPECT_EQ(read.colorOffset[3], 1);
    EXPECT_EQ(read.blendMode, 5);
    EXPECT_TRUE(read.tweenTo);
    // Both pointers must be set before they are dereferenced below, hence an assertion that ends
    // the test.
    ASSERT_TRUE(read.tweenBezierSegments && expected->tweenBezierSegments);
    ASSERT_EQ(read.tweenBezierSegments->size(), 1u);
    EXPECT_FLOAT_EQ((*read.tweenBezierSegments)[0].valueAt(0.5f), (*expected->tweenBezierSegments)[0].valueAt(0.5f));
    // Compares pointers, not contents: both keyframes must hold the very same segment list.
    EXPECT_EQ(keys.at(6)->tweenBezierSegments, read.tweenBezierSegments);
}

TEST(LibraryDocument, FrameRateAndVariants) {
    auto lib = gen(R"(
fps 24
symbol panel clip
symbol panel_568 clip
symbol panel_tablet clip
symbol only clip
timeline panel 2
timeline panel_568 3
)");
    ASSERT_TRUE(lib);
    EXPECT_FLOAT_EQ(lib->fps(), 24);
    EXPECT_FLOAT_EQ(lib->frameInterval(), 1.0f / 24);
    auto names = lib->linknames();
    // "panel" is left out because it has variants, while "only", which has none, stays in the
    // list.
    EXPECT_EQ(names, (std::vector<std::string>{"only", "panel_568", "panel_tablet"}));

    // With both flags set the tablet variant wins over the tall one. A name without a variant
    // falls back to the plain definition, and an unknown name gives null.
    struct { bool tall, tablet; const char* name; const char* expect; } cases[] = {
        {false, false, "panel", "panel"},
        {true, false, "panel", "panel_568"},
        {false, true, "panel", "panel_tablet"},
        {true, true, "panel", "panel_tablet"},
        {true, false, "only", "only"},
        {true, false, "missing", nullptr},
    };
    for (auto& c : cases) {
        // The two flags are static and so apply to every library in the process. Both are set anew
        // for each case, so no case depends on the one before.
        KTLibrary::setUseTallAssets(c.tall);
        KTLibrary::setUseTabletAssets(c.tablet);
        auto d = lib->definitionForLinkName(c.name);
        if (!c.expect) {
            EXPECT_FALSE(d);
        } else {
            ASSERT_TRUE(d) << c.name;
            // The definition reports the name of the variant that was picked, not the name that
            // was asked for.
            EXPECT_EQ(d->getLinkName(), c.expect);
        }
    }
    // panel_568 has a timeline of its own with 3 frames, so a variant lookup would show up as 3
    // where 2 is expected.
    KTLibrary::setUseTallAssets(true);
    // Timelines never take variants.
    EXPECT_EQ(lib->timelineForLinkName("panel")->frameCountValue(), 2);
    // Puts the process-wide flags back so that later tests look up plain names again.
    KTLibrary::setUseTallAssets(false);
    KTLibrary::setUseTabletAssets(false);
}

TEST(LibraryDocument, MalformedDocuments) {
    // The second column is a fragment of the expected message. A document that is not well formed
    // and an empty one share a message, while each required element is reported by name when it is
    // absent.
    struct { const char* xml; const char* why; } cases[] = {
        {"<FLA><Library>", "not readable"},
        {"", "not readable"},
        {"<FLA><Animations/></FLA>", "no \"Library\""},
        {"<FLA><Library/></FLA>", "no \"Animations\""},
        {"<Other/>", "no \"FLA\""},
    };
    for (auto& c : cases) {
        Error error;
        EXPECT_FALSE(parse(c.xml, &error)) << c.xml;
        EXPECT_NE(error.localizedDescription().find(c.why), std::string::npos) << error.text();
    }
    // Links outside assets, frames outside layers and unnamed assets are dropped.
    auto lib = parse(R"(<FLA fps="0"><Library><LibraryLink name="x"/><LibraryAsset type="bitmap"/>
        <LibraryAsset linkname="s" type="movie clip"><LibraryLink name="c" linkname="s"/></LibraryAsset></Library>
        <Animations><Animation linkname="s" frameCount="2"><Frame index="1"/></Animation></Animations></FLA>)");
    ASSERT_TRUE(lib);
    EXPECT_FLOAT_EQ(lib->fps(), 30);   // a zero rate keeps the default
    // Just the named asset "s" survives. The stray link and the asset without a link name are
    // skipped without failing the document.
    EXPECT_EQ(lib->definitions()->size(), 1u);
    // The timeline itself exists, but its frame stood outside any part, so there is nothing for it
    // to belong to.
    EXPECT_TRUE(lib->timelineForLinkName("s")->parts.empty());
}

// The generator's placement: x=/y= put a child that no layer animates where
// they say (a one-key layer of its own, a one-frame timeline when its parent
// has none), tx=/ty= set the transformation point, and x=/y= on a child a
// layer animates is refused.
TEST(LibraryDocument, DescriptionsPlaceChildrenWhereTheySay) {
    // "still" has no timeline and "moving" has one that animates a single child, which covers both
    // ways a placed child can get its layer.
    auto lib = gen(R"(
symbol still clip
  child at icon x=40 y=-12
  child pivot icon tx=5 ty=6
symbol moving clip
  child walker icon
  child parked icon x=7
symbol icon bitmap src=img/a.png
timeline moving 10
  layer walker
    key 0 x=1
    key 9 x=2 tween
)");
    ASSERT_TRUE(lib);
    auto still = lib->timelineForLinkName("still");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->frameCountValue(), 1);
    ASSERT_TRUE(still->partNamed("at"));
    const auto& at = *still->partNamed("at")->keyframes.at(0);
    EXPECT_FLOAT_EQ(at.x, 40);
    EXPECT_FLOAT_EQ(at.y, -12);
    // A transformation point alone does not animate or place the child, so no layer is made for
    // it.
    EXPECT_FALSE(still->partNamed("pivot"));
    const auto& links = *lib->definitionForLinkName("still")->links();
    // Placing a child with x= and y= goes into its keyframe and leaves the link's transformation
    // point at 0.
    EXPECT_FLOAT_EQ(links[0].transformationX, 0);
    EXPECT_FLOAT_EQ(links[1].transformationX, 5);
    EXPECT_FLOAT_EQ(links[1].transformationY, 6);

    auto moving = lib->timelineForLinkName("moving");
    // The added layer for "parked" must not change the length of the timeline its parent already
    // had.
    EXPECT_EQ(moving->frameCountValue(), 10);
    ASSERT_TRUE(moving->partNamed("parked"));
    EXPECT_FLOAT_EQ(moving->partNamed("parked")->keyframes.at(0)->x, 7);
    EXPECT_EQ(moving->partNamed("walker")->keyframes.size(), 2u);

    std::string error;
    // On refusal the generator returns an empty string and reports through the error argument.
    // Child c has both a position and a layer, which would be two sources for one position.
    EXPECT_EQ(libgen::generate("symbol s clip\n  child c icon x=3\nsymbol icon clip\ntimeline s 2\n  layer c\n    key 0\n", &error), "");
    // rfind with a start position of 0 can match just at the beginning, so this tests that the
    // message starts with the line of the offending child.
    EXPECT_EQ(error.rfind("line 2: x=/y= on child c", 0), 0u) << error;
}

TEST(LibraryDocument, ImageFilesAndPaths) {
    // Image sources in a library are relative, and this static callback supplies the address put
    // in front of them.
    KTLibrary::setGraphicsURLSource([] { return std::string("https://cdn.test/graphics/"); });
    auto lib = gen(R"(
symbol root clip
  child a icon
  child b inner
  child c root
symbol inner clip
  child x icon
  child y frame
symbol icon bitmap src=img/a.png
symbol frame spritemap src=sheet/f1.png
)");
    ASSERT_TRUE(lib);
    // icon is reached both from root and through inner, yet its file appears once. Because root is
    // its own child, the walk has to remember visited names or it would not end.
    auto files = lib->getImageFilesForLinkName("root");   // contains itself: walked once
    EXPECT_EQ(files, (std::vector<std::string>{"https://cdn.test/graphics/img/a.png",
                                               "https://cdn.test/graphics/sheet/f1.png"}));
    EXPECT_TRUE(lib->getImageFilesForLinkName("nothing").empty());
    // The source is shared by all libraries, so it is cleared again before the test goes on.
    KTLibrary::setGraphicsURLSource(nullptr);

    EXPECT_EQ(lib->urlPath(), "graphics/ui/");
    // The part up to and including the graphics folder is replaced by the new base, and the rest,
    // "ui/test.xml", is kept. The path without the file name follows the new address.
    lib->updateURL("https://host/g/");
    EXPECT_EQ(lib->filename(), "https://host/g/ui/test.xml");
    EXPECT_EQ(lib->urlPath(), "https://host/g/ui/");
    auto plain = KTLibrary::libraryWithFilename("local.xml");
    plain->updateURL("x/");
    // A name with no graphics folder in it has nothing to replace and stays as it was; without a
    // slash its path is empty.
    EXPECT_EQ(plain->filename(), "local.xml");
    EXPECT_EQ(plain->urlPath(), "");
    // The cut is made after the first "graphics/", so a folder of the same name further down
    // remains part of the key.
    EXPECT_EQ(KTLibraryCache::normalizeKeyToGraphicsFolder("https://h/graphics/a/graphics/b.xml"), "a/graphics/b.xml");
}
