// Window order of the program's own windows when the user comes back to it from another program.
//
// The desktop does not always bring a common dialog (font, colour, file) or a message box of ours
// back to the front with the window that opened it; the management screen, the notification
// settings and the manual deletion window call this on every activation of the application.
#pragma once

// Brings forward, in this order, each open window captioned as listed by CommonDialogCaptions
// (tray/core/windoworder.h): the bar's font and colour dialogs, the tool dialogs' file dialogs,
// the screen's font and colour dialogs, the quick test's result, the quick setup wizard's box, and
// the program's message boxes ("Tarnwick", message boxes only: the screen has that caption too).
// The last one brought forward ends in front. On Wayland the compositor may keep its own order.
void BringCommonDialogsToFront();
