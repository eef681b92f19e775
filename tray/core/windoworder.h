// The order of the program's windows after the user comes back to it: which open dialogs are
// raised above the window that opened them, and which common dialogs and message boxes are
// brought forward. The window layer finds the forms by class and raises them in the order given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// RestoreDialogZOrder's plan: the forms to raise, in the order they are raised (the last ends on
// top). isOpen(class): a window of that class exists and is visible. aboutTag, propertiesTag: the
// Tags of the about box TAboutBoxTrn and of the properties dialog TFormV2 (1 opened from the
// management screen, 2 from the manual deletion window, 3 the about box from the deny-list manager).
//
// An about box ends the plan above its opener; an open properties dialog goes above its opener and
// the plan goes on; the first open one of TFormCF3, TFormCF4, TFormCF5, TFormV3, TFormV5, TFormV6
// goes above the screen and ends it; each open TFormCF1, TFormCF2, TVCSPForm, TMBSPForm goes above
// the screen, and then the pickers TFormC2, TFormC3, TFormC4 and the template chooser TFormCF8.
std::vector<std::string> DialogZOrderPlan(const std::function<bool(std::string_view)>& isOpen, int aboutTag,
                                          int propertiesTag);

// BringCommonDialogsToFront: the captions of the windows brought forward, in order, each when a
// window of that caption is open: the bar's font and colour dialogs, the tool dialogs' file
// dialogs, the screen's font and colour dialogs, the quick test's result, the quick setup wizard's
// box and the program's message boxes.
const std::vector<std::string>& CommonDialogCaptions();
