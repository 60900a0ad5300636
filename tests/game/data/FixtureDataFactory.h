#pragma once
// A data factory with a small parser table, standing in for the game's.

#include "game/data/KTServerDataFactory.h"
#include "platform/foundation/Handlers.h"

namespace datatest {

class FixtureDataFactory : public KTServerDataFactory {
    XR_OBJECT(FixtureDataFactory, KTServerDataFactory)

public:
    FixtureDataFactory();
    std::string getGenericIdentifier() override { return "XRGenericPopup"; }

    // {"job": job_id}; the reply must name the job.
    Value parseJob(const Value& data);
    // {"cash": cash}
    Value parsePlayer(const Value& data);
    // Nothing to show.
    Value parseNothing(const Value& data);
    // The data itself.
    Value parseEcho(const Value& data);
    // Picks the popup class from the whole envelope.
    Value chooseClass(const Value& envelope);
};

}  // namespace datatest
