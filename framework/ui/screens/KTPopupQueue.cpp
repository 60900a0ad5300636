#include "framework/ui/screens/KTPopupQueue.h"

#include <algorithm>

#include "platform/foundation/Log.h"

KTPopupQueueDelegate::~KTPopupQueueDelegate() = default;

void KTPopupQueue::addIdentifiersForQueue(std::vector<std::string> identifiers, const std::string& queue) {
    auto it = std::find_if(queueable_.begin(), queueable_.end(), [&](const auto& q) { return q.first == queue; });
    if (identifiers.empty()) {
        if (it != queueable_.end()) queueable_.erase(it);
    } else if (it != queueable_.end()) {
        it->second = std::move(identifiers);
    } else {
        queueable_.emplace_back(queue, std::move(identifiers));
    }
}

const std::vector<std::string>* KTPopupQueue::getQueueOrder(const std::string& queue) const {
    for (const auto& [name, order] : queueable_)
        if (name == queue) return &order;
    return nullptr;
}

std::optional<std::string> KTPopupQueue::isIdentifierAddedToQueue(const std::string& identifier) const {
    for (const auto& [name, order] : queueable_)
        if (std::find(order.begin(), order.end(), identifier) != order.end()) return name;
    return std::nullopt;
}

bool KTPopupQueue::addIdentifierWithParams(const std::string& identifier, const Value& data) {
    auto queue = isIdentifierAddedToQueue(identifier);
    if (!queue) return false;
    currentQueue_ = std::move(queue);
    popupQueue_.push_back({identifier, data});
    return true;
}

void KTPopupQueue::sortAndHandleQueue() {
    std::vector<Entry> sorted;
    const auto* order = currentQueue_ ? getQueueOrder(*currentQueue_) : nullptr;
    std::vector<bool> taken(popupQueue_.size(), false);
    if (order) {
        for (const auto& identifier : *order) {
            for (size_t i = 0; i < popupQueue_.size(); ++i) {
                if (taken[i] || popupQueue_[i].identifier != identifier) continue;
                taken[i] = true;
                sorted.push_back(std::move(popupQueue_[i]));
            }
        }
    }
    // Only one queue is worked at a time: entries of another queue added in
    // the same reply do not survive the ordering.
    for (size_t i = 0; i < popupQueue_.size(); ++i)
        if (!taken[i])
            XR_LOG_WARNING("popup queue %@ drops %@: not in its order",
                           currentQueue_ ? Value(*currentQueue_) : Value::null(), popupQueue_[i].identifier);
    popupQueue_ = std::move(sorted);
    startQueue();
}

void KTPopupQueue::startQueue() {
    if (queueActive_) return;
    queueActive_ = true;
    advanceQueue();
}

bool KTPopupQueue::popupIdentifiersLeft() const {
    if (!currentQueue_ || popupQueue_.empty()) return false;
    const auto* order = getQueueOrder(*currentQueue_);
    if (!order || order->empty()) return true;
    const std::string& last = order->back();
    return std::any_of(popupQueue_.begin(), popupQueue_.end(),
                       [&](const Entry& e) { return e.identifier != last; });
}

void KTPopupQueue::advanceQueue() {
    if (popupQueue_.empty()) {
        currentQueue_.reset();
        queueActive_ = false;
        return;
    }
    // The entry leaves the list before the delegate sees it, and whether the
    // queue goes on waiting is decided with it still counted: a popup that
    // closes itself when handed its entry advances to the next one, never
    // to the same one again.
    if (!popupIdentifiersLeft()) {
        currentQueue_.reset();
        queueActive_ = false;
    }
    Entry entry = std::move(popupQueue_.front());
    popupQueue_.erase(popupQueue_.begin());
    if (auto delegate = delegate_.lock()) delegate->popupQueueIdentifierReadyParams(this, entry.identifier, entry.dictionary);
}
