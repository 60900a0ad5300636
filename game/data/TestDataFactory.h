#pragma once
// The offline data factory: it answers every request itself, one second
// later on the main run loop, with sample data in view form (entries under
// bare identifiers, no parser table, no numbering), so that the shell and the
// screens run without a server. Fixed samples are JSON files in the bundle's
// "offline" folder, one per identifier; in them {"@record": CLASS, "index": N}
// stands for the item record that CLASS's test-factory constructor makes.
// Draws come from KTRandom (seeded with the time at creation; tests install
// their own source).

#include <map>
#include <string>
#include <vector>

#include "game/data/KTServerDataFactory.h"

class TestDataFactory : public KTServerDataFactory {
    XR_OBJECT(TestDataFactory, KTServerDataFactory)

public:
    static std::shared_ptr<TestDataFactory> factory();
    bool init();

    // The sample table: identifier -> the name of its sample builder.
    const std::map<std::string, std::string>& selectors() const { return selectors_; }
    // The rows of the table as listed (one identifier appears twice).
    static const std::vector<std::pair<const char*, const char*>>& sampleTable();
    // The requests taken so far, and those whose answer is still to come.
    size_t requestsTaken() const { return taken_; }
    size_t answersPending() const { return pending_; }

    // ---- the protocol -----------------------------------------------------------------
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override;
    void submitUserActionWithParams(const Value& action, const Value& params) override;
    void loginToIos() override {}
    void logout() override;
    void initialScene() override;
    void losingFocus() override;
    bool processRemoteNotification(const Value& payload) override;
    void receivedTokenFromApple(const std::vector<uint8_t>& token) override;
    void connectToFacebook() override;
    void facebookReauthWithPublishPermissions(const Value& permissions) override;
    void getFacebookFriends() override;
    void sendFacebookAppRequestWithSuggestedFBidsAndMetaData(const std::string& message, const Value& suggestedIds,
                                                             const Value& metaData) override;
    void postToFacebookWallWithImgUrlAndLinkWithLinkTitle(const std::string& text, const std::string& imageUrl,
                                                          const std::string& link, const std::string& linkTitle) override;
    void postMessageToTwitter(const std::string& text) override;

    // ---- answers ------------------------------------------------------------------------
    // The reply to a screen request (the request's parameters with "identifier").
    void formatForSceneResponse(const Value& request);
    // The reply to a user action (the request's parameters with "action"); some actions get none.
    void formatForActionResponse(const Value& request);
    void dataReceived(const Value& data);
    // The identifier's sample (an empty dictionary when it has none).
    Value getDictionaryForString(const std::string& identifier);
    // "XRRankUpPopup", "XRLieutenantUpPopup" or "XRLevelUpPopup".
    std::string getRandomPopup();

    // ---- sample builders (named in the table) ----------------------------------------------
    Value emptySample() { return Value::dictionary(); }
    Value playerSample();
    Value miniChatSample();
    // The identifier's file in the bundle's "offline" folder, its record markers made records.
    Value bundledSample(const std::string& identifier);
    // The file as it stands (an empty dictionary when it is missing or no JSON object).
    Value sampleFile(const std::string& identifier);
    // The result of the job asked for, as the mission map reads it.
    Value jobResultSample(const Value& quest);
    // The jobs of a stage (1 when none is given): the sample area with the
    // stage's id and map library.
    Value jobsSample(const Value& stage);

private:
    void answerLater(const Value& request, bool action);
    // A random draw of 32 bits.
    static uint32_t draw();
    void fail(const char* description, const char* reason);

    std::map<std::string, std::string> selectors_;
    size_t taken_ = 0, pending_ = 0;
};
