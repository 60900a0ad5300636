/*
 * Answers questions about the device and the installation: kept random identifiers, hardware
 * address, names, system release and region. Two identifiers are made on first demand and then
 * read from the secret store, and a third is derived from one of them. Callers reach the answers
 * through current(), which gives the installed override or else a built-in standard object.
 */
#include "game/data/KTDeviceIdentifiers.h"

#include <cstdlib>
#include <mutex>

#include <sys/utsname.h>
#include <unistd.h>

#include "framework/ui/util/KTDeviceFacts.h"
#include "framework/ui/util/KTSystem.h"
#include "platform/foundation/Log.h"
#include "platform/security/Cipher.h"
#include "platform/security/SecretStore.h"

namespace {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const KTDeviceIdentifiers>& installed() {
    static std::shared_ptr<const KTDeviceIdentifiers> i;
    return i;
}

// An identifier made once and kept in the secret store.
std::optional<std::string> keptIdentifier(const char* item) {
    sec::SecretStore& store = sec::SecretStore::shared();
    // An empty stored value counts as absent and is replaced.
    if (auto kept = store.get(item); kept && !kept->empty()) return kept;
    std::string made = KTDeviceIdentifiers::newUuidString();
    if (made.empty()) return std::nullopt;
    std::string why;
    if (!store.set(item, made, &why)) {
        // The new identifier is still returned when it could not be stored, but the next call will
        // then make a different one.
        XR_LOG_ERROR("could not keep %@: %@", item, why);
    }
    return made;
}

}  // namespace

KTDeviceIdentifiers::~KTDeviceIdentifiers() = default;

std::optional<std::string> KTDeviceIdentifiers::hardwareAddressText() const { return KTSystem::getMacAddress(); }

std::optional<std::vector<uint8_t>> KTDeviceIdentifiers::interfaceHardwareAddress(std::string_view) const {
    auto bytes = KTDeviceFacts::current().hardwareAddress(nullptr);
    // The interface name is ignored, and an address that is not exactly six bytes long is refused.
    if (!bytes || bytes->size() != 6) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::optional<std::string> KTDeviceIdentifiers::openDeviceIdentifier() const {
    return keptIdentifier("XROpenDeviceId");
}

std::optional<std::string> KTDeviceIdentifiers::secureDeviceIdentifier(std::string_view domain,
                                                                       std::string_view key) const {
    auto open = openDeviceIdentifier();
    if (!open) return std::nullopt;
    std::string message(domain);
    message += '|';
    message += *open;
    // An HMAC-SHA256 over "domain|identifier" in hex: the same domain and key give the same text
    // as long as the open identifier is kept, while another domain gives another text.
    return sec::toHex(sec::hmacSha256(key, message));
}

std::optional<std::string> KTDeviceIdentifiers::vendorIdentifier() const { return keptIdentifier("XRVendorId"); }

std::string KTDeviceIdentifiers::deviceModelName() const { return "Desktop"; }

std::string KTDeviceIdentifiers::deviceModelIdentifier() const { return KTSystem::getDeviceModelIdentifier(); }

std::optional<std::string> KTDeviceIdentifiers::deviceName() const {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even if a
    // long name is cut.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return std::nullopt;
    return std::string(name);
}

Value KTDeviceIdentifiers::adTrackingData() const { return KTSystem::getAdTrackingData(); }

std::string KTDeviceIdentifiers::systemVersion() const {
    struct utsname names {};
    if (uname(&names) != 0) return std::string();
    // This is the kernel release from uname, not the marketing version of the system.
    return names.release;
}

std::optional<std::string> KTDeviceIdentifiers::regionCode() const {
    // The first variable that is set and not empty decides. "en_GB.UTF-8" is cut to "en_GB" and
    // gives "GB"; "C" has no separator and gives none, without trying the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(variable);
        if (!v || !*v) continue;
        std::string tag(v);
        tag = tag.substr(0, tag.find_first_of(".@"));
        const size_t sep = tag.find_first_of("_-");
        if (sep == std::string::npos || sep + 1 >= tag.size()) return std::nullopt;
        return tag.substr(sep + 1);
    }
    return std::nullopt;
}

const KTDeviceIdentifiers& KTDeviceIdentifiers::current() {
    static const KTDeviceIdentifiers standard;
    std::lock_guard lock(mutex());
    // The reference points into the installed object, which setCurrent may release, so fetch it
    // anew for each use instead of keeping it.
    return installed() ? *installed() : standard;
}

void KTDeviceIdentifiers::setCurrent(std::shared_ptr<const KTDeviceIdentifiers> identifiers) {
    std::lock_guard lock(mutex());
    installed() = std::move(identifiers);
}

std::string KTDeviceIdentifiers::newUuidString() {
    auto bytes = sec::randomBytes(16);
    if (!bytes) return std::string();
    auto& b = *bytes;
    // These two lines set the version 4 and variant bits of a random UUID: a byte 6 of 0xAB
    // becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping, 36 characters in
        // total.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}
