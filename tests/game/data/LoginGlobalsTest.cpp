/*
 * Checks the values that the game keeps for the whole process: server addresses, login strings,
 * rarity colours, class names, the app version and the data settings. XRDefines begins with
 * defaults made from the game host, and a login dictionary then replaces the login strings as a
 * set. KTServerURLs hands out one shared object of the chosen class, which takes over the
 * addresses of a login. XRDataSettings looks at overrides first, then at the property list in the
 * bundle, then at its built-in values. The state is static, so order matters: the host is set
 * before the strings are reset, and the settings are reloaded after their file changes.
 */
#include "DataTestSupport.h"

#include <algorithm>
#include <fstream>

#include "platform/foundation/Log.h"

using namespace datatest;

namespace {

class LoginGlobalsTest : public DataTest {};

// Builds a new dictionary on each call, so a test may remove or replace keys in its own copy. The
// store id is a number here, though it is read back as text.
Value fullLogin() {
    return Value::dictionary({
        {Value("akamai_server_url"), Value("https://cdn.example.test/g/")},
        {Value("akamai_server_url_short"), Value("https://cdn.example.test/s/")},
        {Value("iap_url"), Value("https://pay.example.test")},
        {Value("track_url"), Value("https://track.example.test")},
        {Value("server_data_url"), Value("https://api.example.test/m9")},
        {Value("app_store_id"), Value(12345)},
        {Value("forum_url"), Value("https://forum.example.test")},
        {Value("review_url"), Value("https://review.example.test")},
        {Value("support_email"), Value("help@example.test")},
        {Value("eof"), Value("EOF-7")},
        {Value("particles_url"), Value("https://cdn.example.test/p/")},
    });
}

}  // namespace

// Follows the login strings through their three states: defaults, a full login, and a later login
// that lacks some keys.
TEST_F(LoginGlobalsTest, LoginStringsAreReplacedAndClearedByTheLoginEntry) {
    // Must come before the reset, which builds the default addresses from this host.
    XRDataSettings::setOverride(XRDataSettings::kGameHost, Value("https://home.example.test"));
    XRDefines::resetLoginStrings();
    EXPECT_EQ(XRDefines::serverDataUrl(), "https://home.example.test/m2");
    EXPECT_EQ(XRDefines::akamaiServerUrlShort(), "https://home.example.test/m2/graphics/");
    EXPECT_EQ(XRDefines::particlesUrl(), "https://home.example.test/m2/graphics/particles/");
    // Strings that have no default start empty but present, which differs from the nullopt that a
    // login without the key leaves behind.
    EXPECT_EQ(XRDefines::eof(), "");
    EXPECT_EQ(XRDefines::appStoreId(), "");

    XRDefines::setStringsFromLoginDict(fullLogin());
    EXPECT_EQ(XRDefines::serverDataUrl(), "https://api.example.test/m9");
    EXPECT_EQ(XRDefines::eof(), "EOF-7");
    // The number 12345 from the login is kept as its text.
    EXPECT_EQ(XRDefines::appStoreId(), "12345");
    EXPECT_EQ(XRDefines::supportEmail(), "help@example.test");

    // A later login without a key clears that string.
    Value partial = fullLogin();
    // The two ways of having no value, a missing key here and an explicit null on the next line,
    // must both end as nullopt.
    partial.asDictionary()->removeObjectForKey(Value("eof"));
    partial.setObjectForKey(Value("forum_url"), Value::null());
    XRDefines::setStringsFromLoginDict(partial);
    EXPECT_EQ(XRDefines::eof(), std::nullopt);
    EXPECT_EQ(XRDefines::forumUrl(), std::nullopt);
    // The key is still in the second login, so clearing the others leaves this string as it was.
    EXPECT_EQ(XRDefines::iapUrl(), "https://pay.example.test");
    // The fixed graphics URL does not follow the login.
    EXPECT_EQ(XRDefines::fixedGraphicsUrl(), "https://home.example.test/m2/graphics/");
}

// Goes from no chosen class, through refused names, to a shared object that takes a login.
TEST_F(LoginGlobalsTest, ServerUrlsSingletonAndLogin) {
    // Holds only while no class has been chosen, so it has to stay ahead of the accepted choice
    // below.
    EXPECT_EQ(KTServerURLs::serverURLs(), nullptr);
    EXPECT_FALSE(KTServerURLs::setServerURLsClass("NoSuchClass"));
    EXPECT_FALSE(KTServerURLs::setServerURLsClass("KTLogin"));
    ASSERT_TRUE(KTServerURLs::setServerURLsClass("XRServerURLs"));
    auto first = KTServerURLs::serverURLs();
    ASSERT_TRUE(first);
    // Before a login the addresses are the defaults of XRDefines.
    EXPECT_EQ(first->mainURL().text(), XRDefines::defaultMainUrl());
    EXPECT_EQ(first->particlesURL().text(), XRDefines::defaultParticlesUrl());

    // loginReceived is called through the game's own class, so the shared base pointer is cast
    // first; a null result would mean that another class was created.
    auto game = std::dynamic_pointer_cast<XRServerURLs>(first);
    ASSERT_TRUE(game);
    Value login = fullLogin();
    // One address is made unreadable and another, on the next line, is missing. Both must end as
    // invalid URLs and not fall back to the defaults seen above.
    login.setObjectForKey(Value("particles_url"), Value("not a url"));
    login.asDictionary()->removeObjectForKey(Value("akamai_server_url"));
    game->loginReceived(login);
    EXPECT_EQ(game->mainURL().text(), "https://api.example.test/m9");
    EXPECT_FALSE(game->graphicsURL().isValid());
    EXPECT_FALSE(game->particlesURL().isValid());

    // Choosing a class again drops the shared object, even if it is the same class. The old one is
    // still held by "first", so the new one cannot lie at the same address and the comparison is
    // sound.
    KTServerURLs::setServerURLsClass<XRServerURLs>();
    EXPECT_NE(KTServerURLs::serverURLs(), first);
}

// Lookups by name or id must give a usable value for unknown input too.
TEST_F(LoginGlobalsTest, RarityColoursAndHeroClasses) {
    struct Rarity {
        const char* name;
        sg::Color3B colour;
    } rarities[] = {{"legendary", {241, 161, 57}}, {"epic", {214, 99, 190}}, {"rare", {4, 200, 199}},
                    {"uncommon", {0, 204, 0}},     {"Legendary", {255, 255, 255}}, {"", {255, 255, 255}}};
    for (const auto& r : rarities) {
        SCOPED_TRACE(r.name);
        // The names are compared with regard to case: "Legendary" is unknown and gets white, just
        // like the empty string.
        EXPECT_EQ(XRDefines::getColorForRarityString(r.name), r.colour);
    }

    // Class ids are accepted as text and as numbers. Id 4 is partly known: it has a name, but its
    // info is "N/A" and its icon the neutral one.
    EXPECT_EQ(XRDefines::getNameForClass(Value("1")), "SPEC OP");
    EXPECT_EQ(XRDefines::getImageForClass(Value(2)), "dynamic_images/icon_class_brawler_lg.png");
    EXPECT_EQ(XRDefines::getNameForClass(Value("4")), "BACK UP 1");
    EXPECT_EQ(XRDefines::getInfoForClass(Value("4")), "N/A");
    EXPECT_EQ(XRDefines::getImageForClass(Value("4")), "dynamic_images/icon_class_neutral_lg.png");
    EXPECT_EQ(XRDefines::getNameForClass(Value("9")), "N/A");
    // An absent value is treated like an unknown id.
    EXPECT_EQ(XRDefines::getImageForClass(Value()), "dynamic_images/icon_class_neutral_lg.png");

    // Names go through the localisation table.
    XRLocalizedText::install({[](std::string_view key, std::string_view) { return "<" + std::string(key) + ">"; },
                              nullptr, nullptr, nullptr});
    // The installed lookup returns the key in angle brackets, so the result shows which key was
    // asked for and that the built-in text was not used.
    EXPECT_EQ(XRDefines::getNameForClass(Value("3")), "<class_blaster_caps>");
    EXPECT_EQ(XRDefines::getInfoForClass(Value("3")), "<class_blaster_info>");
}

TEST_F(LoginGlobalsTest, AppVersionComesFromTheBundleUntilStored) {
    // Storing nullopt means "not stored", which sends the next read to the bundle.
    XRDefines::setAppVersion(std::nullopt);
    EXPECT_EQ(XRDefines::appVersion(), std::nullopt);  // an empty bundle

    // Cleared again so that the next read looks into the bundle anew, whatever the read before it
    // left.
    XRDefines::setAppVersion(std::nullopt);
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before the version is read.
    std::ofstream(Paths::bundleFile("Info.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>3.4.5</string></dict></plist>";
    EXPECT_EQ(XRDefines::appVersion(), "3.4.5");

    // A stored version wins, although the bundle still says 3.4.5.
    XRDefines::setAppVersion(std::string("9.9"));
    EXPECT_EQ(XRDefines::appVersion(), "9.9");
}

TEST_F(LoginGlobalsTest, SettingsFileOverridesBuiltInValues) {
    // Forty hex digits make the 20 bytes of a SHA-1 digest; "aa" gives the byte 0xaa.
    const std::string sha1(40, 'a');
    // The file is closed before the reload, as the stream ends with its own statement. Without the
    // reload the settings would not be read anew.
    auto write = [](const std::string& text) {
        std::ofstream(Paths::bundleFile("XRDataSettings.plist")) << text;
        XRDataSettings::reload();
    };
    // One value of the right kind, one of the wrong kind, and a list with a good and a bad entry.
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
          "<key>signatureSalt</key><string>file salt</string>"
          "<key>deviceHashSalt</key><integer>5</integer>"
          "<key>pinnedCertificateDigests</key><array><string>" + sha1 + "</string><string>abc</string></array>"
          "</dict></plist>");
    EXPECT_EQ(XRDataSettings::signatureSalt(), "file salt");
    EXPECT_EQ(XRDataSettings::deviceHashSalt(), "wqzp48571");  // wrong kind: the built-in value
    // The entry "abc" is no full digest and is dropped alone; the good one beside it stays.
    EXPECT_EQ(XRDataSettings::pinnedCertificateDigests(), (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(20, 0xaa)}));
    // An override wins over the file.
    XRDataSettings::setOverride(XRDataSettings::kSignatureSalt, Value("code salt"));
    EXPECT_EQ(XRDataSettings::signatureSalt(), "code salt");
    // Without this the override would still hide the values checked next.
    XRDataSettings::resetOverrides();

    // A file that cannot be parsed counts as no file: each setting falls back to its built-in
    // value, including the single built-in digest.
    write("not a property list");
    EXPECT_EQ(XRDataSettings::signatureSalt(), "Kq7#vX2!mR9$tZ4&w ");
    EXPECT_EQ(XRDataSettings::pinnedCertificateDigests().size(), 1u);
    // The path has to be free, since a folder cannot be created where a file exists.
    std::filesystem::remove(Paths::bundleFile("XRDataSettings.plist"));

    // A folder in its place: the built-in values, and a line that says it is a folder.
    std::filesystem::create_directory(Paths::bundleFile("XRDataSettings.plist"));
    std::vector<std::string> lines;
    // The sink holds a reference to the local list, so it must be taken out again before the list
    // goes out of scope.
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    XRDataSettings::reload();
    EXPECT_EQ(XRDataSettings::signatureSalt(), "Kq7#vX2!mR9$tZ4&w ");
    setLogSink({});
    // Other lines may be logged as well; one that names both the file and the folder is enough.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("XRDataSettings.plist") != std::string::npos && line.find("folder") != std::string::npos;
    })) << testing::PrintToString(lines);
    std::filesystem::remove(Paths::bundleFile("XRDataSettings.plist"));
    // Reads the settings once more with the path empty, so that nothing from the folder case stays
    // behind.
    XRDataSettings::reload();
}
