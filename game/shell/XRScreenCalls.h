#pragma once
// The calls a feature screen makes to its shell (sounds, scenes, titles,
// scroll height, user actions), and the label chores its layouts share:
// each does nothing without a shell, a factory or a node.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"

class KTLabel;
class KTLayerBase;

namespace shell {

// A named sound, and the generic click, through the screen's shell.
void sound(KTLayerBase* screen, const std::string& name);
void click(KTLayerBase* screen);
// Asks the shell for a scene, with parameters unless they are absent.
void askScene(KTLayerBase* screen, const std::string& identifier, const Value& params = Value());
// Hands a user action and its parameters to the screen's data factory.
void submit(KTLayerBase* screen, const std::string& action, const Value& params);
void setTitle(KTLayerBase* screen, const std::string& title);
void setScrollHeight(KTLayerBase* screen, float height, bool toOrigin);

// The label (or stand-in label) a node is, or a wrapper's "txt"; null without one.
sg::NodePtr labelOf(const sg::NodePtr& node);
// Writes the text of a label or of a wrapper's "txt".
void setLabel(const sg::NodePtr& node, const std::string& value);
// Tints a label or a wrapper's "txt".
void setLabelColor(const sg::NodePtr& node, sg::Color3B colour);

// The text label a node is, or a wrapper's "txt" label; null for anything
// else (a stand-in label among them).
std::shared_ptr<KTLabel> textLabelOf(const sg::NodePtr& node);
// Writes the text of textLabelOf(node), or else of the node itself.
void setTextLabel(const sg::NodePtr& node, const std::string& value);
// Writes a text with colour markup to textLabelOf(node): an attributed
// label reads the tags itself; a plain one is given the text with its tags
// read, so that the colours colour the text instead of showing as written.
void setMarkedText(const sg::NodePtr& node, const std::string& text);

}  // namespace shell
