/*
 * Turns a message request into a modal box and the button clicked back into a modal result.
 * Captions are looked up by English key in the request's language, while the message text is shown
 * as it comes.
 */
#include "platform/ui/message_box_service.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/lang/platform_texts.h"
#include "platform/ui/form_font.h"

namespace {

QString Title(TMsgDlgType type, int language) {
  const char* key = "Information";
  switch (type) {
    case mtWarning: key = "Warning"; break;
    case mtError: key = "Error"; break;
    case mtConfirmation: key = "Confirm"; break;
    default: break;
  }
  return PlatformTexts().Text(QString::fromLatin1(key), language);
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

TModalResult TMessageBoxService::Show(const TMessageRequest& request) {
  QMessageBox box(QApplication::activeWindow());
  box.setIcon(IconOf(request.Type));
  box.setWindowTitle(Title(request.Type, request.Language));
  box.setText(request.Text);
  box.setFont(FormFont());
  // A request without buttons gets OK, so that the box can be answered.
  TMsgDlgButtons buttons = request.Buttons.Empty() ? TMsgDlgButtons{mbOK} : request.Buttons;
  // The order here decides the default button: the first one present, so a request for No and
  // Cancel defaults to No.
  const struct {
    TMsgDlgBtn button;
    const char* key;
    QMessageBox::ButtonRole role;
  } order[] = {{mbYes, "Yes", QMessageBox::YesRole},
               {mbNo, "No", QMessageBox::NoRole},
               {mbOK, "OK", QMessageBox::AcceptRole},
               {mbCancel, "Cancel", QMessageBox::RejectRole}};
  std::vector<std::pair<QPushButton*, TModalResult>> made;
  // Worked out from the set after OK was filled in; it serves both as the box's Esc button and as
  // the result when no button made here was clicked.
  const TModalResult escape = EscapeResult(buttons);
  for (const auto& o : order) {
    if (!buttons.Contains(o.button)) continue;
    QPushButton* b = box.addButton(PlatformTexts().Text(QString::fromLatin1(o.key), request.Language), o.role);
    made.emplace_back(b, ResultOf(o.button));
    if (made.size() == 1) box.setDefaultButton(b);
    if (ResultOf(o.button) == escape) box.setEscapeButton(b);
  }
  box.exec();
  for (const auto& [b, result] : made)
    if (box.clickedButton() == b) return result;
  return escape;
}
