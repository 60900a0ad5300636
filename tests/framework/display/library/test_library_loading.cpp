// Loading libraries through the cache provider: joined requests, answers on
// the main run loop, failed loads, string tables and sprite sheets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/foldercache/KTFolderCacheProvider.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "tools/xr-libgen/LibGen.h"

namespace fs = std::filesystem;

namespace {

// Keeps each answer in order of arrival, so the tests can check how many came, in what order and
// with which parameters.
class Recorder : public Object {
    XR_OBJECT(Recorder, Object)
public:
    std::vector<Value> answers;
    void loaded(const Value& answer) { answers.push_back(answer); }
};

const char* kSimple = R"(
symbol root clip export=1
  child a icon
symbol icon bitmap src=a.png width=4 height=4
timeline root 3
)";

// Gives each test its own folder on disk, a provider that serves it and a run loop that advances
// when the test drives it. Libraries are answered through that loop, so nothing arrives until a
// test runs it.
struct Loading : ::testing::Test {
    TestRunLoop loop;
    fs::path root;
    std::shared_ptr<KTFolderCacheProvider> provider;

    void SetUp() override {
        // The process id and the test name keep runs at the same time out of each other's folder.
        // Remnants of an earlier run under the same name are removed next.
        root = fs::temp_directory_path() / ("xr-libload-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "ui");
        provider = std::make_shared<KTFolderCacheProvider>(root.string());
        KTCacheFactory::setCacheProvider(provider);
        // The library cache is shared by the whole process. A library left by a previous test
        // would be answered without a fetch and upset the fetch counts.
        KTLibraryCache::libraryCache()->reset();
    }
    void TearDown() override {
        KTLibraryCache::libraryCache()->reset();
        KTCacheFactory::setCacheProvider(nullptr);
        // A test's loader may hold references to that test's local variables, so it must not stay
        // installed after the test ends.
        KTLibrary::setManifestLoader(nullptr);
        fs::remove_all(root);
    }
    void write(const std::string& rel, const std::string& content) {
        fs::create_directories((root / rel).parent_path());
        // Binary mode keeps the bytes exactly as given, which the damaged documents below need.
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a load starts.
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    void writeLibrary(const std::string& rel, const std::string& description) {
        std::string error;
        write(rel, libgen::generate(description, &error));
        // The assertion leaves just this helper, not the test that called it, though the failure
        // is still recorded.
        ASSERT_EQ(error, "");
    }
};

}  // namespace

// Ties the selector text to the method. The load calls below name their receiver by this string,
// so the two spellings have to match.
XR_HANDLERS(Recorder, XR_HANDLER("loaded:", loaded));

TEST_F(Loading, JoinedRequestsFetchAndParseOnceAndAnswerInOrder) {
    writeLibrary("ui/menu.xml", kSimple);
    auto r = std::make_shared<Recorder>();
    // The full address and the relative path of the next request reduce to the same key,
    // "ui/menu.xml". That is why the second request joins the first instead of starting its own
    // fetch.
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("https://cdn.test/graphics/ui/menu.xml", r, "loaded:",
                                                        Value("first"));
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/menu.xml", r, "loaded:", Value("second"));
    EXPECT_TRUE(r->answers.empty());   // never inside the request
    EXPECT_EQ(KTLibraryCache::libraryCache()->pendingCount("ui/menu.xml"), 2u);
    loop.runUntil([&] { return r->answers.size() == 2; });
    ASSERT_EQ(r->answers.size(), 2u);
    EXPECT_EQ(provider->fetchCount(), 1);
    EXPECT_EQ(r->answers[0]["params"].asText(), "first");
    EXPECT_EQ(r->answers[1]["params"].asText(), "second");
    auto a = r->answers[0]["library"].asObject();
    EXPECT_TRUE(a);
    // Compares the object pointers: both waiters are given the same library instance.
    EXPECT_EQ(a, r->answers[1]["library"].asObject());   // one parse
    EXPECT_EQ(KTLibraryCache::libraryCache()->pendingCount("ui/menu.xml"), 0u);

    // Cached: still answered later, not inside the call, and without a fetch.
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/menu.xml", r, "loaded:", Value());
    EXPECT_EQ(r->answers.size(), 2u);
    loop.runUntilIdle();
    ASSERT_EQ(r->answers.size(), 3u);
    // An empty Value as parameter leaves the key out of the answer altogether, so receivers test
    // for the key.
    EXPECT_FALSE(r->answers[2].hasKey("params"));
    EXPECT_EQ(provider->fetchCount(), 1);

    // The completion form answers a cached library before returning.
    bool called = false;
    // Unlike the selector form above, this one may call back before it returns. A caller must have
    // its state ready beforehand, and the flag is checked here without running the loop.
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion("ui/menu.xml", [&](const KTLibraryPtr& lib) {
        called = lib != nullptr;
    });
    EXPECT_TRUE(called);
}

TEST_F(Loading, FailedLoadAnswersEveryWaiterAndALaterRequestRetries) {
    auto r = std::make_shared<Recorder>();
    // The file does not exist yet, so the fetch fails. The second request joins the first, and
    // both have to hear of the failure.
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/late.xml", r, "loaded:", Value(1));
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/late.xml", r, "loaded:", Value(2));
    loop.runUntil([&] { return r->answers.size() == 2; });
    ASSERT_EQ(r->answers.size(), 2u);
    for (auto& a : r->answers) {
        EXPECT_FALSE(a.hasKey("library"));
        EXPECT_FALSE(a["error"].asText().empty());
    }
    EXPECT_EQ(r->answers[1]["params"].intValue(), 2);
    // The waiting list must be empty after a failure, or a later request would join a load that
    // has already ended.
    EXPECT_EQ(KTLibraryCache::libraryCache()->pendingCount("ui/late.xml"), 0u);

    writeLibrary("ui/late.xml", kSimple);
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/late.xml", r, "loaded:", Value(3));
    loop.runUntil([&] { return r->answers.size() == 3; });
    ASSERT_EQ(r->answers.size(), 3u);
    EXPECT_TRUE(r->answers[2]["library"].asObject());
    // One failed fetch for the two joined requests and one for the retry. The failure was not
    // remembered in the cache.
    EXPECT_EQ(provider->fetchCount(), 2);
}

TEST_F(Loading, UnreadableDocumentsFail) {
    // The cases are a document cut off after 120 characters, one without its library element, an
    // empty file and one with stray bytes. The last gives its length, 3 + 5 = 8, because the text
    // begins with a zero byte that would otherwise end it.
    struct { const char* name; std::string content; } cases[] = {
        {"ui/truncated.xml", libgen::generate(kSimple).substr(0, 120)},
        {"ui/nolibrary.xml", "<FLA><Animations/></FLA>"},
        {"ui/empty.xml", ""},
        {"ui/binary.xml", std::string("\x00\xff\xfe<FLA>", 8)},
    };
    auto r = std::make_shared<Recorder>();
    for (auto& c : cases) write(c.name, c.content);
    for (auto& c : cases) KTLibrary::loadLibraryAndTargetAndSelectorAndParams(c.name, r, "loaded:", Value(c.name));
    loop.runUntil([&] { return r->answers.size() == std::size(cases); });
    ASSERT_EQ(r->answers.size(), std::size(cases));
    for (auto& a : r->answers) {
        EXPECT_FALSE(a.hasKey("library")) << a["params"].asText();
        EXPECT_TRUE(a.hasKey("error"));
    }
    // A document that cannot be parsed must not enter the cache, where it would answer later
    // requests.
    EXPECT_EQ(KTLibraryCache::libraryCache()->count(), 0u);
}

TEST_F(Loading, PathsOutsideTheFolderAreRefused) {
    // Puts a real file next to the test folder, so the empty path below comes from the refusal and
    // not from a file that does not exist.
    write("../outside.xml", libgen::generate(kSimple));
    EXPECT_EQ(provider->localPathForURL("ui/../../outside.xml"), "");
    // A leading slash is taken relative to the provider's folder, not to the root of the disk. In
    // the next case the host, the graphics folder and the query are dropped.
    EXPECT_EQ(provider->localPathForURL("/etc/passwd"), (root / "etc/passwd").string());
    EXPECT_EQ(provider->localPathForURL("https://h/graphics/ui/a.xml?v=2"), (root / "ui/a.xml").string());
    // This file lies outside the test folder, so TearDown would not remove it.
    fs::remove(root.parent_path() / "outside.xml");
}

TEST_F(Loading, StringTable) {
    std::string lang = KTLanguage::activeLanguage();
    // The flag makes a library ask for a table of its own base name in a subfolder for the active
    // language, next to the library: ui/texts.xml leads to texts.plist.
    writeLibrary("ui/texts.xml", std::string("stringtable yes\n") + kSimple);
    writeLibrary("ui/blank.xml", std::string("stringtable yes\n") + kSimple);
    write("ui/" + lang + "/texts.plist",
          writePropertyList(Value::dictionary({{"hello", "Bonjour"}}), PropertyListFormat::Xml));
    write("ui/" + lang + "/blank.plist", writePropertyList(Value::dictionary(), PropertyListFormat::Xml));
    auto r = std::make_shared<Recorder>();
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/texts.xml", r, "loaded:", Value());
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/blank.xml", r, "loaded:", Value());
    loop.runUntil([&] { return r->answers.size() == 2; });
    ASSERT_EQ(r->answers.size(), 2u);
    // Different files parse side by side: their answers come in either order.
    auto texts = std::dynamic_pointer_cast<KTLibrary>(r->answers[0]["library"].asObject());
    auto blank = std::dynamic_pointer_cast<KTLibrary>(r->answers[1]["library"].asObject());
    // Sorts the two answers by file name, since the order of arrival is not fixed. The pointers
    // are asserted after this, so the condition tests texts before using it.
    if (texts && texts->filename() != "ui/texts.xml") std::swap(texts, blank);
    ASSERT_TRUE(texts && blank);
    EXPECT_EQ(texts->stringTableURL(), "ui/" + lang + "/texts.plist");
    EXPECT_EQ(texts->stringTable()["hello"].asText(), "Bonjour");
    // A table that was read but holds no entries counts as having none, so users of the table need
    // to handle just one empty case.
    EXPECT_TRUE(blank->stringTable().isAbsent());   // no entries: none
}

TEST_F(Loading, SpriteSheetsFinishAfterTheLastManifestOrFail) {
    writeLibrary("ui/sheets.xml", std::string("manifest a.plist\nmanifest b.plist\n") + kSimple);
    writeLibrary("ui/stuck.xml", std::string("manifest c.plist\n") + kSimple);
    // Holds back the completion calls so that the test decides when each manifest answers.
    std::vector<std::function<void(const Value&)>> answerers;
    // The loader is expected to call done once for each manifest, so one copy is kept per address.
    // For c.plist none is kept, which leaves its library waiting.
    KTLibrary::setManifestLoader([&](const std::vector<std::string>& urls, std::function<void(const Value&)> done) {
        for (size_t i = 0; i < urls.size(); ++i)
            if (urls[i] != "c.plist") answerers.push_back(done);
    });
    auto r = std::make_shared<Recorder>();
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/sheets.xml", r, "loaded:", Value("sheets"));
    KTLibrary::loadLibraryAndTargetAndSelectorAndParams("ui/stuck.xml", r, "loaded:", Value("stuck"));
    loop.runUntil([&] { return answerers.size() == 2; });
    ASSERT_EQ(answerers.size(), 2u);
    // The first of two manifests answers. The library must count what is still outstanding and not
    // finish on the first reply.
    answerers[0](Value("atlas-a"));
    loop.runUntilIdle();
    EXPECT_TRUE(r->answers.empty());   // one manifest still out
    answerers[1](Value("atlas-b"));
    loop.runUntilIdle();
    ASSERT_EQ(r->answers.size(), 1u);
    auto lib = std::dynamic_pointer_cast<KTLibrary>(r->answers[0]["library"].asObject());
    ASSERT_TRUE(lib);
    // Each answer's value is collected as one atlas, so two manifests give two.
    EXPECT_EQ(lib->atlases().size(), 2u);

    // The manifest that never answers fails its library after the time-out.
    loop.advance(KTLibrary::kManifestTimeout + 1);
    // Moving the loop's clock one second past the limit triggers the time-out without a real wait.
    // The stuck library then answers with an error, and its parameters still tell which request it
    // was.
    ASSERT_EQ(r->answers.size(), 2u);
    EXPECT_EQ(r->answers[1]["params"].asText(), "stuck");
    EXPECT_TRUE(r->answers[1].hasKey("error"));
}
