// The SDK's date and file types, and default headers: read from the backend's forms, written
// in the device's zone, a file sent as a multipart form, and headers that ride on every request
// of a client until its serializer is replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <strings.h>

#include "FakeBackend.h"
#include "account/Errors.h"
#include "account/Models.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace test_dates_files_headers {

using namespace account;
using namespace accounttest;
using xrtest::RecordedRequest;

namespace {

// The device's zone for one test, restored afterwards.
class DeviceZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the environment changes. tzset then makes the C library take up
    // the new zone. The environment belongs to the whole process, so two of these must be nested,
    // not overlapped.
    explicit DeviceZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Tells a variable that was unset from one that was set, even to an empty text, since the C
    // library treats the two differently. The closing tzset is needed in both branches, or the
    // library could go on using the test's zone.
    ~DeviceZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which the destructor answers with unsetenv.
    std::optional<std::string> old_;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// The three valid texts for 1425211200 name one instant: 13:30 at +0130 and 07:00 at -0500 are
// both 12:00 UTC. The limits are applied in UTC, so midnight of 0001-01-01 at +0100 is refused,
// being 23:00 on the day before year 1 begins. A number one second past kLatest is refused as
// well.
TEST(SWGDateTest, ReadsTextInItsPatternAndNumbersAsSecondsElseNoDate) {
    struct Row {
        const char* name;
        Value input;
        // Seconds since 1970 in UTC, or nullopt where the input must give no date.
        std::optional<double> date;
    } rows[] = {
        {"number 0 is the epoch", Value(0), 0.0},
        {"fractions kept", Value(1.5), 1.5},
        {"before 1970", Value(-0.25), -0.25},
        {"text at UTC", Value("2015-03-01T12:00:00.000+0000"), 1425211200.0},
        {"text east of UTC, milliseconds", Value("2015-03-01T13:30:00.250+0130"), 1425211200.25},
        {"text west of UTC", Value("2015-03-01T07:00:00.000-0500"), 1425211200.0},
        {"leap day", Value("2016-02-29T00:00:00.000+0000"), 1456704000.0},
        {"first writable instant", Value("0001-01-01T00:00:00.000+0000"), SWGDate::kEarliest},
        {"last writable instant", Value("9999-12-31T23:59:59.999+0000"), SWGDate::kLatest},
        {"date only", Value("2015-03-01"), std::nullopt},
        {"no leap day in 2015", Value("2015-02-29T00:00:00.000+0000"), std::nullopt},
        {"month 13", Value("2015-13-01T00:00:00.000+0000"), std::nullopt},
        {"hour 24", Value("2015-03-01T24:00:00.000+0000"), std::nullopt},
        {"second 60", Value("2015-03-01T12:00:60.000+0000"), std::nullopt},
        {"a letter for a digit", Value("2015-03-01T1a:00:00.000+0000"), std::nullopt},
        {"offset minutes 60", Value("2015-03-01T12:00:00.000+0060"), std::nullopt},
        {"one fraction digit", Value("2015-03-01T12:00:00.5+0000"), std::nullopt},
        {"zone as a letter", Value("2015-03-01T12:00:00.000Z"), std::nullopt},
        {"trailing text", Value("2015-03-01T12:00:00.000+0000 "), std::nullopt},
        {"year 0", Value("0000-06-01T00:00:00.000+0000"), std::nullopt},
        {"before year 1 in UTC", Value("0001-01-01T00:00:00.000+0100"), std::nullopt},
        {"non-ASCII digits", Value("\xd9\xa2\xd9\xa0\xd9\xa1\xd9\xa5-03-01T12:00:00.000+0000"), std::nullopt},
        {"NaN", Value(kNaN), std::nullopt},
        {"infinity", Value(-kInf), std::nullopt},
        {"huge", Value(1e300), std::nullopt},
        {"beyond year 9999", Value(SWGDate::kLatest + 1), std::nullopt},
        {"missing key", Value(), std::nullopt},
        {"null", Value::null(), std::nullopt},
        {"boolean", Value(true), std::nullopt},
        {"dictionary", Value::dictionary({{"date", 0}}), std::nullopt},
    };
    // Both the parsed date and its text are checked for presence, so a refused input must also
    // write no text. The ASSERT guards the dereference after it and ends the whole test at the
    // first row that disagrees.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SWGDate date(row.input);
        ASSERT_EQ(date.date().has_value(), row.date.has_value());
        if (row.date) EXPECT_DOUBLE_EQ(*date.date(), *row.date);
        EXPECT_EQ(date.toString(0).has_value(), row.date.has_value());
    }
}

// The zones are POSIX rules, where the sign counts hours west of UTC: "CET-1" is one hour east and
// "<-0330>3:30" is three and a half hours west. The two CET rows are both 09:07:09 UTC and differ
// by an hour because the rule puts summer time between the last Sundays of March and October.
// Spelling the rule out keeps the rows independent of any zone database on the machine.
TEST(SWGDateTest, WritesInTheDeviceZoneAndReadsItsOwnTextBack) {
    struct Row {
        const char* tz;
        double date;
        const char* text;
    } rows[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1796980029.0, "2026-12-11T10:07:09.000+0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782896829.0, "2026-07-01T11:07:09.000+0200"},
        {"UTC0", 0.0, "1970-01-01T00:00:00.000+0000"},
        {"<-0330>3:30", 1425211200.0, "2015-03-01T08:30:00.000-0330"},
        {"<+0530>-5:30", SWGDate::kLatest, "10000-01-01T05:29:59.999+0530"},
        // Milliseconds cut as a clock shows them, also before 1970.
        {"UTC0", 1.9999, "1970-01-01T00:00:01.999+0000"},
        {"UTC0", -0.0005, "1969-12-31T23:59:59.999+0000"},
        {"UTC0", SWGDate::kEarliest, "0001-01-01T00:00:00.000+0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tz) + " " + row.text);
        // Scoped to the loop body, so each row's zone is undone before the next one is set.
        DeviceZone zone(row.tz);
        SWGDate date{Value(row.date)};
        ASSERT_TRUE(date.date());
        // Without an argument the offset comes from the device's zone at that very instant, not
        // from the zone's offset today. That is why one zone yields both +0100 and +0200.
        EXPECT_EQ(date.toString(), row.text);
        // What it writes within years 1 to 9999 reads back to the same millisecond.
        if (auto back = SWGDate(Value(row.text)).date()) {
            // Rounds down, not toward zero: 1.9999 becomes 1.999, and -0.0005 becomes -0.001,
            // which is 23:59:59.999 on the last day of 1969. The small addend keeps a product that
            // lands just under a whole millisecond from losing one. The condition above allows for
            // the row whose local year is 10000, outside the readable range.
            EXPECT_NEAR(*back, std::floor(row.date * 1000 + 1e-6) / 1000, 1e-6);
        }
    }
    // An explicit offset is in seconds east of UTC: -12600 is minus three and a half hours, so
    // 12:00 UTC is written as 08:30. No zone needs to be set for this form.
    EXPECT_EQ(SWGDate(Value(1425211200.0)).toString(-12600), "2015-03-01T08:30:00.000-0330");
    EXPECT_EQ(SWGDate(Value("no date")).toString(), std::nullopt);
}

namespace {

// Joins a run loop and a fake backend with one slot for the latest completion. A test starts a
// call with into(), runs the loop until idle and then reads reply, error and calls.
class Uploads : public ::testing::Test {
protected:
    // The offline switch belongs to the class and not to one client, so a test sets it itself
    // instead of relying on what ran before.
    void SetUp() override { ApiClient::setOffline(false); }

    // The completion writes into the fixture through this, so the loop has to be drained before
    // the test ends. Each run overwrites reply and error, which means a later success clears an
    // earlier error.
    ApiCompletion into() {
        return [this](const Value& r, const std::optional<Error>& e) {
            reply = r;
            error = e;
            ++calls;
        };
    }

    TestRunLoop loop;
    FakeBackend backend;
    Value reply;
    std::optional<Error> error;
    // Counts completions over the whole test unless reset, so both a missing answer and a doubled
    // one show up.
    int calls = 0;
};

}  // namespace

// A value without a date is treated by its place: in a dictionary its key disappears, while in a
// list it becomes null so that the entries after it keep their positions. A plain null in a
// dictionary is no date and stays. The zone is fixed to UTC because the texts are written in the
// device's zone; 60 becomes 00:01:00.000+0000.
TEST_F(Uploads, ABodyWritesItsDatesAsTextAndLeavesOutThoseWithoutOne) {
    DeviceZone zone("UTC0");
    std::optional<RecordedRequest> seen;
    backend.route("PATCH", "/velto/accounts/id/u1", [&](const RecordedRequest& r) {
        seen = r;
        return json(204, "");
    });
    Value body = Value::dictionary({{"when", Value(SWGDate::initWithValues(Value(0)))},
                                    {"never", Value(SWGDate::initWithValues(Value("x")))},
                                    {"list", Value::array({Value(SWGDate::initWithValues(Value(1.5))),
                                                           Value(SWGDate::initWithValues(Value::null())), Value(7)})},
                                    {"inner", Value::dictionary({{"at", Value(SWGDate::initWithValues(Value(60)))}})},
                                    {"plain", Value::null()}});
    api::veltoPatch(apiClient(), "u1", body, into());
    loop.runUntilIdle();
    ASSERT_EQ(calls, 1);
    // The streamed message is evaluated only when the expectation fails, so the empty optional is
    // not dereferenced on success.
    EXPECT_FALSE(error) << error->text();
    ASSERT_TRUE(seen);
    // The body is parsed and written again with sorted keys, so the comparison does not depend on
    // the order in which they were sent.
    EXPECT_EQ(toJson(parseJson(seen->body), {.sortKeys = true}),
              R"({"inner":{"at":"1970-01-01T00:01:00.000+0000"},"list":["1970-01-01T00:00:01.500+0000",null,7],)"
              R"("plain":null,"when":"1970-01-01T00:00:00.000+0000"})");
}

// A name with a quote, a line break that would start a header of its own, and non-ASCII; data
// with line breaks, a zero byte and what could pass for a boundary.
const std::string kAwkwardName = "a\"b\r\nX-Evil: 1 \xc3\xbc.png";
// Just the quote, the carriage return and the line feed are percent-escaped, which keeps the name
// inside its quoted parameter and on one line. The colon, the spaces and the UTF-8 bytes go out
// unchanged.
const std::string kAwkwardNameSent = "a%22b%0D%0AX-Evil: 1 \xc3\xbc.png";
const Bytes kData = {'P', 'N', 'G', '\r', '\n', 0, '-', '-', 0xff};

// Works on the serializer alone, without a server, so the body can be compared byte for byte.
TEST_F(Uploads, TheFormIsOnePartBetweenBoundariesSignedOverTheBytesSent) {
    auto file = SWGFile::initWithNameDataMimeTypeData(kAwkwardName, "image/png", kData);
    auto request = RequestSerializer(20.0).serializeMultipart(backend.server.url("/up"), "image", *file);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    std::string type;
    for (const auto& [n, v] : request->headers) {
        if (strcasecmp(n.c_str(), "Content-Type") == 0) type = v;
    }
    const std::string prefix = "multipart/form-data; boundary=";
    // rfind with position 0 can match only at the start, so this is a prefix test. It must hold
    // before the boundary is cut off behind the prefix.
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const std::string boundary = type.substr(prefix.size());
    ASSERT_GE(boundary.size(), 16u);
    // The data's length, 9, is given explicitly because a string built from the bare literal would
    // end at its zero byte. The line break before the closing boundary belongs to the delimiter
    // and not to the file.
    EXPECT_EQ(std::string(request->body.begin(), request->body.end()),
              "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"image\"; filename=\"" +
                  kAwkwardNameSent + "\"\r\n" + "Content-Type: image/png\r\n" + "\r\n" +
                  std::string("PNG\r\n\0--\xff", 9) + "\r\n--" + boundary + "--\r\n");
    // The signature covers the body as sent.
    RecordedRequest seen;
    // Fills in by hand what a server would have recorded. The target is the path alone, without
    // scheme or host.
    seen.method = request->method;
    seen.target = "/up";
    seen.headers = request->headers;
    seen.body.assign(request->body.begin(), request->body.end());
    EXPECT_TRUE(FakeBackend::signatureValid(seen));
}

// An upload is a POST whatever the call asks for: the first is a PATCH by its endpoint, the second
// a GET with a query. Both must arrive as one readable part, even though the first client has a
// default Content-Type that would hide the boundary if it won.
TEST_F(Uploads, AnEndpointSendsAFileByPostWithoutTheQueryAndTheServerReadsItsPart) {
    std::vector<RecordedRequest> seen;
    for (const char* path : {"/velto/accounts/id/u1", "/up"}) {
        backend.server.route("POST", path, [&](const RecordedRequest& r) {
            seen.push_back(r);
            return json(200, R"({"ok":true})");
        });
    }
    auto file = SWGFile::initWithNameDataMimeTypeData(kAwkwardName, "image/png", kData);
    ApiClient& client = apiClient();
    ASSERT_TRUE(client.setHeaderValue("text/plain", "Content-Type"));  // the form's own wins
    api::veltoPatch(client, "u1", Value(file), into());                // a PATCH by name
    loop.runUntilIdle();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(error) << error->text();

    ApiCall call;
    call.method = "GET";
    call.path = "/up";
    call.query = {{"x", Value(1)}};
    call.body = Value(file);
    apiClient().call(std::move(call), into());
    loop.runUntilIdle();
    ASSERT_EQ(calls, 2);
    EXPECT_EQ(reply["ok"], Value(true));

    // Guards the index below. The calls ran one after the other, so entry 1 is the one to /up.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/up");  // the call's query stays off an upload
    for (const RecordedRequest& r : seen) {
        EXPECT_EQ(r.method, "POST");
        // Had the line break in the file name gone out raw, the text after it could have been read
        // as a header.
        EXPECT_FALSE(r.hasHeader("X-Evil"));
        EXPECT_FALSE(r.header("X-VLT-Signature").empty());
        ASSERT_EQ(r.parts.size(), 1u);
        EXPECT_EQ(r.parts[0].name, "image");
        EXPECT_EQ(r.parts[0].filename, kAwkwardNameSent);
        EXPECT_EQ(r.parts[0].contentType, "image/png");
        EXPECT_EQ(r.parts[0].content, std::string(kData.begin(), kData.end()));
    }
}

// A type with a line break, an empty one and one outside ASCII are each refused before anything is
// sent, and the caller still gets exactly one completion, carrying an error.
TEST_F(Uploads, AMimeTypeThatCannotBeAHeaderFailsTheCallAndSendsNothing) {
    for (const char* type : {"image/png\r\nX-Evil: 1", "", "image/\xc3\xbc"}) {
        SCOPED_TRACE(type);
        const size_t before = backend.server.requestCount();
        // The fixture's counter runs on across iterations. With it reset, a count of 1 also proves
        // that error was written in this round and is not left from the last.
        calls = 0;
        ApiCall call;
        call.path = "/up";
        call.body = Value(SWGFile::initWithNameDataMimeTypeData("f.png", type, {1, 2}));
        apiClient().call(std::move(call), into());
        loop.runUntilIdle();
        ASSERT_EQ(calls, 1);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), kNuvoErrorDomain);
        EXPECT_EQ(backend.server.requestCount(), before);
    }
}

// Three requests are compared: one with the defaults set, one after a header is removed, and one
// from a newly asked-for client.
TEST_F(Uploads, DefaultHeadersRideOnEveryRequestUntilTheFactoryInstallsAFreshSerializer) {
    std::vector<RecordedRequest> seen;
    backend.route("GET", "/settings/dovk", [&](const RecordedRequest& r) {
        seen.push_back(r);
        return json(200, "{}");
    });
    // Runs one settings request to its end, so that seen grows in the order of the calls.
    auto settings = [&](ApiClient& client) {
        api::settings(client, kClientId, into());
        loop.runUntilIdle();
    };

    ApiClient& client = apiClient();
    EXPECT_TRUE(client.setHeaderValue("one", "X-Extra"));
    EXPECT_TRUE(client.setHeaderValue("two", "x-extra"));  // the same header, in any case
    EXPECT_TRUE(client.setHeaderValue("kept", "X-Kept"));
    EXPECT_TRUE(client.setHeaderValue("mine", "Accept"));  // the call's own headers win
    EXPECT_TRUE(client.setHeaderValue("other", "X-VLT-Client-Id"));  // and the SDK's own
    // Values are refused for a carriage return, line feed or zero byte; names for a space, a
    // colon, a byte outside ASCII or being empty. The value is a std::string so that the one with
    // a zero byte keeps its full length of 3.
    struct Refused {
        std::optional<std::string> value;
        const char* name;
    } refused[] = {
        {"a\r\nX-Evil: 1", "X-Bad"}, {"a\nb", "X-Bad"}, {std::string("a\0b", 3), "X-Bad"},
        {"v", "X Bad"}, {"v", "X-Bad:"}, {"v", ""}, {"v", "X-\xc3\xbc"},
    };
    for (const Refused& r : refused) EXPECT_FALSE(client.setHeaderValue(r.value, r.name)) << r.name;
    settings(client);
    EXPECT_TRUE(client.setHeaderValue(std::nullopt, "X-KEPT"));  // an absent value removes it
    settings(client);
    settings(apiClient());  // a fresh serializer, without them

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("X-Extra"), "two");
    EXPECT_EQ(seen[0].header("X-Kept"), "kept");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("X-VLT-Client-Id"), kClientId);
    // Headers are counted by name without regard to case, because a lookup by name alone would not
    // reveal a default sent next to the call's own header.
    for (const auto& r : seen) {
        EXPECT_FALSE(r.hasHeader("X-Bad"));
        EXPECT_FALSE(r.hasHeader("X-Evil"));
        for (const char* name : {"Accept", "X-VLT-Client-Id"}) {
            int count = 0;
            for (const auto& [n, v] : r.headers) count += strcasecmp(n.c_str(), name) == 0;
            EXPECT_EQ(count, 1) << name;
        }
    }
    // Removing X-Kept leaves the other default in place; the third request has neither.
    EXPECT_EQ(seen[1].header("X-Extra"), "two");
    EXPECT_FALSE(seen[1].hasHeader("X-Kept"));
    EXPECT_FALSE(seen[2].hasHeader("X-Extra"));
    EXPECT_EQ(backend.badSignatures, 0);
}

}  // namespace test_dates_files_headers
