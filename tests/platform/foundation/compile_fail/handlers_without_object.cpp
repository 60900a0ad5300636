// Must not compile: the subclass forgot its XR_OBJECT line, so its handler
// table would be attached to its base class's.
#include "platform/foundation/Handlers.h"

class BasePopup : public Object {
    XR_OBJECT(BasePopup, Object)
};

class ShopPopup : public BasePopup {
public:
    void buy() {}
};
XR_HANDLERS(ShopPopup, XR_HANDLER("buy", buy));
