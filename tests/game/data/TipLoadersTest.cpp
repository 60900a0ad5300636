// The FAQ and quick-tip stores: the shipped content on a first start, server
// data kept across starts, and new tips taken into use only once their
// pictures have been downloaded.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "DataTestSupport.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRDefines.h"
#include "game/data/XRTipLoaders.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SourceTree.h"

using namespace datatest;

namespace {

// Set as the server address in SetUp(). A picture's URL is this text followed directly by its
// "img_url_1024", so the slash at the end is needed.
constexpr const char* kGraphics = "https://graphics.test/short/";

// Keeps each picture request; the test answers them when it chooses.
class HeldDownloads : public KTCacheProvider {
public:
    // The target is held weakly, as the provider interface hands it over. A request therefore does
    // not keep a store alive, and after a restart the old store can be gone by the time its answer
    // comes.
    struct Request {
        std::string url;
        std::weak_ptr<Object> target;
        std::string selector;
        Value params;
    };
    std::vector<Request> requests;

    // Returning true accepts the request without answering it. Nothing calls back until report()
    // is used, so a test can look at the state while downloads are open.
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t, std::weak_ptr<Object> target,
                                                             const std::string& selector, const Value& params) override {
        requests.push_back({url, std::move(target), selector, params});
        return true;
    }
    // Answers the request for the URL (with nothing: a failed download).
    void report(const std::string& url, bool ok = true) {
        // The oldest request for a URL is answered first. This matters after a restart, when the
        // same picture has been asked for twice.
        for (auto it = requests.begin(); it != requests.end(); ++it) {
            if (it->url != url) continue;
            // The copy is needed because erase() invalidates the iterator, and because the
            // callback may ask for more pictures and so change the list. The request is removed
            // even when its target is gone.
            Request r = *it;
            requests.erase(it);
            if (auto t = r.target.lock()) t->perform(r.selector, {ok ? Value("bytes") : Value(), r.params});
            return;
        }
        // Fails the test without stopping it, so a wrong URL is not silently taken for an answered
        // one.
        ADD_FAILURE() << "no request for " << url;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.url);
        return out;
    }
};

class TipLoadersTest : public DataTest {
protected:
    // The order counts. The shipped files, the server address and the download provider must be in
    // place before restart() creates the tip store, which reads its data then and may ask for
    // pictures at once.
    void SetUp() override {
        DataTest::SetUp();
        namespace fs = std::filesystem;
        for (const char* file : {"FAQ.plist", "QuickTips.plist"})
            fs::copy_file(xrtest::sourceTree() / "bundle" / file, fs::path(Paths::bundle()) / file);
        XRDefines::setStringsFromLoginDict(Value::dictionary({{"akamai_server_url_short", kGraphics}}));
        downloads = std::make_shared<HeldDownloads>();
        KTCacheFactory::setCacheProvider(downloads);
        restart();
    }
    // The stores, the provider, the random source and the login strings are shared by the whole
    // program, so they are put back here to keep one test from affecting the next. The base class
    // comes last, as it was set up first.
    void TearDown() override {
        XRFAQLoader::resetShared();
        XRQuickTipLoader::resetShared();
        KTCacheFactory::setCacheProvider(nullptr);
        KTRandom::setSource(nullptr);
        XRDefines::resetLoginStrings();
        DataTest::TearDown();
    }
    // A new start of the program: the stores read the defaults again.
    void restart() {
        // Only the objects are dropped; the user defaults stay, which is what makes this a restart
        // and not a first start. Assigning "tips" also releases the test's hold on the old store.
        // The FAQ store is not fetched here, so a test that uses it must call loader() again.
        XRFAQLoader::resetShared();
        XRQuickTipLoader::resetShared();
        tips = XRQuickTipLoader::loader();
    }
    static Value json(std::string_view text) { return parseJson(text); }
    static Value stored(const char* key) { return UserDefaults::standard().objectForKey(key); }
    // Repeats the content of the QuickTips.plist that SetUp() copies from the source tree, so the
    // two have to be changed together.
    Value shippedTips() const {
        return json(R"([{"img_url_1024":"splash_an_icons/quicktip_default.jpg","quicktips":[
            "Energy comes back one point at a time, even while you are away.",
            "Finish every mission of an area to master it.",
            "Stamina is spent on attacks: check the bar before a battle.",
            "Bank your cash so that rivals cannot take it.",
            "Heroes in your loadout fight beside you."]}])");
    }

    std::shared_ptr<HeldDownloads> downloads;
    std::shared_ptr<XRQuickTipLoader> tips;
};

// Two different pictures, so that a test can stop between the first download and the last.
const Value kTwoPictures = parseJson(R"([{"img_url_1024":"tips/a.jpg","quicktips":["A tip"]},
                                          {"img_url_1024":"tips/b.jpg","quicktips":["B tip"]}])");

}  // namespace

TEST_F(TipLoadersTest, AFirstStartHoldsTheShippedContent) {
    // The shipped tips are in use at once. They name a picture, but as nothing waits for it, no
    // download may be requested.
    EXPECT_EQ(tips->cachedData(), shippedTips());
    EXPECT_TRUE(tips->latestData().isAbsent());
    const Value faq = XRFAQLoader::loader()->getFAQDictionary();
    ASSERT_TRUE(faq.isDictionary());
    EXPECT_EQ(faq["topics"][0]["question"], Value("How do I get more energy?"));
    EXPECT_TRUE(downloads->requests.empty());
}

TEST_F(TipLoadersTest, NewTipsWaitForEveryPictureDownload) {
    tips->updateTipData(kTwoPictures);
    // The waiting list is stored before its pictures arrive, so that a restart in between can take
    // it up again.
    EXPECT_EQ(stored(XRQuickTipLoader::kLatestKey), kTwoPictures);
    EXPECT_EQ(downloads->urls(), (std::vector<std::string>{std::string(kGraphics) + "tips/a.jpg",
                                                           std::string(kGraphics) + "tips/b.jpg"}));
    // The parameters come back with the answer and tell the store which picture it was for. They
    // hold the short path from the list, not the full URL.
    EXPECT_EQ(downloads->requests[0].params, json(R"({"img_url_1024":"tips/a.jpg"})"));

    downloads->report(std::string(kGraphics) + "tips/a.jpg");
    EXPECT_EQ(tips->cachedData(), shippedTips());
    // A failed download still counts as done.
    downloads->report(std::string(kGraphics) + "tips/b.jpg", false);
    // With the last answer the waiting list becomes the one in use, and its place is cleared both
    // in memory and in the defaults.
    EXPECT_EQ(tips->cachedData(), kTwoPictures);
    EXPECT_TRUE(tips->latestData().isAbsent());
    EXPECT_EQ(stored(XRQuickTipLoader::kCachedKey), kTwoPictures);
    EXPECT_TRUE(stored(XRQuickTipLoader::kLatestKey).isAbsent());

    // The new tips survive a restart.
    restart();
    EXPECT_EQ(tips->cachedData(), kTwoPictures);
}

TEST_F(TipLoadersTest, ASecondListDuringTheDownloadsReplacesTheWaitingOne) {
    tips->updateTipData(kTwoPictures);
    const Value second = json(R"([{"img_url_1024":"tips/c.jpg","quicktips":["C tip"]}])");
    tips->updateTipData(second);
    // The pictures of the replaced list stay among those being loaded. The second list therefore
    // waits for all three, although it uses just "c.jpg": after "c" and "a" have arrived, "b"
    // still holds it back.
    EXPECT_EQ(tips->loadingImages(), (std::vector<std::string>{"tips/a.jpg", "tips/b.jpg", "tips/c.jpg"}));
    downloads->report(std::string(kGraphics) + "tips/c.jpg");
    downloads->report(std::string(kGraphics) + "tips/a.jpg");
    EXPECT_EQ(tips->cachedData(), shippedTips());
    downloads->report(std::string(kGraphics) + "tips/b.jpg");
    EXPECT_EQ(tips->cachedData(), second);
}

TEST_F(TipLoadersTest, ListsWithoutPicturesOrWithoutTips) {
    // No picture to wait for: into use at once.
    const Value plain = json(R"([{"quicktips":["Plain"]}])");
    tips->updateTipData(plain);
    EXPECT_EQ(tips->cachedData(), plain);
    // The starting texts are there to show that both outputs are really written.
    std::string tip = "before", image = "before";
    tips->getTipWithImage(tip, image);
    EXPECT_EQ(tip, "Plain");
    EXPECT_EQ(image, XRQuickTipLoader::kDefaultImage);

    // An empty list waits and never replaces the tips in use.
    tips->updateTipData(Value::array());
    EXPECT_EQ(tips->cachedData(), plain);
    EXPECT_EQ(tips->latestData(), Value::array());

    // A set without tips gives the empty tip.
    tips->updateTipData(json(R"([{"img_url_1024":""}])"));
    tips->getTipWithImage(tip, image);
    EXPECT_EQ(tip, "");
    EXPECT_EQ(image, XRQuickTipLoader::kDefaultImage);

    // No sets at all (as stored): the outputs stay as they were.
    UserDefaults::standard().setObjectForKey(XRQuickTipLoader::kCachedKey, Value::array());
    restart();
    tip = "kept", image = "kept";
    tips->getTipWithImage(tip, image);
    EXPECT_EQ(tip, "kept");
    EXPECT_EQ(image, "kept");
}

TEST_F(TipLoadersTest, LatestTipsLeftAtARestartAreDownloadedAgain) {
    tips->updateTipData(kTwoPictures);
    restart();
    // The waiting list came back from the defaults, and the new store asks for both pictures again
    // instead of relying on the earlier requests.
    EXPECT_EQ(tips->latestData(), kTwoPictures);
    EXPECT_EQ(downloads->urls().size(), 4u);  // two of the first start, two of this one
    // The first start's answers reach a store that is gone; this one's count.
    downloads->report(std::string(kGraphics) + "tips/a.jpg");
    downloads->report(std::string(kGraphics) + "tips/b.jpg");
    downloads->report(std::string(kGraphics) + "tips/a.jpg");
    downloads->report(std::string(kGraphics) + "tips/b.jpg");
    EXPECT_EQ(tips->cachedData(), kTwoPictures);
}

TEST_F(TipLoadersTest, ResetToDefaultForgetsTheWaitingData) {
    tips->updateTipData(kTwoPictures);
    // As the "reset_to_default" entry does.
    tips->updateTipData(Value());
    tips->cacheDefaultData();
    EXPECT_EQ(tips->cachedData(), shippedTips());
    EXPECT_TRUE(stored(XRQuickTipLoader::kLatestKey).isAbsent());
    // The forgotten list's downloads finishing late leave the shipped tips in use.
    downloads->report(std::string(kGraphics) + "tips/a.jpg");
    downloads->report(std::string(kGraphics) + "tips/b.jpg");
    EXPECT_EQ(tips->cachedData(), shippedTips());

    auto faq = XRFAQLoader::loader();
    // The FAQ has no pictures to wait for, so the new data stays in its waiting place until
    // replaceCacheWithLatest() is called.
    faq->updateFAQData(json(R"({"topics":[]})"));
    EXPECT_EQ(stored(XRFAQLoader::kLatestKey), json(R"({"topics":[]})"));
    faq->replaceCacheWithLatest();
    EXPECT_EQ(faq->getFAQDictionary(), json(R"({"topics":[]})"));
    restart();
    faq = XRFAQLoader::loader();
    EXPECT_EQ(faq->getFAQDictionary(), json(R"({"topics":[]})"));
    // The same two-step reset for the FAQ. The shipped content is recognised by its version, 1,
    // which must also reach the defaults.
    faq->updateFAQData(json(R"({"x":1})"));
    faq->updateFAQData(Value());
    faq->cacheDefaultData();
    EXPECT_EQ(faq->getFAQDictionary()["version"], Value(1));
    EXPECT_TRUE(stored(XRFAQLoader::kLatestKey).isAbsent());
    EXPECT_EQ(stored(XRFAQLoader::kCachedKey)["version"], Value(1));
}

TEST_F(TipLoadersTest, TheRandomTipRepeatsForASeedAndCoversEverySet) {
    // Neither set has a picture to load, so the list is in use before the first draw.
    tips->updateTipData(json(R"([{"quicktips":["one"]},{"img_url_1024":"","quicktips":["two"]}])"));
    std::map<std::string, int> seen;
    // The fixed seed makes the 40 draws the same in each run, so the check that both sets turn up
    // cannot fail by chance.
    KTRandom::setSource(KTRandom::seededSource(7));
    std::vector<std::string> first;
    for (int i = 0; i < 40; ++i) {
        std::string tip, image;
        tips->getTipWithImage(tip, image);
        ++seen[tip];
        first.push_back(tip);
    }
    EXPECT_EQ(seen.size(), 2u);
    // A new source with the same seed starts the sequence again, and every draw must then match
    // the first round.
    KTRandom::setSource(KTRandom::seededSource(7));
    for (int i = 0; i < 40; ++i) {
        std::string tip, image;
        tips->getTipWithImage(tip, image);
        EXPECT_EQ(tip, first[static_cast<size_t>(i)]);
    }
}

TEST_F(TipLoadersTest, BadStoredOrShippedDataFallsBackQuietly) {
    // A stored value of the wrong type must be passed over. With the shipped list removed as well,
    // nothing is left but the fallback in the code.
    UserDefaults::standard().setObjectForKey(XRQuickTipLoader::kCachedKey, Value("not a list"));
    std::filesystem::remove(std::filesystem::path(Paths::bundle()) / "QuickTips.plist");
    {
        // The inner block closes the stream, so the broken text is on disk before restart() reads
        // it.
        std::ofstream broken(std::filesystem::path(Paths::bundle()) / "FAQ.plist");
        broken << "<plist><dict><key>";
    }
    restart();
    // The tip store falls back to one set with the default picture and no tips, while the FAQ has
    // no such fallback and is simply absent.
    EXPECT_EQ(tips->cachedData(), json(R"([{"img_url_1024":"splash_an_icons/quicktip_default.jpg","quicktips":[]}])"));
    EXPECT_TRUE(XRFAQLoader::loader()->getFAQDictionary().isAbsent());

    // A folder where the shipped list should be: the same fallback, and a line that says why.
    std::filesystem::create_directory(std::filesystem::path(Paths::bundle()) / "QuickTips.plist");
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    restart();
    // The sink refers to "lines", which is local to this test, so it has to be removed before the
    // test ends.
    setLogSink({});
    EXPECT_EQ(tips->cachedData(), json(R"([{"img_url_1024":"splash_an_icons/quicktip_default.jpg","quicktips":[]}])"));
    // One and the same line must name both the file and the folder; two separate lines would not
    // do. If none fits, the message prints everything that was logged.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("QuickTips.plist") != std::string::npos && line.find("folder") != std::string::npos;
    })) << testing::PrintToString(lines);
}
