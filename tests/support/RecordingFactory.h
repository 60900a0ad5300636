#pragma once
// A data factory that records what it is asked for and what is submitted,
// with the parameters, in order. It answers only what a test arranged:
// identifiers marked answerLocally() at once, inside the request, and
// identifiers with a script() on a later pass of the run loop (with the
// loading notice first); every other request is only recorded, like one
// whose reply has not come yet.
//
//   factory->answerLocally("XRJobsLayer");
//   ... the screen submits "do_job" ...
//   EXPECT_EQ(factory->submittedIds(), std::vector<std::string>{"do_job"});
//   EXPECT_EQ(factory->submitted[0].second["questId"], Value(13));

#include <string>
#include <utility>
#include <vector>

#include "tests/framework/ui/screens/ScriptedFactory.h"

namespace xrtest {

class RecordingFactory : public screentest::ScriptedFactory {
public:
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override {
        const std::string id = identifier.stringValue();
        asked.emplace_back(id, params);
        if (answersLocally(id) || hasScriptFor(id)) ScriptedFactory::getInformationForIdentifierWithParams(identifier, params);
    }
    void submitUserActionWithParams(const Value& action, const Value& params) override {
        const std::string id = action.stringValue();
        submitted.emplace_back(id, params);
        if (hasScriptFor(id)) ScriptedFactory::submitUserActionWithParams(action, params);
    }

    std::vector<std::string> askedIds() const { return idsOf(asked); }
    std::vector<std::string> submittedIds() const { return idsOf(submitted); }
    void clear() {
        asked.clear();
        submitted.clear();
    }

    std::vector<std::pair<std::string, Value>> asked, submitted;

private:
    static std::vector<std::string> idsOf(const std::vector<std::pair<std::string, Value>>& list) {
        std::vector<std::string> out;
        for (const auto& [id, params] : list) out.push_back(id);
        return out;
    }
};

}  // namespace xrtest
