#pragma once
// A cache provider over a local folder, for tools and tests: no database, no
// downloads.

#include <string>

#include "framework/display/library/KTCacheProvider.h"

// Serves files from a folder: a URL's file key (the text after the first
// "graphics/", else the URL's path, else the text itself) is read below the
// root. Paths that would leave the root are refused.
class KTFolderCacheProvider : public KTCacheProvider {
    XR_OBJECT(KTFolderCacheProvider, KTCacheProvider)
public:
    KTFolderCacheProvider() = default;
    explicit KTFolderCacheProvider(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    void setRoot(std::string root) { root_ = std::move(root); }

    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override;
    void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                      std::weak_ptr<Object> target,
                                                                      const std::string& selector,
                                                                      const Value& params) override;
    std::string buildUrlForNameAndType(std::string_view name, int32_t type) override;
    Value localDataForURL(const std::string& url) override;

    // The local path of a URL, empty when it would lie outside the root.
    std::string localPathForURL(const std::string& url) const;
    // How many fetches were asked for (tests and diagnostics).
    int fetchCount() const { return fetchCount_; }

private:
    std::string root_ = ".";
    int fetchCount_ = 0;
};
