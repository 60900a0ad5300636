// The share, ask-friends, help and success popups over the game's data
// factory and the social-network wrapper on the local network: which
// operation each tap starts, what the server hears, and when each closes.

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/ui/screens/KTLayerBase.h"
#include "game/data/KTLogin.h"
#include "game/data/KTServerDataFactory.h"
#include "game/social/sharing/wrappers/KTFacebook2.h"
#include "game/social/sharing/wrappers/KTTwitter.h"
#include "game/social/sharing/XRSocialPopups.h"
#include "platform/foundation/Json.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"
#include "platform/services/ServiceLog.h"
#include "tests/support/FeatureFixture.h"

namespace SocialPopupsTest {

namespace {

// The test's recording factory that is also the game's data factory for
// the social operations: their answers reach the shell as reply entries.
class SocialFactory : public xrtest::RecordingFactory, public KTServerDataFactory {
public:
    // Both bases have this operation. The call goes to the recording one alone, so a test can read
    // what was submitted and the server factory's own version does not run.
    void submitUserActionWithParams(const Value& action, const Value& params) override {
        xrtest::RecordingFactory::submitUserActionWithParams(action, params);
    }
    // Requests for information are recorded in the same way, and tests answer them by hand with
    // reply or showResults.
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override {
        xrtest::RecordingFactory::getInformationForIdentifierWithParams(identifier, params);
    }
    // Each base keeps a delegate of its own, so both must get it; otherwise answers from one of
    // them would not reach the shell.
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) override {
        xrtest::RecordingFactory::assignDelegate(delegate);
        KTServerDataFactory::assignDelegate(delegate);
    }
    // Mirrors assignDelegate. Clearing just one base would leave the other holding a delegate that
    // is going away.
    void clearDelegate(const KTDataFactoryDelegate* delegate) override {
        xrtest::RecordingFactory::clearDelegate(delegate);
        KTServerDataFactory::clearDelegate(delegate);
    }
};

// Without a picture the key is left out altogether rather than set to an empty text.
Value user(const char* id, const char* name, const char* picture = nullptr) {
    Value u = Value::dictionary({{"id", id}, {"name", name}});
    if (picture) u.setObjectForKey(Value("picture"), Value(picture));
    return u;
}

// The address lies under the fixture's graphics URL, matching the "friends" directory that the
// picture test fills on disk.
std::string picture(const char* name) { return std::string(featuretest::FeatureFixture::kGraphicsUrl) + "friends/" + name; }

struct SocialPopupsTest : featuretest::FeatureFixture {
    // Held by the fixture as well as set as the current network, so tests can script its session
    // and answers and then read its calls.
    std::shared_ptr<svc::LocalSocialNetwork> network;
    // The service found at SetUp. The short-message test replaces it, and TearDown puts this one
    // back.
    std::shared_ptr<KTTwitterService> keptTwitter;

    // The same object is kept as dataFactory and handed to the shell, so what the popups submit is
    // what the tests read.
    std::shared_ptr<screentest::ScriptedFactory> makeFactory() override {
        auto social = std::make_shared<SocialFactory>();
        dataFactory = social;
        return social;
    }
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/sharing/layouts");
        // The list is neither in id nor in name order (11, 20, 12, 15, 13, 14), which lets a test
        // tell friend-list order from sorted order. Eve, 15, has no picture.
        network = std::make_shared<svc::LocalSocialNetwork>(Value::dictionary(
            {{"player", user("7", "Rook")},
             {"friends", Value::array({user("11", "Ada", picture("a.png").c_str()), user("20", "Zed", picture("z.png").c_str()),
                                       user("12", "Bo", picture("b.png").c_str()), user("15", "Eve"),
                                       user("13", "Cy", picture("c.png").c_str()), user("14", "Di", picture("d.png").c_str())})}}));
        svc::SocialNetwork::setCurrent(network);
        svc::ServiceLog::clear();
        keptTwitter = KTTwitterService::twitter();
        auto login = KTLogin::getSingleton();
        // The game's user id, 42, differs from the network's player id, 7, so a request that
        // carries the wrong one shows up.
        login->setUserId("42");
        login->setUserName("Rook");
    }
    void TearDown() override {
        // Lets work under way finish while the services are still in place; they are swapped out
        // afterwards, and the base fixture is torn down last.
        settle();
        KTTwitterService::setTwitter(keptTwitter);
        svc::ShortMessageService::setCurrent(nullptr);
        svc::SocialNetwork::setCurrent(nullptr);
        KTLogin::resetSingleton();
        FeatureFixture::TearDown();
    }

    // Runs the loop until the condition holds (the network answers on its worker).
    bool until(const std::function<bool()>& condition) { return loop->runUntil(condition, 5.0); }
    // The recorded requests to close a popup, oldest first. They add up over a test, even across
    // several popups.
    std::vector<featuretest::DelegateCall> closes() const {
        return delegate->callsNamed("basePopupClose:withAnimation:end:");
    }
    // Unlike graphPaths, this also lists session steps such as "open" and "publish", in the order
    // they happened.
    std::vector<std::string> networkCalls() const { return svc::ServiceLog::callsOf("social-network"); }
    // Joins method and path, as in "GET me" or "POST me/feed", so one comparison covers kind,
    // target, order and number of calls.
    std::vector<std::string> graphPaths() const {
        std::vector<std::string> out;
        for (const auto& c : network->graphCalls()) out.push_back(c.method + " " + c.path);
        return out;
    }
    // Plays frames for the popup's closing animation; whether that took it off the shell.
    bool closed(const std::shared_ptr<KTLayerBase>& popup) {
        // Thirty frames must be enough for the closing animation; a popup still on the shell's
        // list after them counts as not closed.
        frames(30);
        return std::count(shell->popups.begin(), shell->popups.end(), popup) == 0;
    }
    // A missing clip counts as hidden, so an expected false does not prove that the clip exists.
    static bool visible(const std::shared_ptr<KTMovieClip>& clip) { return clip && clip->isVisible(); }
};

// ---- share -------------------------------------------------------------------------------------

// The share popup's reply: the server sends its entries at the top of the results.
Value shareEntry() {
    // The msg, fb_share_link and fb_share_pic_url entries end up in the network post as message,
    // link and picture. The tracking_context goes to the game server alone.
    return Value::dictionary({{"msg", "I beat the Warden!"},
                              {"img", "pop_ups/placeholder/panel.png"},
                              {"tracking_context", "boss_17"},
                              {"fb_share_link", "https://game.test/share"},
                              {"fb_share_pic_url", "https://game.test/warden.png"}});
}

TEST_F(SocialPopupsTest, ShareWithPublishingGrantedPostsOnceReportsAndCloses) {
    // With both permissions granted beforehand, the tap can post at once, without a login or a
    // question.
    network->openNow(Value::array({Value("basic_info"), Value("publish_stream")}));
    auto popup = showResults<XRSocialSharePopup>(shareEntry());
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
    EXPECT_EQ(textAt(contents, "txt"), "I beat the Warden!");
    EXPECT_TRUE(at(contents, "bg_holder")->getChildByName(KTLayerBase::kHolderContentsName));
    // The fill leaves this button grey and deaf to taps, which is why the short-message test has
    // to enable it by hand.
    EXPECT_TRUE(at(contents, "twitter_btn")->grayscale());
    EXPECT_FALSE(at(contents, "twitter_btn")->mouseEnabled());

    click(at(contents, "facebook_btn"));
    // The network answers on its worker, so nothing is read until the popup asks to close.
    ASSERT_TRUE(until([&] { return !closes().empty(); }));
    // A single post and no "GET me": an open session does not fetch the player's record again.
    ASSERT_EQ(graphPaths(), std::vector<std::string>{"POST me/feed"});
    EXPECT_EQ(network->graphCalls()[0].parameters,
              Value::dictionary({{"message", "I beat the Warden!"},
                                 {"link", "https://game.test/share"},
                                 {"picture", "https://game.test/warden.png"}}))
        << "no link title: no name";
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"facebook_posted_successfully"});
    EXPECT_EQ(submittedParams("facebook_posted_successfully")[0], Value::dictionary({{"tracking_context", "boss_17"}}));
    ASSERT_EQ(closes().size(), 1u);
    EXPECT_EQ(closes()[0].args[0], Value("close"));
    EXPECT_TRUE(closes()[0].args[1].isNil());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
}

TEST_F(SocialPopupsTest, AShareWithoutATrackingContextReportsTheEmptyText) {
    network->openNow(Value::array({Value("basic_info"), Value("publish_stream")}));
    // Only the message is sent along. The report must still carry the tracking_context key, with
    // an empty text, rather than drop it.
    auto popup = showResults<XRSocialSharePopup>(Value::dictionary({{"msg", "I beat the Warden!"}}));
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "facebook_btn"));
    ASSERT_TRUE(until([&] { return !closes().empty(); }));
    EXPECT_EQ(submittedParams("facebook_posted_successfully"),
              std::vector<Value>{Value::dictionary({{"tracking_context", ""}})});
}

TEST_F(SocialPopupsTest, ShareWithoutASessionLogsInThenAsksToPublishThenPosts) {
    // No openNow here, so the tap starts with no session and has to go through every step itself.
    auto popup = showResults<XRSocialSharePopup>(shareEntry());
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "facebook_btn"));
    ASSERT_TRUE(until([&] { return !closes().empty(); }));
    // Each step starts from the previous one's entry: the login's record, the
    // permission, the post.
    const std::vector<std::string> steps = networkCalls();
    // The index of the first step that starts with the prefix, or -1 when there is none. rfind
    // with position 0 looks at the start of the line only.
    auto position = [&](std::string_view prefix) {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    // Just this one needs a check against 0. Each comparison below demands a larger index than the
    // one before, so a missing later step, at -1, fails there.
    ASSERT_GE(position("open"), 0) << ::testing::PrintToString(steps);
    EXPECT_LT(position("open"), position("GET me "));
    EXPECT_LT(position("GET me "), position("publish publish_stream"));
    EXPECT_LT(position("publish publish_stream"), position("POST me/feed"));
    EXPECT_EQ(graphPaths(), (std::vector<std::string>{"GET me", "POST me/feed"}));
    EXPECT_EQ(submittedParams("facebook_posted_successfully"), std::vector<Value>{Value::dictionary({{"tracking_context", "boss_17"}})});
}

TEST_F(SocialPopupsTest, ARefusedPermissionLeavesTheShareOpenToTryAgain) {
    network->openNow(Value::array({Value("basic_info")}));
    // The session is open but lacks the right to publish, and the question for it will be refused.
    network->setGrantPublish(false);
    auto popup = showResults<XRSocialSharePopup>(shareEntry());
    ASSERT_TRUE(popup);
    click(at(popup->contents(), "facebook_btn"));
    // There is no event to wait for, as the checks below are about things that must not happen, so
    // all pending work is run out instead.
    settle();
    EXPECT_TRUE(network->graphCalls().empty());
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(closes().empty());
    // The button must still take taps, or the player could not try again after refusing.
    EXPECT_TRUE(at(popup->contents(), "facebook_btn")->mouseEnabled());
}

TEST_F(SocialPopupsTest, AShareWithoutAMessageHasNothingToPost) {
    network->openNow(Value::array({Value("basic_info"), Value("publish_stream")}));
    // A tracking context alone is not enough: it is the missing msg that turns the button off.
    auto popup = showResults<XRSocialSharePopup>(Value::dictionary({{"tracking_context", "boss_17"}}));
    ASSERT_TRUE(popup);
    auto button = at(popup->contents(), "facebook_btn");
    EXPECT_TRUE(button->grayscale());
    EXPECT_FALSE(button->mouseEnabled());
    // Clicked in spite of being disabled, to show that no post gets through.
    click(button);
    settle();
    EXPECT_TRUE(network->graphCalls().empty());
    EXPECT_TRUE(closes().empty());
}

TEST_F(SocialPopupsTest, TheShortMessageButtonPostsWithAnAccountAndExplainsWithoutOne) {
    using Setup = svc::LocalShortMessageService::Setup;
    // One setup of the device's service, with the title the player must then see and whether the
    // message may go out.
    struct Case {
        const char* what;
        Setup setup;
        const char* title;
        bool posted;
    };
    // A missing service and a service without an account lead to the same title; only an account
    // brings the message out.
    const Case cases[] = {
        {"no service", Setup{}, "NO TWITTER ACCT", false},
        {"no account", Setup{.current = true}, "NO TWITTER ACCT", false},
        {"an account", Setup{.current = true, .account = true}, "SUCCESS", true},
    };
    for (const Case& c : cases) {
        // Each round gets its own service and wrapper, and the log and the delegate's calls are
        // emptied, so a message posted in one round cannot satisfy the next.
        auto service = std::make_shared<svc::LocalShortMessageService>(c.setup);
        svc::ShortMessageService::setCurrent(service);
        KTTwitterService::setTwitter(std::make_shared<KTTwitter>());
        svc::ServiceLog::clear();
        delegate->calls.clear();
        auto popup = showResults<XRSocialSharePopup>(shareEntry());
        ASSERT_TRUE(popup) << c.what;
        auto button = at(popup->contents(), "twitter_btn");
        // Undoes the disabled state left by the fill; otherwise the click would do nothing and the
        // wait below would run out.
        button->setGrayscale(false);
        button->setMouseEnabled(true);
        click(button);
        ASSERT_TRUE(until([&] { return delegate->called("baseLayer:showGenericPopup:"); })) << c.what;
        const Value shown = delegate->callsNamed("baseLayer:showGenericPopup:")[0].args[0];
        EXPECT_EQ(shown["title"], Value(c.title)) << c.what;
        const auto posts = svc::ServiceLog::callsOf("short-message");
        // Searches every logged line for the message, so the two rounds that must not post fail if
        // it appears anywhere.
        EXPECT_EQ(std::any_of(posts.begin(), posts.end(),
                              [](const std::string& line) { return line.find("I beat the Warden!") != std::string::npos; }),
                  c.posted)
            << c.what << ": " << ::testing::PrintToString(posts);
        // The button goes off exactly when the message was posted. After an explanation it stays
        // on for another try.
        EXPECT_EQ(!button->mouseEnabled(), c.posted) << c.what;
        // Closes this round's popup and lets the work finish before the next one opens.
        popup->pressClose(Value());
        settle();
    }
}

// ---- ask friends -------------------------------------------------------------------------------

TEST_F(SocialPopupsTest, ConnectingSendsThePromoCheckWithThePlayersRecord) {
    auto popup = show<XRFacebookAskFriendsPopup>(Value::dictionary());
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    EXPECT_TRUE(visible(at(contents, "connect")));
    EXPECT_FALSE(visible(at(contents, "ask")));
    EXPECT_FALSE(visible(at(contents, "collect")));
    EXPECT_TRUE(dataFactory->submitted.empty()) << "no session: nothing to check yet";

    click(at(contents, "connect|connect_btn"));
    ASSERT_TRUE(until([&] { return !dataFactory->submitted.empty(); }));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"check_fb_promo"});
    // This is the network's record of the player, with id 7, plus the loggedIn mark. A popup
    // opened with a session already there sends no parameters at all.
    EXPECT_EQ(submittedParams("check_fb_promo")[0],
              Value::dictionary({{"name", "Rook"}, {"id", "7"}, {"loggedIn", true}}));
    // Logging in alone does not switch the panels; the server's answer to the promo check does.
    EXPECT_TRUE(visible(at(contents, "connect"))) << "until the promo reply";
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    reply("check_fb_promo", Value::dictionary({{"facebookIds", Value::array()}}));
    // The only graph call is the login's own. With an empty list of accepted friends, the friend
    // list is not fetched.
    EXPECT_EQ(graphPaths(), std::vector<std::string>{"GET me"}) << "no accepted friends to look up";
    EXPECT_TRUE(visible(at(contents, "ask")));
    EXPECT_FALSE(visible(at(contents, "connect")));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(SocialPopupsTest, AcceptedFriendsShowUpToThreePicturesInFriendListOrder) {
    // The pictures must exist on disk to load. All are copies of one image, so they can be told
    // apart by file name only.
    std::filesystem::create_directories(root / "friends");
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "z.png"})
        std::filesystem::copy_file(xrtest::sampleGraphics() / "placeholder/disc_blue.png", root / "friends" / name);
    network->openNow(Value::array({Value("basic_info")}));
    struct Case {
        Value accepted;
        std::vector<std::string> shown;   // per holder, "" for none
    };
    // Traced for the first case: Ada gives a, Zed is not accepted, Bo gives b, Eve has no picture
    // and takes no holder, Cy gives c, and Di comes too late for the three places. Bo's id is a
    // number here and the others are texts, and both must match. In the second case Zed comes
    // before Cy, as in the friend list, though the reply names Cy first.
    const Case cases[] = {
        // Friend list: Ada a, Zed z, Bo b, Eve (no picture), Cy c, Di d.
        {Value::array({Value("14"), Value(12), Value("15"), Value("13"), Value("11")}), {"a.png", "b.png", "c.png"}},
        {Value::array({Value("13"), Value("20")}), {"z.png", "c.png", ""}},
    };
    for (const Case& c : cases) {
        // Empties the record so that the comparison of ids below sees this round's promo check
        // alone.
        dataFactory->clear();
        auto popup = show<XRFacebookAskFriendsPopup>(Value::dictionary());
        ASSERT_TRUE(popup);
        auto contents = popup->contents();
        EXPECT_TRUE(visible(at(contents, "ask"))) << "an open session asks at once";
        EXPECT_FALSE(visible(at(contents, "collect")));
        EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"check_fb_promo"});
        EXPECT_TRUE(submittedParams("check_fb_promo")[0].isNil()) << "an open session checks without parameters";

        reply("check_fb_promo", Value::dictionary({{"facebookIds", c.accepted}}));
        // Tells three states apart: "none" for a holder without a sprite, an empty text for a
        // sprite whose texture is still loading, and otherwise the texture's key. Holders are
        // named from 1, hence i + 1.
        auto loaded = [&](size_t i) {
            auto holder = at(contents, "fb_friend_" + std::to_string(i + 1));
            auto sprite = std::dynamic_pointer_cast<sg::Sprite>(holder->getChildByName(KTLayerBase::kHolderContentsName));
            if (!sprite) return std::string("none");
            return sprite->texture() ? sg::TextureCache::shared().keyForTexture(sprite->texture().get()) : std::string();
        };
        // Waits until no holder is still loading; a holder without a sprite does not hold it up.
        ASSERT_TRUE(until([&] {
            for (size_t i = 0; i < 3; ++i)
                if (loaded(i).empty()) return false;
            return true;
        }));
        for (size_t i = 0; i < 3; ++i) {
            if (c.shown[i].empty())
                EXPECT_EQ(loaded(i), "none") << "holder " << i + 1;
            else
                EXPECT_NE(loaded(i).find(c.shown[i]), std::string::npos) << "holder " << i + 1 << ": " << loaded(i);
        }
        EXPECT_TRUE(visible(at(contents, "ask")));
        // The popup must be off the shell before the next round, which opens another with the same
        // holders.
        popup->closeWithAnimationEnd(Value("close"), Value());
        ASSERT_TRUE(closed(popup));
    }
    // One friend list for each of the two popups, and no "GET me", as the session was open from
    // the start.
    EXPECT_EQ(graphPaths(), (std::vector<std::string>{"GET me/friends", "GET me/friends"}));
}

TEST_F(SocialPopupsTest, AskingOpensTheDialogAndReportsItsRecipients) {
    network->openNow(Value::array({Value("basic_info")}));
    // The answer the dialog will return. The codes %5B and %5D are square brackets, so the keys
    // read to[0] and to[1].
    network->setDialogResultUrl("request=123&to%5B0%5D=11&to%5B1%5D=22");
    auto popup = show<XRFacebookAskFriendsPopup>(Value::dictionary());
    ASSERT_TRUE(popup);
    // Opening the popup has already sent the promo check. Left in the record, it would end the
    // wait below before the dialog had answered.
    dataFactory->clear();
    reply("check_fb_promo", Value::dictionary());
    click(at(popup->contents(), "ask|ask_btn"));
    ASSERT_TRUE(until([&] { return !dataFactory->submitted.empty(); }));
    ASSERT_EQ(network->dialogs().size(), 1u);
    // For a dialog the path field holds the message shown to the player.
    EXPECT_EQ(network->dialogs()[0].path, "Play Vantor today and help your friends out!");
    const Value params = network->dialogs()[0].parameters;
    EXPECT_FALSE(params.asDictionary()->containsKey(Value("suggestions")));
    // The data parameter is JSON in a text, so it is parsed before comparing. It names the game's
    // user, 42, not the network's player, 7.
    EXPECT_EQ(parseJson(params.stringForKey("data")), Value::dictionary({{"ktUserId", "42"}, {"ktUserName", "Rook"}}));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"facebook_sent_app_request"});
    // The recipients are joined with commas in the order of the answer, and the request's id goes
    // along with them.
    EXPECT_EQ(submittedParams("facebook_sent_app_request")[0],
              Value::dictionary({{"requestId", "123"}, {"sendList", "11,22"}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
}

// Needs no popup, shell or network: appRequestParams is called on the class and works on the text
// alone.
TEST(AppRequestResult, TheRequestIdAndEveryKeyHoldingToInOrder) {
    struct Case {
        const char* url;
        Value sent;
    };
    const Value both = Value::dictionary({{"requestId", "123"}, {"sendList", "11,22"}});
    // A bare query and a full URL give the same result. In the third case %72 is "r" and %32 is
    // "2", so names and values must be decoded before use: the key reads request and the value 22.
    // The key photo counts because its last two letters are "to". If either the id or the
    // recipients are missing, the result is nil.
    const Case cases[] = {
        {"request=123&to%5B0%5D=11&to%5B1%5D=22", both},
        {"fbconnect://success?request=123&to%5B0%5D=11&to%5B1%5D=22", both},
        {"to%5B0%5D=11&%72equest=123&to%5B1%5D=2%32", both},
        {"request=9&photo=5", Value::dictionary({{"requestId", "9"}, {"sendList", "5"}})},
        {"to%5B0%5D=11&to%5B1%5D=22", Value()},
        {"request=123", Value()},
        {"", Value()},
    };
    for (const Case& c : cases) EXPECT_EQ(XRFacebookAskFriendsPopup::appRequestParams(c.url), c.sent) << c.url;
}

// ---- help and success --------------------------------------------------------------------------

TEST_F(SocialPopupsTest, TheHelpPopupOnlyClicksAndTheSuccessPopupClosesOnAnyTap) {
    auto help = show<XRFacebookHelpFriendsPopup>(Value::dictionary());
    ASSERT_TRUE(help);
    // These two buttons make the click sound and nothing more, so neither a close nor a request
    // may follow.
    click(at(help->mV(), "centered_contents|popup|check_all_btn"));
    click(at(help->mV(), "centered_contents|popup|accept_btn"));
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "click"}));
    EXPECT_TRUE(closes().empty());
    EXPECT_TRUE(dataFactory->submitted.empty());
    click(at(help->mV(), "centered_contents|popup|close_btn"));
    ASSERT_EQ(closes().size(), 1u);
    // The sender is the popup's class name, which tells the two popups' closes apart in the shared
    // list.
    EXPECT_EQ(closes()[0].sender, "XRFacebookHelpFriendsPopup");

    auto success = show<XRFacebookSuccessPopup>(Value::dictionary());
    ASSERT_TRUE(success);
    frames(20);
    // The tap lands on the plain panel rather than on a button, as any spot must close this popup.
    tap(at(success->mV(), "centered_contents|popup|panel"));
    // Two, because the help popup's close is still in the list; the success popup's own is at
    // index 1.
    ASSERT_EQ(closes().size(), 2u);
    EXPECT_EQ(closes()[1].sender, "XRFacebookSuccessPopup");
    EXPECT_EQ(closes()[1].args[0], Value("close"));
}

// The game's shell closes a popup through its own closing animation: the
// label "close" of its background and of its centred contents.
TEST_F(SocialPopupsTest, EachPopupLeavesThroughItsClosingAnimation) {
    // All four are opened before the first one closes, so each has to leave the shell while others
    // may still be on it.
    const std::vector<std::shared_ptr<XRPopupBase>> popups = {
        showResults<XRSocialSharePopup>(shareEntry()), show<XRFacebookAskFriendsPopup>(Value::dictionary()),
        show<XRFacebookHelpFriendsPopup>(Value::dictionary()), show<XRFacebookSuccessPopup>(Value::dictionary())};
    for (const auto& popup : popups) {
        ASSERT_TRUE(popup);
        // Called directly instead of through a button, so the test covers the animation and the
        // removal, not the taps.
        popup->closeWithAnimationEnd(Value("close"), Value());
        EXPECT_TRUE(closed(popup)) << popup->className();
    }
    // Read at the end, so it covers the opening and closing of all four popups.
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace

}  // namespace SocialPopupsTest
