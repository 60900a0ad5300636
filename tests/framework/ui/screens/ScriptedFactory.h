#pragma once
// A data factory that answers from a script: each request sends the
// loading notice, then its scripted reply (or error) arrives on a later pass
// of the main run loop, never inside the request. Identifiers it answers
// locally are answered at once, inside the request, with
// {identifier: params or the null marker} and no loading notice.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/data/KTCollectionExtras.h"
#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "platform/foundation/RunLoop.h"

namespace screentest {

// One reply as the server sends it: entries in order, identifiers may repeat.
using Entries = std::vector<std::pair<std::string, Value>>;

// The reply dictionary: a repeated identifier is kept as "id:0", "id:1", ...
inline Value replyOf(const Entries& entries) {
    std::map<std::string, int> seen;
    for (const auto& e : entries) ++seen[e.first];
    auto dict = std::make_shared<OrderedDictionary>();
    for (const auto& [identifier, data] : entries) {
        if (seen[identifier] > 1)
            KTDuplicateKeys::setValueForDuplicateKey(*dict, data, identifier);
        else
            dict->setObjectForKey(Value(identifier), data);
    }
    return Value(std::shared_ptr<OrderedDictionary>(dict));
}

class ScriptedFactory : public KTDataFactoryProtocol {
public:
    struct Answer {
        Value reply;    // a reply dictionary, or absent for an error
        Error error;
    };

    // The next request for the identifier is answered with these entries
    // (or this error); answers for one identifier go out in script order.
    void script(const std::string& identifier, const Entries& entries) { answers_[identifier].push_back({replyOf(entries), {}}); }
    void scriptError(const std::string& identifier, Error error) { answers_[identifier].push_back({Value(), std::move(error)}); }
    void answerLocally(const std::string& identifier) { local_.insert(identifier); }
    bool answersLocally(const std::string& identifier) const { return local_.count(identifier) > 0; }
    bool hasScriptFor(const std::string& identifier) const {
        auto found = answers_.find(identifier);
        return found != answers_.end() && !found->second.empty();
    }

    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override {
        std::string id = identifier.stringValue();
        if (local_.count(id)) {
            requests.push_back("local " + id);
            if (auto d = delegate_.lock())
                d->dataFactoryDataReceived(this, Value::dictionary({{Value(id), params.isNil() ? Value::null() : params}}));
            return;
        }
        request("get " + id, identifier);
    }
    void submitUserActionWithParams(const Value& action, const Value&) override {
        request("submit " + action.stringValue(), action);
    }
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) override { delegate_ = std::move(delegate); }
    void clearDelegate(const KTDataFactoryDelegate* delegate) override {
        if (delegate_.lock().get() == delegate) delegate_.reset();
    }
    std::shared_ptr<KTDataFactoryDelegate> delegate() const { return delegate_.lock(); }

    // A server reply that nobody asked for (a push), delivered on the next pass.
    void push(const Entries& entries) { post({replyOf(entries), {}}); }
    void movedToForeground(bool afterInterval) {
        std::weak_ptr<KTDataFactoryDelegate> weak = delegate_;
        RunLoop::main().post([this, weak, afterInterval] {
            auto d = weak.lock();
            if (!d) return;
            if (afterInterval)
                d->dataFactoryMovedToForegroundAfterInterval(this);
            else
                d->dataFactoryMovedToForeground(this);
        });
    }

    std::vector<std::string> requests;

private:
    void request(const std::string& label, const Value& identifier) {
        requests.push_back(label);
        if (auto d = delegate_.lock()) d->dataFactoryLoadingIdentifer(this, identifier);
        auto& queue = answers_[identifier.stringValue()];
        if (queue.empty()) {
            post({Value(), Error("Test", 1, "no scripted answer for " + identifier.stringValue())});
            return;
        }
        post(queue.front());
        queue.pop_front();
    }
    void post(Answer answer) {
        std::weak_ptr<KTDataFactoryDelegate> weak = delegate_;
        RunLoop::main().post([this, weak, answer] {
            auto d = weak.lock();
            if (!d) return;
            if (answer.reply.isNil())
                d->dataFactoryError(this, answer.error);
            else
                d->dataFactoryDataReceived(this, answer.reply);
        });
    }

    std::weak_ptr<KTDataFactoryDelegate> delegate_;
    std::map<std::string, std::deque<Answer>> answers_;
    std::set<std::string> local_;
};

}  // namespace screentest
