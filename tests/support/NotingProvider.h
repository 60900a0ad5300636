#pragma once
// A folder cache provider that notes the address of every file asked for,
// so a test can tell which pictures a screen loaded.

#include <string>
#include <utility>
#include <vector>

#include "tools/foldercache/KTFolderCacheProvider.h"

namespace xrtest {

class NotingProvider : public KTFolderCacheProvider {
    XR_OBJECT(xrtest::NotingProvider, KTFolderCacheProvider)
public:
    std::vector<std::string> urls;
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target, const std::string& selector,
                                                             const Value& params) override {
        urls.push_back(url);
        return KTFolderCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(url, type, std::move(target),
                                                                                         selector, params);
    }
    // Whether an address ending in the name was asked for.
    bool asked(const std::string& name) const {
        for (const auto& u : urls)
            if (u.size() >= name.size() && u.compare(u.size() - name.size(), name.size(), name) == 0) return true;
        return false;
    }
};

}  // namespace xrtest
