#pragma once
// Ordered popups: entries of one reply that each open a popup are held back
// and handed to the delegate one at a time, in an order registered once in
// advance; the next one goes out when the shell closes the previous popup.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTPopupQueue;

class KTPopupQueueDelegate {
public:
    virtual ~KTPopupQueueDelegate();
    virtual void popupQueueIdentifierReadyParams(KTPopupQueue* queue, const std::string& identifier,
                                                 const Value& data) = 0;
};

class KTPopupQueue : public Object {
    XR_OBJECT(KTPopupQueue, Object)
public:
    struct Entry {
        std::string identifier;
        Value dictionary;
    };

    // Registers (or replaces) a queue and its delivery order; an empty
    // order removes it.
    void addIdentifiersForQueue(std::vector<std::string> identifiers, const std::string& queue);
    // The registered order, or null.
    const std::vector<std::string>* getQueueOrder(const std::string& queue) const;
    // A registered queue whose order holds the identifier (the first
    // registered wins when several do), or nothing.
    std::optional<std::string> isIdentifierAddedToQueue(const std::string& identifier) const;
    // Takes the entry when its identifier belongs to a registered queue;
    // that queue becomes the current one.
    bool addIdentifierWithParams(const std::string& identifier, const Value& data);
    void finishedAddingIdentifiers() { sortAndHandleQueue(); }
    // Orders the pending entries by the current queue's order, dropping
    // those outside it, then starts delivery.
    void sortAndHandleQueue();
    void startQueue();
    // Hands the next entry to the delegate.
    void advanceQueue();
    bool popupIdentifiersLeft() const;

    const std::vector<Entry>& popupQueue() const { return popupQueue_; }
    const std::optional<std::string>& currentQueue() const { return currentQueue_; }
    void setCurrentQueue(std::optional<std::string> queue) { currentQueue_ = std::move(queue); }
    const std::vector<std::pair<std::string, std::vector<std::string>>>& queueable() const { return queueable_; }
    bool queueActive() const { return queueActive_; }
    void setQueueActive(bool active) { queueActive_ = active; }
    std::shared_ptr<KTPopupQueueDelegate> popupQueueDelegate() const { return delegate_.lock(); }
    void setPopupQueueDelegate(std::weak_ptr<KTPopupQueueDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    bool queueActive_ = false;
    std::vector<Entry> popupQueue_;
    std::optional<std::string> currentQueue_;
    // Registration order is kept: it decides which queue claims an
    // identifier that several orders hold.
    std::vector<std::pair<std::string, std::vector<std::string>>> queueable_;
    std::weak_ptr<KTPopupQueueDelegate> delegate_;
};
