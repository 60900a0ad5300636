// The engine's link to its stream manager. The engine's start-up needs one
// (it answers 75 without), and only asks whether it exists: the stream
// manager registers itself here when it is created and clears the link when
// it is destroyed.
#pragma once

class CSndStreamMgr;

namespace SND {
namespace StreamMgr {

// The stream manager in use, or null.
CSndStreamMgr* GetInstance();
// Called by the stream manager's Create (with itself) and Destroy (with null).
void SetInstance(CSndStreamMgr* mgr);

}  // namespace StreamMgr
}  // namespace SND
