#include "game/shell/XRTopBarWidgets.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/shell/XRBases.h"

namespace shell {

std::string labelText(const sg::NodePtr& node) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        auto text = label->string();
        // A label may hold no string object.
        return text ? text->string() : std::string();
    }
    if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(node)) return standIn->text;
    return {};
}

}  // namespace shell

