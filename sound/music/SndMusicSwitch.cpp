// Switch playback: the context of a music switch container.
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/music/SndMusicContainers.h"

CSndMusicTimelineContext* CSndMusicSwitchNode::CreateContext(CSndMusicTimelineContext*, CSndRegisteredObj*,
                                                             const SndPlayRequest&) {
  return nullptr;
}

SNDRESULT CSndMusicSwitchNode::Play(SndPlayRequest&) { return SND_Fail; }
