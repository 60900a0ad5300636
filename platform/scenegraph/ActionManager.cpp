/*
 * Steps the actions of many nodes, with one Element per target, found through index_ and walked in
 * the order of elements_. Removal only clears slots and marks elements dead; purge() erases them,
 * at once outside update(), otherwise when the outermost update() ends. Slot indexes and Element
 * pointers therefore stay valid while a stepping action adds or removes others.
 */
#include "platform/scenegraph/ActionManager.h"

#include <algorithm>

#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Node.h"

namespace sg {

struct ActionManager::Element {
    Node* target = nullptr;
    std::weak_ptr<Object> ref;
    // False for a target that no shared_ptr owns; such a target must outlive its actions or have
    // them removed first.
    bool hasRef = false;
    bool paused = false;
    std::vector<std::shared_ptr<Action>> actions;  // null slots: removed during update
    // Set when no action is left; purge() then erases the element unless addAction() revives it
    // first.
    bool dead = false;
};

ActionManager::ActionManager() = default;
ActionManager::~ActionManager() = default;

ActionManager::Element* ActionManager::find(Node* target) const {
    auto it = index_.find(target);
    return it == index_.end() ? nullptr : it->second;
}

// paused counts only for a new or revived element; a target that already has a live one keeps its
// own state.
void ActionManager::addAction(std::shared_ptr<Action> action, Node* target, bool paused) {
    if (!action || !target) return;
    Element* e = find(target);
    if (!e) {
        auto el = std::make_unique<Element>();
        el->target = target;
        el->ref = target->weak_from_this();
        el->hasRef = !el->ref.expired();
        el->paused = paused;
        e = el.get();
        elements_.push_back(std::move(el));
        index_[target] = e;
    } else if (e->dead) {  // removed earlier in this frame: a fresh start
        e->dead = false;
        e->paused = paused;
        e->ref = target->weak_from_this();
        e->hasRef = !e->ref.expired();
    }
    e->actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::compact(Element& e) {
    e.actions.erase(std::remove(e.actions.begin(), e.actions.end(), nullptr), e.actions.end());
    // The paused state goes with the element, and pauseTarget() does nothing for a target without
    // one.
    if (e.actions.empty()) e.dead = true;
}

void ActionManager::purge() {
    for (auto it = elements_.begin(); it != elements_.end();) {
        Element& e = **it;
        compact(e);
        if (e.dead) {
            index_.erase(e.target);
            it = elements_.erase(it);
        } else {
            ++it;
        }
    }
}

void ActionManager::removeAllActions() {
    for (auto& e : elements_) {
        for (auto& a : e->actions) a = nullptr;
        e->dead = true;
    }
    if (!updating_) purge();
}

// The actions are dropped without stop(); only update() calls that, once an action is done.
void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    for (auto& a : e->actions) a = nullptr;
    e->dead = true;
    if (!updating_) purge();
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Node* target = action->originalTarget();
    Element* e = target ? find(target) : nullptr;
    auto drop = [&](Element& el) {
        for (auto& a : el.actions)
            if (a.get() == action) {
                a = nullptr;
                // This may free el and the slot just cleared, so the loops are left at once.
                if (!updating_) purge();
                return true;
            }
        return false;
    };
    if (e && drop(*e)) return;
    for (auto& el : elements_)
        if (drop(*el)) return;
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e) return;
    for (auto& a : e->actions)
        if (a && a->tag() == tag) {
            // Only the first match goes. purge() waits until the loop is over, as it can erase
            // this list.
            a = nullptr;
            break;
        }
    if (!updating_) purge();
}

std::shared_ptr<Action> ActionManager::getActionByTag(int tag, Node* target) const {
    Element* e = find(target);
    if (!e) return nullptr;
    for (auto& a : e->actions)
        if (a && a->tag() == tag) return a;
    return nullptr;
}

size_t ActionManager::numberOfRunningActionsInTarget(Node* target) const {
    Element* e = find(target);
    if (!e) return 0;
    return std::count_if(e->actions.begin(), e->actions.end(), [](auto& a) { return a != nullptr; });
}

std::vector<std::shared_ptr<Action>> ActionManager::actionsForTarget(Node* target) const {
    std::vector<std::shared_ptr<Action>> out;
    if (Element* e = find(target))
        for (auto& a : e->actions)
            if (a) out.push_back(a);
    return out;
}

void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}
void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

void ActionManager::update(float dt) {
    ++updating_;
    // Elements added during this pass wait for the next update(); actions added to the element
    // being stepped still get their turn in this one.
    size_t n = elements_.size();
    for (size_t i = 0; i < n; ++i) {
        Element* e = elements_[i].get();
        if (e->paused || e->dead) continue;
        // Keeps the target alive through its steps, even if an action releases the last other
        // owner.
        std::shared_ptr<Object> hold;
        if (e->hasRef) {
            hold = e->ref.lock();
            if (!hold) continue;
        }
        for (size_t k = 0; k < e->actions.size(); ++k) {
            // A copy, since the step may clear this slot or make the vector reallocate.
            std::shared_ptr<Action> a = e->actions[k];
            if (!a) continue;
            a->step(dt);
            // Removed (or replaced) while stepping: it is not ours to stop.
            if (k >= e->actions.size() || e->actions[k] != a) continue;
            if (a->isDone()) {
                a->stop();
                if (k < e->actions.size() && e->actions[k] == a) e->actions[k] = nullptr;
            }
        }
    }
    if (--updating_ == 0) purge();
}

}  // namespace sg
