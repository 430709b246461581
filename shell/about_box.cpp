/*
 * Builds a fixed-size column of centred labels and two underlined links, and closes on a mouse
 * press that reaches the box. Both links end in Open, which hands the address to the hook from
 * OnOpenUrl when one is set and to the desktop otherwise. The constructor makes the controls
 * first, then translates them, then measures the box.
 */
#include "shell/about_box.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "core/base/link_label.h"
#include "platform/ui/busy_cursor.h"

namespace {

constexpr const char* kMakerSite = "https://www.tillmora.example/";
constexpr const char* kMakerMail = "info@tillmora.example";

QLabel* AddLabel(QWidget* form, QVBoxLayout* layout, const char* name) {
  auto* label = new QLabel(form);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label);
  return label;
}

TLinkLabel* AddLink(QWidget* form, QVBoxLayout* layout, const char* name, const QString& text) {
  auto* link = new TLinkLabel(form, QString::fromLatin1(name));
  link->setText(text);
  link->setAlignment(Qt::AlignHCenter);
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  QPalette blue = link->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  link->setPalette(blue);
  layout->addWidget(link);
  return link;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/about_box.lang"), QStringLiteral("AboutBox")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  ProgramIcon = AddLabel(this, layout, "ProgramIcon");
  ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  ProductName = AddLabel(this, layout, "ProductName");
  Version = AddLabel(this, layout, "Version");
  Copyright = AddLabel(this, layout, "Copyright");
  Rights = AddLabel(this, layout, "Rights");
  Phone = AddLabel(this, layout, "Phone");
  WebLink = AddLink(this, layout, "WebLink", QString::fromLatin1(kMakerSite));
  EmailLink = AddLink(this, layout, "EmailLink", QString::fromLatin1(kMakerMail));
  Connect(WebLink, &TLinkLabel::Clicked, [this] { Open(QUrl(QString::fromLatin1(kMakerSite))); });
  Connect(EmailLink, &TLinkLabel::Clicked,
          [this] { Open(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kMakerMail))); });
  TranslateControls();
  // Measured after TranslateControls, so that the hint counts the final texts. The width is at
  // least 320: a hint of 250 gives 320, one of 400 stays; the 0 leaves the height as hinted.
  setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

// One hook serves all boxes. It starts empty, and as a reference is returned, callers assign to it
// directly; assigning an empty function brings the desktop back.
std::function<void(const QUrl&)>& TAboutBox::OnOpenUrl() {
  static std::function<void(const QUrl&)> hook;
  return hook;
}

void TAboutBox::Open(const QUrl& url) {
  TBusyCursor busy;
  if (OnOpenUrl()) OnOpenUrl()(url);
  else QDesktopServices::openUrl(url);
}

void TAboutBox::mousePressEvent(QMouseEvent* event) {
  // A plain QLabel ignores presses, so one on a text arrives here too.
  TForm::mousePressEvent(event);
  close();
}
