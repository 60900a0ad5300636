#include "framework/ui/text/KTTextHolder.h"

// Registered with the text library, so that every program linking it knows the class by name.
static_assert(sizeof(KTTextHolder) > 0);
