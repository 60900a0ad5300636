#pragma once
// Runs actions on their target nodes, one step per frame. An action is
// started on its target when it is added; it is stopped and dropped once it
// reports done. Actions may add and remove actions (their own included)
// while they are being stepped.

#include <memory>
#include <unordered_map>
#include <vector>

namespace sg {

class Action;
class Node;

class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    void addAction(std::shared_ptr<Action> action, Node* target, bool paused);
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    std::shared_ptr<Action> getActionByTag(int tag, Node* target) const;
    size_t numberOfRunningActionsInTarget(Node* target) const;
    // The running actions of a target in the order they were added.
    std::vector<std::shared_ptr<Action>> actionsForTarget(Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

private:
    struct Element;
    Element* find(Node* target) const;
    void compact(Element& e);
    void purge();

    std::vector<std::unique_ptr<Element>> elements_;
    std::unordered_map<Node*, Element*> index_;
    int updating_ = 0;
};

}  // namespace sg
