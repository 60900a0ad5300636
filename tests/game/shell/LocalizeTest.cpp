// The localisation table: lookups, placeholders, translator mode, versions
// and deliveries, and the framework's texts rerouted through it.

#include "ShellFixture.h"
#include "framework/ui/util/KTExtras.h"
#include "platform/foundation/Clock.h"

using namespace shelltest;

namespace {

// Each test here plays the part of the cache: it hands the shared table a file through deliver()
// and then reads texts back through XRLocalized, the framework's strings or XRLocalizedText. The
// two members mirror the shared table, so a test that calls resetShared() must fetch the table
// again, and one that changes the language must update the member too. Otherwise deliver() would
// feed the dropped table or label the file with the old language.
class LocalizeTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Registering these classes is what sends framework lookups such as sharedlib_ok to the
        // table instead of the framework's own texts.
        KTServerURLs::setServerURLsClass<XRServerURLs>();
        KTSharedLibStrings::setSharedLibStringsClass<XRSharedLibStrings>();
        table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
        language = table->getLanguage();
    }
    // Delivers a file as the cache would, for the table's current request.
    void deliver(const std::string& json, const std::string& version) {
        table->jsonLoadedWithParams(Value::bytes(json.data(), json.size()),
                                    Value::dictionary({{Value("lang"), Value(language)}, {Value("version"), Value(version)}}));
    }
    std::shared_ptr<XRLocalizeDataFactory> table;
    std::string language;
};

}  // namespace

TEST_F(LocalizeTest, LookupsTakeTheFilesTextElseTheDefault) {
    EXPECT_EQ(XRLocalized("comm_sorry", "Sorry!"), "Sorry!");  // no file yet
    deliver(R"({"comm_okay_caps":"D'ACCORD","empty_text":""})", datatest::kVersion);
    EXPECT_EQ(XRLocalized("comm_okay_caps", "OK"), "D'ACCORD");
    EXPECT_EQ(XRLocalized("comm_sorry", "Sorry!"), "Sorry!");
    // An empty text in the file counts as found; the default is used just for keys the file lacks.
    EXPECT_EQ(XRLocalized("empty_text", "default"), "");
    // A framework key missing from the file shows its key, not the framework's English.
    EXPECT_EQ(KTSharedLibStrings::sharedLibStrings()->localizedStringForKey("sharedlib_ok"), "sharedlib_ok");
    // The data layer's texts come from the table too.
    EXPECT_EQ(XRLocalizedText::localizedString("comm_okay_caps", "OK"), "D'ACCORD");
}

TEST_F(LocalizeTest, FormattedFrameworkTextsInBothModes) {
    // The placeholder stands twice in the first text, so the replacement must fill each occurrence
    // and not stop at the first.
    deliver(R"({"sharedlib_days_format":"{days} days, {days} left","plain":"no placeholder"})", datatest::kVersion);
    auto strings = KTSharedLibStrings::sharedLibStrings();
    struct Case {
        // True switches the table to showing keys. A formatted text then becomes the key, an
        // underscore and the number, as in sharedlib_days_format_3.
        bool keys;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {false, "sharedlib_days_format", "3 days, 3 left"},
        {false, "plain", "no placeholder"},
        {true, "sharedlib_days_format", "sharedlib_days_format_3"},
    };
    for (const Case& c : cases) {
        table->setDisplayKeys(c.keys);
        EXPECT_EQ(strings->formattedStringForKeyWithIntReplacementIntContext(c.key, 3, "days"), c.expected) << c.key;
    }
    // The mode stays on the table between calls, and the last case left it on.
    table->setDisplayKeys(false);
    // A placeholder without a value stays as written, here {a}, and a value without a placeholder,
    // here c, is ignored.
    EXPECT_EQ(table->replaceVariablesInTextWithVariables("{a} and {b}", Value::dictionary({{Value("b"), Value(2)},
                                                                                          {Value("c"), Value(9)}})),
              "{a} and 2");
    table->setDisplayKeys(true);
    // In key mode the key wins over the default passed in, even for a key the file does not hold.
    EXPECT_EQ(XRLocalized("anything", "Anything"), "anything");
    EXPECT_EQ(XRLocalizedText::languageCode(), language);
}

// How long ago something happened, as lists show it: the file's text with
// both of its numbers filled in.
TEST_F(LocalizeTest, RelativeTimesFillBothNumbersOfTheFilesText) {
    deliver(R"({"sharedlib_sec_ago_format":"{sec}s ago","sharedlib_min_sec_ago_format":"{min}m {sec}s ago",)"
            R"("sharedlib_hr_min_ago_format":"{hr}h {min}m ago","sharedlib_day_hr_ago_format":"{day}d {hr}h ago"})",
            datatest::kVersion);
    // Timestamps are counted back from this one reading. The text keeps the two largest units and
    // drops the rest: 3 * 3600 + 7 * 60 + 9 is 11229 seconds, which gives 3 hours, then 7 minutes
    // from the remaining 429, and the last 9 seconds are not shown.
    const double now = secondsSince1970();
    const struct {
        double ago;
        const char* shown;
    } cases[] = {{42, "42s ago"}, {125, "2m 5s ago"}, {3 * 3600 + 7 * 60 + 9, "3h 7m ago"}, {2 * 86400 + 5 * 3600, "2d 5h ago"}};
    for (const auto& c : cases)
        EXPECT_EQ(KTNumberExtras::getRelativeTimeFromTimestamp(Value(now - c.ago)), c.shown) << c.ago;
}

TEST_F(LocalizeTest, VersionsAreTakenOnlyWhenNewerAndADeliveryLocksFurtherOnes) {
    XRLocalizeDataFactory::resetShared();
    // Set before the new table is built, so that the versions requested below, 1.10 to 1.12, all
    // lie above the app's own.
    XRDefines::setAppVersion(std::string("1.0"));
    table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    table->setVersion(Value("1.10"));
    EXPECT_EQ(cache->asked.back(), XRLocalizeDataFactory::fileURL("1.10", language));
    const size_t asked = cache->asked.size();
    // Versions compare part by part as numbers: 9 is less than 10, so 1.9 is older than 1.10
    // although it sorts later as text. An older version must cause no request and leave the
    // current one alone.
    table->setVersion(Value("1.9"));
    EXPECT_EQ(cache->asked.size(), asked);
    EXPECT_EQ(table->currentVersion(), "1.10");
    table->setVersion(Value("1.11"));
    EXPECT_EQ(cache->asked.back(), XRLocalizeDataFactory::fileURL("1.11", language));

    // A late delivery of an earlier version replaces the table but is not kept.
    deliver(R"({"k":"old"})", "1.10");
    EXPECT_EQ(XRLocalized("k", "-"), "old");
    // The table now waits for 1.11, so the 1.10 file supplies texts in the meantime without
    // locking.
    EXPECT_FALSE(table->loadsLocked());
    deliver(R"({"k":"new"})", "1.11");
    EXPECT_TRUE(table->loadsLocked());
    // The version is stored once its file has arrived, and a later start reads it from this
    // setting.
    EXPECT_EQ(UserDefaults::standard().stringForKey("LOCALIZE_VERSION"), "1.11");
    // A second delivery of the same file is ignored; a broken one never was taken.
    deliver(R"({"k":"again"})", "1.11");
    EXPECT_EQ(XRLocalized("k", "-"), "new");
    // The 1.11 file has locked the table by now. Its text must outlast both the request for 1.12
    // and the unreadable reply.
    table->setVersion(Value("1.12"));
    deliver("not json", "1.12");
    EXPECT_EQ(XRLocalized("k", "-"), "new");
}

TEST_F(LocalizeTest, ServerPairsMergeAndAManualLanguageIsRemembered) {
    deliver(R"({"a":"1","b":"2"})", datatest::kVersion);
    table->addKeyValuePairs(Value::dictionary({{Value("b"), Value("20")}, {Value("c"), Value("30")}}));
    // The pairs are laid over the file's texts: a keeps 1, b changes from 2 to 20 and c is added
    // as 30, which joined gives 12030.
    EXPECT_EQ(XRLocalized("a", "-") + XRLocalized("b", "-") + XRLocalized("c", "-"), "12030");

    // Choosing a language marks it as manual and asks at once for the same version's file in that
    // language.
    table->setLanguage(Value("fr"));
    EXPECT_TRUE(table->languageManual());
    EXPECT_EQ(cache->asked.back(), XRLocalizeDataFactory::fileURL(datatest::kVersion, "fr"));
    EXPECT_EQ(XRLocalized("a", "-"), "1");  // the table stays until the new file arrives
    // deliver() labels the file with this member, so it has to change before the French file is
    // handed over.
    language = "fr";
    deliver(R"({"a":"un"})", datatest::kVersion);
    EXPECT_EQ(XRLocalized("a", "-"), "un");

    // The next launch reads the stored choice: French, chosen by hand.
    XRLocalizeDataFactory::resetShared();
    table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    EXPECT_TRUE(table->languageManual());
    EXPECT_EQ(table->getLanguage(), "fr");
    EXPECT_EQ(cache->asked.back(), XRLocalizeDataFactory::fileURL(datatest::kVersion, "fr"));

    // Clears the manual mark as well as the language; the restart below shows that both changes
    // were stored.
    table->resetToDeviceLanguage();
    EXPECT_FALSE(table->languageManual());
    EXPECT_EQ(table->getLanguage(), KTLanguage::activeLanguage());
    language = table->getLanguage();
    deliver(R"({"a":"1"})", datatest::kVersion);
    // Back on the device's language, the next launch follows the device.
    XRLocalizeDataFactory::resetShared();
    table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    EXPECT_FALSE(table->languageManual());
    EXPECT_EQ(table->getLanguage(), KTLanguage::activeLanguage());
}

TEST_F(LocalizeTest, ANewStartTakesTheStoredLanguageVersionAndManualFlagFromTheSettingsFile) {
    // The three Values are what the settings file holds, with an empty Value for a missing entry;
    // the want fields are what a fresh table must make of them.
    struct Case {
        const char* why;
        Value language, version, manual;
        std::string wantLanguage, wantVersion;
        bool wantManual;
    };
    const std::string device = KTLanguage::activeLanguage();
    // Most cases tell the stored language from the device's, which is possible only while the two
    // differ.
    ASSERT_NE(device, "fr");
    // The manual flag alone decides whether the stored language is used, and the stored version is
    // taken either way. The text "1" does not count as a set flag, so that case falls back to the
    // device's language but keeps 3.1.
    const std::vector<Case> cases = {
        {"chosen by hand", Value("fr"), Value("3.1"), Value(true), "fr", "3.1", true},
        {"stored but not chosen", Value("fr"), Value("3.1"), Value(false), device, "3.1", false},
        {"a flag that is not a number", Value("fr"), Value("3.1"), Value("1"), device, "3.1", false},
        {"no version stored", Value("fr"), Value(), Value(true), "fr", datatest::kVersion, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            // The settings file as an earlier run of the game left it.
            UserDefaults earlier(UserDefaults::standard().path());
            earlier.setObjectForKey("LOCALIZE_LANG", c.language);
            earlier.setObjectForKey("LOCALIZE_VERSION", c.version);
            earlier.setObjectForKey("LOCALIZE_MANUAL", c.manual);
        }
        // The values were written through a separate settings object, so the shared one has to
        // read the file again before the new table looks at it.
        UserDefaults::standard().reload();
        XRLocalizeDataFactory::resetShared();
        // Emptied so that the comparison of the whole list below proves that a start makes exactly
        // one request.
        cache->asked.clear();
        table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
        EXPECT_EQ(table->getLanguage(), c.wantLanguage);
        EXPECT_EQ(table->languageManual(), c.wantManual);
        EXPECT_EQ(cache->asked, std::vector<std::string>{XRLocalizeDataFactory::fileURL(c.wantVersion, c.wantLanguage)});
    }
}
