// The game factory's own operations: login, logout and loss of focus, the
// elapsed-time text, pre-download, item records, the account hand-off, and
// the login-sequence, chat, push and purchase hand-offs.

#include "game/data/XRServerDataFactory.h"

#include <cmath>

#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/data/KTItem.h"
#include "framework/ui/util/KTSystem.h"
#include "game/data/KTEncoding.h"
#include "game/data/KTLogin.h"
#include "game/data/XRAccountEvents.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRJsonResponder.h"
#include "game/data/KTServerURLs.h"
#include "game/data/XRLocalizedText.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kMark = "<d>";
// Must stay equal to the length of kMark, since decryptChatMsg uses it both to compare the mark
// and to skip it.
constexpr size_t kMarkLength = 3;

// Whole units of an age in seconds: the fraction dropped, a negative age 0.
unsigned long wholeUnits(double seconds, double unit) {
    // An age of 7250 seconds in units of 3600 is 2.01, which floors to 2.
    const double n = std::floor(seconds / unit);
    // Written as a negated comparison so that NaN also ends here. A test for n <= 0 would let NaN
    // through to the cast, where converting it is undefined.
    if (!(n > 0)) return 0;
    // Caps the count at the largest 32-bit value, which keeps the cast defined on platforms where
    // unsigned long has 32 bits.
    if (n >= 4294967295.0) return 4294967295UL;
    return static_cast<unsigned long>(n);
}

// Strict check of a whole text: it refuses stray or missing continuation bytes, overlong forms,
// surrogates and code points above 0x10FFFF. An empty text is valid.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // The high bits of the lead byte tell how many bytes follow, and its remaining bits start
        // the code point. A continuation byte in lead position matches none of the patterns and
        // fails.
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        // i + extra is the index of the last byte of the sequence, so this catches a text cut off
        // in the middle. With the two bytes E2 82, extra is 2 and 0 + 2 >= 2 fails before the loop
        // could read past the end.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and
            // ends as 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs each length, indexed by the number of extra bytes. C0
        // 80 decodes to 0, which is below 0x80, so it is refused as overlong. Index 0 only fills
        // its place, because ASCII bytes are skipped earlier.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// ---- login, logout, focus ------------------------------------------------------------------

void XRServerDataFactory::loginToIos() {
    // Without a connection no login action is submitted: the player sees the alert, and logout()
    // tells the owner that the session is over.
    if (!KTSystem::hasConnection()) {
        showNoConnectionAlert();
        logout();
        return;
    }
    // The delegate is set before the login action is submitted, so it is in place for whatever
    // that action sets off.
    KTLogin::getSingleton()->setLoginDelegate(
        std::static_pointer_cast<KTLoginDelegate>(sharedSelfAs<XRServerDataFactory>()));
    submitUserActionWithParams(Value("login"), Value());
    XRJsonResponder::resetRequestTracking();
}

void XRServerDataFactory::logout() {
    KTLogin::getSingleton()->logout();
    // The owner is told after the login object has logged out. An owner that is already gone is
    // skipped.
    if (auto o = dataFactoryOwner()) o->dataFactoryLogoutComplete();
}

void XRServerDataFactory::losingFocus() {
    // Sent through the same deliver() call as the chat data, as a dictionary whose single key
    // names the event and whose value is empty.
    deliver(Value::dictionary({{Value("losing_focus"), Value::dictionary()}}));
}

void XRServerDataFactory::showNoConnectionAlert() {
    app::AlertView::create(XRLocalizedText::localizedString("sdf_error", "ERROR"),
                           XRLocalizedText::localizedString("sdf_stronger_internet",
                                                            "A stronger internet connection is required to play Vantor"),
                           {}, XRLocalizedText::localizedString("comm_okay_caps", "OK"))
        ->show();
}

// ---- small operations ------------------------------------------------------------------------

std::string XRServerDataFactory::getDateFromTimestamp(const Value& timestamp) {
    if (timestamp.isNull()) return "";
    // A time in the future gives a negative age. It falls in the first step, where wholeUnits
    // turns it into 0, so the text reads "0s ago".
    const double e = secondsSince1970() - timestamp.doubleValue();
    struct Step {
        double below, unit;
        const char* key;
        const char* english;
    };
    // The bounds must ascend, since the first step whose bound lies above the age is used. An age
    // of 7250 seconds passes 60 and 3600, stops at 86400 and gives "2h ago".
    static constexpr Step kSteps[] = {
        {60, 1, "sdf_seconds_ago", "%1$lus ago"},
        {3600, 60, "sdf_minutes_ago", "%1$lum ago"},
        {86400, 3600, "sdf_hours_ago", "%1$luh ago"},
        {INFINITY, 86400, "sdf_days_ago", "%1$lud ago"},
    };
    for (const Step& step : kSteps) {
        // The second test makes the last step take whatever is left, including a NaN age, for
        // which every "less than" is false. The return after the loop is therefore not reached.
        if (e < step.below || step.below == INFINITY) {
            return stringWithFormat(XRLocalizedText::localizedString(step.key, step.english),
                                    wholeUnits(e, step.unit));
        }
    }
    return "";
}

void XRServerDataFactory::preDownloadFile(const std::string& path) {
    // Without server URLs, or with a path that makes no valid URL, the request is dropped
    // silently; the caller gets no sign of it.
    auto urls = KTServerURLs::serverURLs();
    if (!urls) return;
    const Url url = Url::parse(urls->graphicsURL().appendingPathComponent(path).text());
    if (!url.isValid() || url.text().empty()) return;
    const std::string text = url.text();
    // The factory is passed as a weak reference, so a running download does not keep it alive. The
    // result matters only for the cache, and the callback named here has an empty body.
    KTCacheFactory::cacheProvider()->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
        text, KTCacheProvider::Graphics, weakSelf(), "preDownloadURLCallback:withParameters:",
        Value::dictionary({{Value("src"), Value(text)}}));
}

void XRServerDataFactory::preDownloadURLCallbackWithParameters(const Value&, const Value&) {}

// The same dictionary supplies both the type code and the contents, and no translations are
// passed.
Value XRServerDataFactory::itemForDictionary(const Value& item) {
    return recordOperation("XRInventoryFactory", "itemForType:forServer:withTranslations:",
                           Value(item.objectForKey("type").longValue()), item);
}

std::string XRServerDataFactory::classNameForClassId(const Value& classId) {
    const Value name = recordOperation("XRClassItem", "classNameForClassId:", classId);
    // Without the class record every id reads as the default class.
    return name.isText() ? name.asText() : std::string("brawler");
}

// Runs an operation on one shared instance per class, created on first use and kept in
// recordPrototypes_. Callers must be ready for an absent result, both from a missing class and
// from the operation itself.
Value XRServerDataFactory::recordOperation(const char* className, const char* operation, const Value& a,
                                           const Value& b, const Value& c) {
    auto found = recordPrototypes_.find(className);
    if (found == recordPrototypes_.end()) {
        // A null result is stored too, so a class that is missing is looked up in the registry
        // only once.
        found = recordPrototypes_.emplace(className, Object::createByName(className)).first;
    }
    if (!found->second) {
        // insert() reports true only for a name not yet in the set, which limits the log to one
        // line per class.
        if (reportedMissingClasses_.insert(className).second) {
            XR_LOG_ERROR("record class %@ is not in this program; its records are plain dictionaries", className);
        }
        return Value();
    }
    return found->second->perform(operation, a, b, c);
}

Value XRServerDataFactory::heroRecord(const Value& source, const Value& translations) {
    return itemRecord("XRLieutenantItem", source, translations);
}

// The fallback copies the source, so a caller can change the result without touching the server's
// reply. The translations are not applied to such a copy: it keeps the server's key names.
Value XRServerDataFactory::itemRecord(const char* className, const Value& source, const Value& translations) {
    Value record = recordOperation(className, "populateItemFromServer:withTranslations:", source, translations);
    if (record.isDictionary()) return record;
    return source.isDictionary() ? source.copy() : Value::dictionary();
}

// Unlike itemRecord there is no fallback to a plain copy, so an absent result reaches the caller.
Value XRServerDataFactory::itemForTypeForServer(const Value& type, const Value& source, const Value& translations) {
    return recordOperation("XRInventoryFactory", "itemForType:forServer:withTranslations:",
                           Value(static_cast<long long>(type.longValue())), source, translations);
}

Value XRServerDataFactory::recordWithDictionary(const char* className, const Value& contents) {
    Value record = recordOperation(className, "dictionaryWithDictionary:", contents);
    if (record.isDictionary()) return record;
    return contents.isDictionary() ? contents.copy() : Value::dictionary();
}

// Record items are opened with mutate() and closed with commitChanges() around the write. A plain
// dictionary, as itemRecord gives when the class is missing, fails the cast and is written
// directly.
void XRServerDataFactory::setRecordField(const Value& record, const char* key, const Value& value) {
    auto item = std::dynamic_pointer_cast<KTItem>(record.asDictionary());
    if (item) item->mutate();
    record.setObjectForKey(Value(key), value);
    if (item) item->commitChanges();
}

// Each key of the reply is handed over as a response name with its value as the parameters, one
// after the other in the dictionary's order.
Value XRServerDataFactory::handleNUVOResponse(const Value& data) {
    if (auto d = data.asDictionary()) {
        for (size_t i = 0; i < d->count(); ++i) {
            XRAccountEvents::current().handleResponseWithParams(d->keyAt(i), d->valueAt(i));
        }
    }
    return nilDictionary();
}

// ---- login-sequence parsers and hand-offs ---------------------------------------------------

Value XRServerDataFactory::getIsRegistered(const Value& data) {
    const Value r = data.objectForKey("is_registered");
    Value out = Value::dictionary();
    static constexpr std::pair<const char*, const char*> kKeys[] = {
        {"isRegistered", "registered"}, {"name_max", "name_max"}, {"start_heroes", "start_heroes"}};
    for (const auto& [to, from] : kKeys) {
        Value v = r.objectForKey(from);
        // Stops at the first missing field instead of skipping it, so the order of kKeys matters.
        // A reply with "registered" and "start_heroes" but no "name_max" gives only
        // "isRegistered".
        if (v.isAbsent()) break;
        out.setObjectForKey(Value(to), v);
    }
    return out;
}

Value XRServerDataFactory::failDebug(const Value& data) {
    XR_LOG("%@", data);
    return Value();
}

Value XRServerDataFactory::getMustUpdateDictionary(const Value& data) {
    Value url = data.objectForKey("url");
    // A reply without a store address falls back to the one from the settings, so the owner is
    // still told to update.
    if (url.isNil()) url = Value(XRDataSettings::forcedUpdateStoreUrl());
    if (auto o = dataFactoryOwner()) o->dataFactoryMustUpdateUrl("", url);
    return Value();
}

// Adds to a queue of assets to drop from the cache and saves it in the user defaults. Entries are
// keyed by URL or by file extension, so asking twice for the same one leaves a single entry.
Value XRServerDataFactory::getUncacheDictionary(const Value& element) {
    UserDefaults& defaults = UserDefaults::standard();
    Value queue = defaults.objectForKey("UNCACHE_QUEUE");
    // Works on a copy of the stored queue; a missing or unexpected stored value starts a new one.
    queue = queue.isDictionary() ? queue.copy() : Value::dictionary();
    const std::string action = element.stringForKey("action");
    const Value values = element.objectForKey("values");
    const auto list = values.asArray();
    if (list && action == "uncache_img") {
        const std::string graphics = XRDefines::fixedGraphicsUrl();
        for (const Value& v : *list) {
            const std::string name = v.stringValue();
            if (name.empty()) continue;
            // A name that already contains the graphics URL is kept as it is, and any other gets
            // it as a prefix. Both forms of the same image thus end up under one key.
            const std::string url = name.find(graphics) != std::string::npos ? name : graphics + name;
            queue.setObjectForKey(Value(url),
                                  Value::dictionary({{Value("img"), Value(url)}, {Value("type"), Value("uncache_img")}}));
        }
    } else if (list && action == "uncache_all") {
        for (const Value& v : *list) {
            const std::string ext = v.stringValue();
            if (ext.empty()) continue;
            // These entries have the same "type" as the image entries above. What tells them apart
            // is the key "ext" in place of "img".
            queue.setObjectForKey(Value(ext),
                                  Value::dictionary({{Value("ext"), Value(ext)}, {Value("type"), Value("uncache_img")}}));
        }
    }
    Error error;
    // synchronize() runs only if the queue was stored. A failure is logged and the parser still
    // answers with nothing.
    if (!defaults.setObjectForKey("UNCACHE_QUEUE", queue, &error) || !defaults.synchronize(&error)) {
        XR_LOG_ERROR("the uncache queue could not be saved: %@", error.description());
    }
    return Value();
}

Value XRServerDataFactory::trackMobileInstall(const Value& element) {
    // When both keys are present the install wins, and only one of the two is tracked.
    const bool install = element.hasKey("track_install");
    if (!install && !element.hasKey("track_update")) return Value();
    auto manager = KTAdProviderManager::manager();
    // The tracker gets its identifiers first, because the tracking calls below take no arguments
    // of their own.
    manager->conversionTrackerProviderWithPlayerIdSiteIdAdIdAdKey(element.objectForKey("pid"),
                                                                  element.objectForKey("siteId"),
                                                                  element.objectForKey("advId"),
                                                                  element.objectForKey("advKey"));
    if (install) {
        manager->trackMobileInstall();
    } else {
        manager->trackMobileUpdate();
    }
    return Value();
}

Value XRServerDataFactory::getWebAlertView(const Value& data) {
    const Value url = data.objectForKey("url");
    if (url.isNil()) return Value();
    auto view = XRWebAlertView::loadFirstViewOfInterfaceFile("XRWebAlert");
    if (!view) return Value();
    const double height = data.doubleForKey("height");
    // A height of 0 leaves the frame from the interface file as it is, and then "y" is not read
    // either. Otherwise x and width still come from that file.
    if (height != 0) {
        XRWebAlertView::Frame frame = view->frame();
        frame.y = data.doubleForKey("y");
        frame.height = height;
        view->setFrame(frame);
    }
    view->startWithURL(url.stringValue());
    return Value();
}

// ---- first screen and push notifications ------------------------------------------------------

void XRServerDataFactory::initialScene() {
    // The base class goes first. After it exactly one scene is requested here: the one a push
    // notification names, or the home scene when there is no usable payload.
    KTServerDataFactory::initialScene();
    const Value payload = getLaunchOptions().objectForKey(kLaunchOptionsRemoteNotification);
    if (payload.isDictionary() && processRemoteNotification(payload)) return;
    getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value());
}

// Expects {"XR": {"d": {"scene": text, "params": dictionary}}}. Everything is checked before the
// request, so false means that nothing was requested and the caller can open another scene.
bool XRServerDataFactory::processRemoteNotification(const Value& payload) {
    const Value xr = payload.objectForKey("XR");
    const Value d = xr.objectForKey("d");
    const Value scene = d.objectForKey("scene");
    if (!xr.isDictionary() || !d.isDictionary() || !scene.isText() || scene.asText().empty()) return false;
    const Value params = d.objectForKey("params");
    // Missing or null parameters are fine, but parameters of another type reject the whole
    // payload.
    if (!params.isNil() && !params.isDictionary()) return false;
    getInformationForIdentifierWithParams(scene, params);
    return true;
}

// ---- chat -----------------------------------------------------------------------------------------

std::string XRServerDataFactory::decryptChatMsg(const std::string& text) {
    // The mark alone, with nothing after it, also counts as ordinary text because its size is not
    // above 3. For "<d>QUJD" only "QUJD" goes to the Base64 decoder.
    if (text.size() <= kMarkLength || text.compare(0, kMarkLength, kMark) != 0) return text;
    auto cipher = KTBase64::decode(std::string_view(text).substr(kMarkLength));
    if (!cipher) {
        XR_LOG_ERROR("a marked chat text is not Base64; shown empty");
        return "";
    }
    // Held in a local variable because the view passed below refers to its bytes without owning
    // them.
    const std::string key = XRDataSettings::chatKey();
    auto plain = KTDataEncoding::decryptWithDecryptionKey(
        *cipher, sec::ByteView(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    if (!plain) {
        XR_LOG_ERROR("a marked chat text could not be deciphered; shown empty");
        return "";
    }
    std::string out(plain->begin(), plain->end());
    // Cuts the text at the first zero byte, so "hi" followed by two zeros becomes "hi". This comes
    // before the UTF-8 check, which then judges only the part that is shown.
    if (auto zero = out.find('\0'); zero != std::string::npos) out.resize(zero);
    if (!validUtf8(out)) {
        XR_LOG_ERROR("a marked chat text is not UTF-8 once deciphered; shown empty");
        return "";
    }
    return out;
}

void XRServerDataFactory::chatDataReceivedOnChannel(const Value& message, const Value&) {
    const Value source = message.objectForKey("data");
    // The changes below go into a copy, not into the received message. The value is a dictionary
    // in either case, which the unchecked uses of dict rely on.
    Value data = source.isDictionary() ? source.copy() : Value::dictionary();
    auto dict = data.asDictionary();
    const Value text = data.objectForKey("message");
    const Value sender = data.objectForKey("player_name");
    if (text.isNil() || sender.isNil()) XR_LOG_ERROR("a chat message without text or sender; shown empty");
    // "message" and "player_name" are moved to "msg" and "name", with the text deciphered on the
    // way. A missing text or sender becomes an empty string, so the line is still delivered.
    data.setObjectForKey(Value("msg"), Value(text.isNil() ? std::string() : decryptChatMsg(text.stringValue())));
    dict->removeObjectForKey(Value("message"));
    data.setObjectForKey(Value("name"), sender.isNil() ? Value("") : sender);
    dict->removeObjectForKey(Value("player_name"));
    // Each entry maps a field of the view to the key it is read from, so "rarity" is taken from
    // "general_rarity". Built on the first message and shared by later ones.
    static const Value kTranslations =
        Value::dictionary({{Value("rarity"), Value("general_rarity")}, {Value("stars"), Value("general_stars")},
                           {Value("image"), Value("general")}, {Value("image_large"), Value("general_large")}});
    const Value view = getSingleChatWithTranslations(data, kTranslations);
    // The channel name comes from the message itself; the channel argument is not used.
    deliver(Value::dictionary({{Value("chatConnectionData"),
                                Value::dictionary({{Value("name"), message.objectForKey("name")},
                                                   {Value("data"), view}})}}));
}

// Here the name is the channel argument, and the presence value is passed on unchanged as "count".
void XRServerDataFactory::presenceDataReceivedOnChannel(const Value& presence, const Value& channel) {
    deliver(Value::dictionary(
        {{Value("chatPresenceData"), Value::dictionary({{Value("count"), presence}, {Value("name"), channel}})}}));
}

// ---- purchase manager ------------------------------------------------------------------------------

void XRServerDataFactory::inAppPurchaseProductRequestSent() { notifyLoading(Value("IAPProductRequest")); }

void XRServerDataFactory::inAppPurchaseProductRequestCompleted() { deliver(Value::dictionary()); }

// A failed product request goes to the delegate as an error, whereas a failed transaction, below,
// is submitted to the server as a log entry.
void XRServerDataFactory::inAppPurchaseProductRequestFailedWithError(const Error& error) {
    if (auto d = dataFactoryDelegate()) d->dataFactoryError(this, error);
}

void XRServerDataFactory::inAppPurchaseTransactionFailedWithErrorForProductIdentifier(
    const Error& error, const Value& productIdentifier) {
    // An empty domain and a missing product identifier are replaced by texts that say so, which
    // keeps all three fields filled in the log entry.
    submitUserActionWithParams(
        Value("log_IAP_failure"),
        Value::dictionary({{Value("error_code"), Value(static_cast<long long>(error.code()))},
                           {Value("error_domain"), Value(error.domain().empty() ? std::string("error domain was nil")
                                                                                : error.domain())},
                           {Value("product_identifier"), productIdentifier.isNil()
                                                             ? Value("productIdentifier was nil")
                                                             : productIdentifier}}));
}
