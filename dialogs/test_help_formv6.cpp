// The screen's tool registration TFormV6 for the help test (test_help.cpp), built in a unit of its
// own: its header and the tool settings' both name their ten slots kToolSlots.
#include "manager/formv6.h"

QWidget* NewFormV6ForHelpTest(const TAppPaths& paths) { return new TFormV6(paths, nullptr); }
