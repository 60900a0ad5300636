// Registers the small wrapper clips by name (they have no code of their own).
#include "game/shell/XRClipWrappers.h"
