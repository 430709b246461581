#pragma once

#include <functional>

#include <QUrl>

#include "platform/ui/form_base.h"

class QLabel;
class TLinkLabel;

// The about box: the program picture, its version, the maker with its web
// and e-mail links. A click anywhere else closes it.
class TAboutBox : public TForm {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Rights;
  QLabel* Phone;
  TLinkLabel* WebLink;
  TLinkLabel* EmailLink;

  // How a link is opened; tests put their own here.
  static std::function<void(const QUrl&)>& OnOpenUrl();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Open(const QUrl& url);
};
