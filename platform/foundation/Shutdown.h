#pragma once
// The end of the program. Services that run threads of their own for the
// whole process (the HTTP client's network thread, ...) add how to stop them
// when they start. stopSharedServices() runs those stops, newest first, then
// stops the shared thread pool behind the dispatch and operation queues: the
// jobs queued run first (on the main thread, hops to the main queue run
// meanwhile), then its threads end and are joined. Programs call it before
// main returns (SharedServicesScope), so that no thread of ours outlives main
// and what the threads hold is released. A service used afterwards starts anew.

#include <functional>

void addSharedServiceStop(std::function<void()> stop);
void stopSharedServices();

struct SharedServicesScope {
    SharedServicesScope() = default;
    ~SharedServicesScope() { stopSharedServices(); }
    SharedServicesScope(const SharedServicesScope&) = delete;
    SharedServicesScope& operator=(const SharedServicesScope&) = delete;
};
