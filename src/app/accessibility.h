// What assistive technology (a screen reader, a magnifier, speech control)
// is told of the windows' controls: a name for every control whose caption or
// label does not already give one, and a description where the name alone
// does not say what the control does. Buttons and check boxes are named by
// their captions, so Go's name follows it (Go!, Pause, Continue); the
// Preferences' and the History window's fields by the labels that lead to them.
#pragma once

#include <initializer_list>

class QWidget;

namespace zelkor {

class TZelkor;
class THistoryWindow;

void DescribeForAssistiveTechnology(TZelkor& Window);
void DescribeForAssistiveTechnology(THistoryWindow& Window);

// Tab goes from each of Widgets to the next, in the order given.
void SetTabOrder(std::initializer_list<QWidget*> Widgets);

}  // namespace zelkor
