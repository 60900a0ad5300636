/*
 * Feeds small documents to XmlReader and checks the callbacks it makes, what they carry and the
 * errors parse reports. Recorder turns the string callbacks into one ordered list, so a test can
 * compare a whole parse with a literal list; the view callbacks are tested with lambdas of their
 * own. Callbacks are installed before parse and run inside it, so the list is complete when parse
 * returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/XmlReader.h"

namespace {

// Records the events as lines: "<name a=1>", "text", "</name>".
struct Recorder {
    XmlReader reader;
    std::vector<std::string> events;
    // The lambdas capture this, so a Recorder has to stay where it was built: copied callbacks
    // would still append to the first object's events.
    Recorder() {
        reader.onStartElement = [this](const std::string& name, const Value& attrs) {
            std::string e = "<" + name;
            auto d = attrs.asDictionary();
            for (size_t i = 0; i < d->count(); ++i) e += " " + d->keyAt(i).asText() + "=" + d->valueAt(i).asText();
            events.push_back(e + ">");
        };
        reader.onCharacters = [this](const std::string& text) { events.push_back(text); };
        reader.onEndElement = [this](const std::string& name) { events.push_back("</" + name + ">"); };
    }
};

TEST(XmlReader, EventsInDocumentOrder) {
    Recorder r;
    Error error;
    // Attributes keep document order (z before a), references arrive decoded, and the CDATA text
    // joins the text before it in one onCharacters event.
    ASSERT_TRUE(r.reader.parse(R"(<?xml version="1.0"?><root z="1" a="x &amp; y"><item id="7">caf&#233; <![CDATA[<raw>]]></item><empty/></root>)", &error))
        << error.text();
    const std::vector<std::string> expected = {
        "<root z=1 a=x & y>", "<item id=7>", "caf\xC3\xA9 <raw>", "</item>", "<empty>", "</empty>", "</root>",
    };
    EXPECT_EQ(r.events, expected);
}

TEST(XmlReader, AttributeViewsFindWholeNamesOnly) {
    XmlReader reader;
    std::vector<std::string> seen;
    reader.onStartElementView = [&](std::string_view name, const XmlAttributes& attrs) {
        auto show = [&](std::string_view key) {
            const char* v = attrs.find(key);
            return std::string(key) + "=" + (v ? v : "(none)");
        };
        // xy stands before x in the document, so a lookup of x by prefix would wrongly give 2;
        // absent keys and the empty key must give null.
        seen.push_back(std::string(name) + " " + show("x") + " " + show("xy") + " " + show("y") + " " + show("xyz") +
                       " " + show("") + " " + std::to_string(attrs.count()));
        const Value d = attrs.dictionary();
        seen.push_back(d.asDictionary()->keyAt(0).asText() + d.asDictionary()->keyAt(2).asText() + d["y"].asText());
    };
    reader.onEndElementView = [&](std::string_view name) { seen.push_back("/" + std::string(name)); };
    ASSERT_TRUE(reader.parse(R"(<a xy="2" x="1" y="&amp;"/>)"));
    EXPECT_EQ(seen, (std::vector<std::string>{"a x=1 xy=2 y=& xyz=(none) =(none) 3", "xyy&", "/a"}));
}

TEST(XmlReader, MalformedXmlGivesAClearError) {
    const char* bad[] = {"", "<a>", "<a></b>", "<a x='1' x='2'/>", "<a>&undefined;</a>", "text", "<a/><b/>", "<a\xFF/>"};
    for (const char* xml : bad) {
        SCOPED_TRACE(xml);
        Recorder r;
        Error error;
        EXPECT_FALSE(r.reader.parse(xml, &error));
        EXPECT_EQ(error.domain(), kXmlErrorDomain);
        EXPECT_NE(error.reason().find("line 1"), std::string::npos) << error.reason();
    }
}

TEST(XmlReader, EntityDeclarationsAreRefused) {
    const std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]><d>&b;</d>)";
    Recorder r;
    Error error;
    EXPECT_FALSE(r.reader.parse(bomb, &error));
    EXPECT_NE(error.reason().find("entity"), std::string::npos) << error.reason();
    // No start event for d may come out: the refusal happens before the root element is reported.
    EXPECT_TRUE(r.events.empty());
}

TEST(XmlReader, AbortStopsFurtherEvents) {
    Recorder r;
    // Only the start callback is replaced, so starts are bare names while ends keep the "</b>"
    // form.
    r.reader.onStartElement = [&](const std::string& name, const Value&) {
        r.events.push_back(name);
        if (name == "stop") r.reader.abort();
    };
    Error error;
    EXPECT_FALSE(r.reader.parse("<a><stop/><after/></a>", &error));
    EXPECT_EQ(r.events, (std::vector<std::string>{"a", "stop"}));
    EXPECT_EQ(error.code(), -2);
    // The reader can be used again afterwards.
    r.events.clear();
    EXPECT_TRUE(r.reader.parse("<b/>", &error));
    EXPECT_EQ(r.events, (std::vector<std::string>{"b", "</b>"}));
}

}  // namespace
