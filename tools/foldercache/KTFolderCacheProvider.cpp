/*
 * Serves cache requests from files below a root folder. localPathForURL turns a URL into a path
 * under root_, or an empty string when it refuses the key, and readFile turns an empty or
 * unreadable path into an absent Value. The two callback methods resolve the path at once, then
 * read the disk and call the target from a block posted to the main run loop, so the answer
 * arrives separately from the call. localDataForURL takes the same two steps synchronously.
 */
#include "tools/foldercache/KTFolderCacheProvider.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"

namespace fs = std::filesystem;

std::string KTFolderCacheProvider::localPathForURL(const std::string& url) const {
    std::string key;
    if (auto at = url.find("graphics/"); at != std::string::npos) {
        key = url.substr(at + 9);
    } else {
        Url parsed = Url::parse(url);
        key = parsed.isValid() && !parsed.scheme().empty() ? parsed.decodedPath() : url;
    }
    // Drop a query or fragment that came with a full URL.
    if (auto cut = key.find_first_of("?#"); cut != std::string::npos) key.resize(cut);
    while (!key.empty() && key.front() == '/') key.erase(key.begin());
    if (key.empty()) return {};
    // Normalising first folds inner dots, so "a/../../b" becomes "../b" and its first component
    // gives it away, while "a/../b" is simply "b".
    fs::path relative = fs::path(key).lexically_normal();
    // A key that climbs out of the folder ("../") is refused.
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") return {};
    // An absolute right-hand side would replace root_ in this join, hence the stripped slashes and
    // the check above.
    return (fs::path(root_) / relative).string();
}

namespace {
Value readFile(const std::string& path) {
    if (path.empty()) return Value();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return Value();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Value();
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Value::bytes(std::move(bytes));
}
}  // namespace

bool KTFolderCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t,
                                                                                std::weak_ptr<Object> target,
                                                                                const std::string& selector,
                                                                                const Value& params) {
    ++fetchCount_;
    std::string path = localPathForURL(url);
    // The block holds copies and not the provider, so a later setRoot does not change a request
    // already made.
    RunLoop::main().post([target, selector, params, path] {
        Value data = readFile(path);
        if (data.isAbsent()) XR_LOG_WARNING("no local file for %@", path.empty() ? std::string("(outside the folder)") : path);
        if (target.expired()) return;
        Callback(target, selector, params).call(data);
    });
    // A missing file still returns true; the callback learns of it through an absent Value.
    return true;
}

void KTFolderCacheProvider::getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(
    const std::string& url, int32_t, std::weak_ptr<Object> target, const std::string& selector, const Value& params) {
    ++fetchCount_;
    std::string path = localPathForURL(url);
    RunLoop::main().post([target, selector, params, path] {
        std::error_code ec;
        Value answer = !path.empty() && fs::is_regular_file(path, ec) ? Value(path) : Value();
        if (target.expired()) return;
        Callback(target, selector, params).call(answer);
    });
}

// Names are keys below the folder, so the fetch of a built URL reads them
// back; particle definitions live in its "particles" subfolder.
std::string KTFolderCacheProvider::buildUrlForNameAndType(std::string_view name, int32_t type) {
    if (type == Particles) return "particles/" + std::string(name);
    return std::string(name);
}

Value KTFolderCacheProvider::localDataForURL(const std::string& url) { return readFile(localPathForURL(url)); }
