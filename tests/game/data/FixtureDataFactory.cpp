/*
 * Builds a parser table whose rows are looked up by action name and point to parsers through
 * selector texts. The handler list at the end binds those texts to the methods, so a selector has
 * to be spelled the same in both places. Parsers take the reply's data and return the view to
 * deliver, while the chooser returns the name of another row.
 */
#include "FixtureDataFactory.h"

namespace datatest {

FixtureDataFactory::FixtureDataFactory() {
    Value table = Value::dictionary();
    table.setObjectForKey(Value("do_job"), dictionaryWithSelector("parseJob:"));
    table.setObjectForKey(Value("playerData"), dictionaryWithSelector("parsePlayer:"));
    table.setObjectForKey(Value("quiet"), dictionaryWithSelector("parseNothing:"));
    table.setObjectForKey(Value("bonus"), genericPopup("parseEcho:"));
    // The row names a popup class, and that class has its own row just below, which supplies the
    // parser.
    table.setObjectForKey(Value("open_crate"), userActionAsPopup("XRCratePopup"));
    table.setObjectForKey(Value("XRCratePopup"), dictionaryWithSelector("parseEcho:"));
    // Both names chooseClass can return need a row of their own, so they are registered next.
    table.setObjectForKey(Value("pick"), userActionVariable("chooseClass:"));
    table.setObjectForKey(Value("XRBigPopup"), dictionaryWithSelector("parseEcho:"));
    table.setObjectForKey(Value("XRSmallPopup"), dictionaryWithSelector("parseEcho:"));
    table.setObjectForKey(Value("refresh"), dictionaryWithSelectorAllowEmpty("parseEcho:"));
    table.setObjectForKey(Value("known"), Value::dictionary());
    table.setObjectForKey(Value("local_menu"), nilDictionary());
    table.setObjectForKey(Value("report_error"), Value::dictionary());
    setParsers(table);
}

Value FixtureDataFactory::parseJob(const Value& data) {
    // Throwing reports a failed parse, unlike parseNothing, which returns an absent value.
    if (!data.hasKey("job_id")) throw KTParseFailure("no job_id");
    return Value::dictionary({{Value("job"), data.objectForKey("job_id")}});
}

Value FixtureDataFactory::parsePlayer(const Value& data) {
    return Value::dictionary({{Value("cash"), data.objectForKey("cash")}});
}

Value FixtureDataFactory::parseNothing(const Value&) { return Value(); }

Value FixtureDataFactory::parseEcho(const Value& data) { return data; }

Value FixtureDataFactory::chooseClass(const Value& envelope) {
    return Value(envelope.objectForKey("results").boolForKey("big") ? "XRBigPopup" : "XRSmallPopup");
}

}  // namespace datatest

XR_HANDLERS(datatest::FixtureDataFactory,
            XR_HANDLER("parseJob:", parseJob),
            XR_HANDLER("parsePlayer:", parsePlayer),
            XR_HANDLER("parseNothing:", parseNothing),
            XR_HANDLER("parseEcho:", parseEcho),
            XR_HANDLER("chooseClass:", chooseClass));
