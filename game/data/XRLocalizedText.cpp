/*
 * Passes each question to a replaceable set of functions, with a built-in answer where one is
 * empty. Readers copy the function under the mutex and call the copy after releasing it, so a
 * function may call back into this class without deadlock. A call already under way finishes with
 * the old function if install runs meanwhile.
 */
#include "game/data/XRLocalizedText.h"

#include <mutex>

#include "framework/ui/util/KTUtilities.h"

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
XRLocalizedText::Source& source() {
    static XRLocalizedText::Source s;
    return s;
}
}  // namespace

std::string XRLocalizedText::localizedString(std::string_view key, std::string_view english) {
    std::function<std::string(std::string_view, std::string_view)> f;
    {
        std::lock_guard lock(mutex());
        f = source().text;
    }
    return f ? f(key, english) : std::string(english);
}

std::string XRLocalizedText::languageCode() {
    std::function<std::string()> f;
    {
        std::lock_guard lock(mutex());
        f = source().languageCode;
    }
    return f ? f() : KTLanguage::activeLanguage();
}

bool XRLocalizedText::showsKeys() {
    std::function<bool()> f;
    {
        std::lock_guard lock(mutex());
        f = source().showsKeys;
    }
    return f ? f() : false;
}

void XRLocalizedText::addKeyValuePairs(const Value& pairs) {
    std::function<void(const Value&)> f;
    {
        std::lock_guard lock(mutex());
        f = source().addPairs;
    }
    if (f) f(pairs);
}

// Replaces all four functions together; one left empty in the new source does not keep its
// predecessor.
void XRLocalizedText::install(Source s) {
    std::lock_guard lock(mutex());
    source() = std::move(s);
}

void XRLocalizedText::reset() { install(Source{}); }
