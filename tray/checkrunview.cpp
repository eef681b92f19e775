/*
 * Implements the check run's view by passing each call on to the notification bar, the pop-up or
 * the main form's tray menu data; only references are kept, so those three must outlive this view.
 */
#include "tray/checkrunview.h"

#include "app/trnmain.h"
#include "tray/notifybar.h"
#include "tray/popup.h"

void TQtCheckRunView::SetCheckButtonBusy(bool busy, TColor colour) { bar_.SetCheckButtonBusy(busy, colour); }
void TQtCheckRunView::SetBarMenuAttached(bool attached) { bar_.SetMenuAttached(attached); }
void TQtCheckRunView::DropQueuedBarClicks() { bar_.DropQueuedClicks(); }
void TQtCheckRunView::RepaintBar() {
  // Repaints the whole window that holds the check button at once, instead of waiting for a queued
  // update.
  if (QWidget* bar = bar_.CheckMailButton->window()) bar->repaint();
}
// The count item is found by its name, the same "NewMail11" key that the alert code reads and
// writes back.
std::string TQtCheckRunView::CountItemCaption() { return form_.PopupMenu1["NewMail11"].Caption; }
void TQtCheckRunView::SetCountItemCaption(const std::string& caption) { form_.PopupMenu1["NewMail11"].Caption = caption; }
TPopUpState TQtCheckRunView::PopUpState() { return popUp_.State(); }
void TQtCheckRunView::SetPopUpCountCaption(const std::string& caption) { popUp_.SetCountCaption(caption); }
void TQtCheckRunView::HidePopUp() { popUp_.Hide(); }
void TQtCheckRunView::SetPopUpClientWidth(int clientWidth, int panelWidth) { popUp_.SetClientWidth(clientWidth, panelWidth); }
void TQtCheckRunView::SetPopUpTimer(int intervalMs) { popUp_.SetDisplayTimer(intervalMs); }
void TQtCheckRunView::ShowPopUp(const TPopUpShow& show) { popUp_.ShowAt(show); }
