// F1 and the help items of the windows: the application's help document (app/help.h) at a topic's
// section, handed to the desktop's opener (the user's browser shows it).
#pragma once

class QWidget;

// F1 anywhere in window opens its topic's section. The topic is kept as the window's "HelpContext"
// property.
void SetHelpContext(QWidget* window, int context);
// Opens the topic's section of the application's help document. When the document is missing, or
// the desktop takes it into no program, a box in front of window names it.
void OpenHelp(int context, QWidget* window);
