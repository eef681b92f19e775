// The screen's tool registration TFormV6 for the window tests of this folder (test_help.cpp,
// test_formcf5.cpp), built in a unit of its own: its header and the tool settings' both name their
// ten slots kToolSlots.
#include "manager/formv6.h"

QWidget* NewFormV6ForTests(const TAppPaths& paths) { return new TFormV6(paths, nullptr); }
