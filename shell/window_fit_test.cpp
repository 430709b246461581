#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

#include "accounting/accounting_data_module.h"
#include "core/company/data_module.h"
#include "platform/data/dataset_model.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/db_control.h"
#include "platform/ui/db_grid.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pos_data_module.h"
#include "pos/tender_dialogs.h"
#include "reports/report_test_support.h"
#include "shell/main_form.h"
#include "trade/trade_data_module.h"
#include "trade/unit_price_dialog.h"

// Every window of the program, opened from its menu command at its own size
// in each language, must show each caption, column title and tab text
// whole: text cut off at a control's edge reads as another word.
namespace {

// The text a control shows for its caption: "&&" is one "&", a single "&"
// marks the shortcut letter and takes no room.
QString Shown(QString Text) {
  Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  Text.remove(u'&');
  Text.replace(u'\x01', u'&');
  return Text;
}

// Two masks that show the same numbers alike ("#,0.00" and "#,##0.00").
bool SameShown(const QString& A, const QString& B) {
  for (double V : {1234567.5, -12.0, 0.25, 5.0, 0.0})
    if (FormatFloat(A.toStdU16String(), V) != FormatFloat(B.toStdU16String(), V)) return false;
  return true;
}

class Offenders {
 public:
  explicit Offenders(QString Language) : Language_(std::move(Language)) {}

  void Check(QWidget* Window) {
    const QString Name = QString::fromLatin1(Window->metaObject()->className());
    for (QLabel* L : Window->findChildren<QLabel*>()) CheckLabel(Name, L);
    for (QAbstractButton* B : Window->findChildren<QAbstractButton*>()) CheckButton(Name, B);
    for (QGroupBox* G : Window->findChildren<QGroupBox*>()) CheckGroup(Name, G);
    for (QTabBar* T : Window->findChildren<QTabBar*>()) CheckTabs(Name, T);
    for (QTableView* V : Window->findChildren<QTableView*>()) CheckTitles(Name, V);
  }
  const QStringList& List() const { return List_; }

  // Every number a window shows from a field shows in the format of what
  // it holds: the money format, a preferences' mask, the percentage format.
  void CheckFormats(QWidget* Window) {
    const QString Name = QString::fromLatin1(Window->metaObject()->className());
    auto CheckField = [&](const TField* F, const QString& Where) {
      if (F == nullptr || F->DataSet() == nullptr || dm == nullptr) return;
      const std::optional<NumericFieldFormat> Wanted = dm->NumericFormatOf(*F->DataSet(), *F);
      if (!Wanted || SameShown(F->DisplayFormat(), Wanted->DisplayFormat)) return;
      const QString Line = QStringLiteral("%1 %2 %3.%4 shows \"%5\", not \"%6\"")
                               .arg(Name, Where, F->DataSet()->Name, F->FieldName(), F->DisplayFormat(),
                                    Wanted->DisplayFormat);
      if (!Formats_.contains(Line)) Formats_ << Line;
    };
    for (QWidget* W : Window->findChildren<QWidget*>()) {
      if (auto* C = dynamic_cast<TDBControl*>(W)) CheckField(C->Field(), W->objectName());
      if (auto* V = qobject_cast<QTableView*>(W))
        if (auto* M = qobject_cast<TDataSetModel*>(V->model()))
          for (int I = 0; I < M->columnCount(); ++I) CheckField(M->FieldAt(I), W->objectName());
    }
  }
  const QStringList& Formats() const { return Formats_; }

 private:
  static bool Seen(const QWidget* W) { return W->isVisibleTo(W->window()) && W->width() > 0; }
  void Add(const QString& Window, const QWidget* W, const QString& Text, int Needs, int Has) {
    List_ << QStringLiteral("%1 %2 [%3] \"%4\" needs %5 has %6")
                 .arg(Window, W->objectName().isEmpty() ? QString::fromLatin1(W->metaObject()->className())
                                                        : W->objectName(),
                      Language_, Text)
                 .arg(Needs)
                 .arg(Has);
  }
  // The room a control has: its own width, cut by its parent's right edge.
  static int Room(const QWidget* W) {
    int Has = W->width();
    if (const QWidget* P = W->parentWidget(); P && !W->isWindow()) Has = std::min(Has, P->width() - W->x());
    return Has;
  }

  void CheckLabel(const QString& Window, QLabel* L) {
    if (!Seen(L) || L->wordWrap() || L->text().isEmpty() || L->textFormat() == Qt::RichText ||
        Qt::mightBeRichText(L->text()))
      return;
    // Without a buddy a label shows its text as it stands.
    const QString Text = L->buddy() ? Shown(L->text()) : L->text();
    if (L->buddy() == nullptr && L->text().contains(QStringLiteral("&&"))) Add(Window, L, Text, 0, 0);
    const QFontMetrics Fm(L->font());
    int Widest = 0;
    for (const QString& Line : Text.split(u'\n')) Widest = std::max(Widest, Fm.horizontalAdvance(Line));
    const int Needs = Widest + 2 * L->margin() + 2 * L->frameWidth() + L->indent() * (L->indent() > 0);
    const int Has = std::min(Room(L), L->width());
    if (Needs > Has) Add(Window, L, Text, Needs, Has);
  }

  void CheckButton(const QString& Window, QAbstractButton* B) {
    if (!Seen(B) || B->text().isEmpty()) return;
    const QString Text = Shown(B->text());
    const QFontMetrics Fm(B->font());
    int Needs = Fm.horizontalAdvance(Text);
    if (!B->icon().isNull()) Needs += B->iconSize().width() + 4;
    QStyle* S = B->style();
    if (qobject_cast<QCheckBox*>(B) || qobject_cast<QRadioButton*>(B)) {
      const bool Check = qobject_cast<QCheckBox*>(B) != nullptr;
      Needs += S->pixelMetric(Check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, B) +
               S->pixelMetric(Check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr,
                              B);
    } else {
      Needs += 2 * S->pixelMetric(QStyle::PM_ButtonMargin, nullptr, B) / 2;
    }
    const int Has = Room(B);
    if (Needs > Has) Add(Window, B, Text, Needs, Has);
  }

  void CheckGroup(const QString& Window, QGroupBox* G) {
    if (!Seen(G) || G->title().isEmpty()) return;
    const QString Text = Shown(G->title());
    const int Needs = QFontMetrics(G->font()).horizontalAdvance(Text) + 16;
    const int Has = Room(G);
    if (Needs > Has) Add(Window, G, Text, Needs, Has);
  }

  void CheckTabs(const QString& Window, QTabBar* T) {
    if (!Seen(T)) return;
    const QFontMetrics Fm(T->font());
    const int Space = T->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, T);
    for (int I = 0; I < T->count(); ++I) {
      if (!T->isTabVisible(I)) continue;
      const QString Text = Shown(T->tabText(I));
      const QRect R = T->tabRect(I);
      const int Needs = Fm.horizontalAdvance(Text) + Space;
      // A tab past the bar's end is hidden behind its scroll buttons.
      const int Has = std::min(R.width(), T->width() - R.x());
      if (Needs > Has) Add(Window, T, Text, Needs, Has);
    }
  }

  void CheckTitles(const QString& Window, QTableView* V) {
    if (!Seen(V) || V->model() == nullptr) return;
    QHeaderView* H = V->horizontalHeader();
    if (!H->isVisible()) return;
    const QFontMetrics Fm(H->font());
    const int Margin = H->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, H);
    for (int I = 0; I < H->count(); ++I) {
      if (H->isSectionHidden(I) || H->sectionSize(I) == 0) continue;
      const QString Text = V->model()->headerData(I, Qt::Horizontal, Qt::DisplayRole).toString();
      if (Text.isEmpty()) continue;
      int Widest = 0;
      for (const QString& Line : Text.split(u'\n')) Widest = std::max(Widest, Fm.horizontalAdvance(Line));
      const int Needs = Widest + 2 * Margin;
      const int Has = H->sectionSize(I);
      if (Needs > Has) Add(Window, V, QStringLiteral("%1 (column %2)").arg(Text).arg(I), Needs, Has);
    }
  }

  QString Language_;
  QStringList List_;
  QStringList Formats_;
};

class EveryWindow : public report_test::SeededCompany {
 protected:
  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Vnt->SalesUnitPriceDialog = MakeUnitPriceDialog(*Vnt);
    Kld = std::make_unique<TdmKLD>(*Dm);
    Pos = std::make_unique<TdmPOS>(*Dm);
    Dialogs = std::make_unique<TTenderDialogs>();
    Main = std::make_unique<TMainForm>(QString::fromStdString(F.Program.string()),
                                       QString::fromStdString(F.Data.string()));
    UserId = QStringLiteral("ADMIN");
    // A vendor, whose opening bills the vendor file opens.
    Exec("INSERT INTO Client (MCode, EName, MTYPE) VALUES ('V01', 'Paper Supplies Ltd', 'V')");
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    Main.reset();
    Dialogs.reset();
    Pos.reset();
    Kld.reset();
    Vnt.reset();
    SeededCompany::TearDown();
  }

  // Runs every command that opens a window and hands each window it shows
  // to Check once (the modal ones as they wait for the user, then closes
  // them), and with it each dialog the window opens from its buttons.
  void OpenEachWindow(const std::function<void(QWidget*)>& Check) {
    std::vector<QPointer<QWidget>> Checked;
    auto CheckOnce = [&](QWidget* W) {
      for (const auto& C : Checked)
        if (C == W) return false;
      Checked.emplace_back(W);
      Check(W);
      return true;
    };
    QTimer Poll;
    Poll.setInterval(5);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      QWidget* M = QApplication::activeModalWidget();
      if (!M || !M->isVisible()) return;
      if (CheckOnce(M)) OpenDialogsOf(M, CheckOnce);
      if (auto* D = qobject_cast<QDialog*>(M)) D->reject();
      else M->close();
    });
    Poll.start();
    for (const TMenuEntry& E : MainMenuEntries()) {
      if (E.IsMenu || (E.Kind != TCommandKind::Window && E.Kind != TCommandKind::LookupFile)) continue;
      Checked.clear();
      Main->RunCommand(QString::fromLatin1(E.Name));
      QApplication::processEvents();
      // A window left open beside the main window.
      for (QWidget* W : QApplication::topLevelWidgets()) {
        if (W == Main.get() || !W->isVisible() || W->windowType() == Qt::Popup || W->windowType() == Qt::ToolTip)
          continue;
        CheckOnce(W);
        W->close();
      }
      QApplication::processEvents();
    }
    Poll.stop();
  }

  // The dialogs a window opens from inside, each by the button (or the
  // look-up) that opens it as the user would, in the window's state after
  // the steps before it. A step that opens nothing is a step; a dialog
  // step that opens nothing is reported, as the guard would not reach it.
  struct TStep {
    // objectName of a button, else of a pop-up menu's command;
    // "@UnitPrice": the price look-up's question.
    const char* Button;
    bool Opens = true;     // a dialog must come
    int Yes = 0;           // questions answered Yes first
  };
  struct TOpener {
    const char* Window;  // objectName
    std::vector<TStep> Steps;
  };
  static const std::vector<TOpener>& Openers() {
    static const std::vector<TOpener> List = {
        {"fmPo", {{"BitBtnPrint"}, {"SearchInvoice1"}, {"@UnitPrice"}}},
        {"fmVi", {{"BitBtnPrint"}, {"SearchInvoice1"}, {"@UnitPrice"}}},
        {"fmVr", {{"BitBtnPrint"}, {"SearchInvoice1"}, {"@UnitPrice"}}},
        {"fmSa", {{"BitBtnPrint"}, {"SearchInvoice1"}}},
        {"fmClientPayment", {{"BitBtnPrint"}, {"sbSearch"}}},
        {"fmVendorPayment", {{"BitBtnPrint"}, {"sbSearch"}}},
        {"fmTV", {{"BitBtnPrint"}, {"sbSearch"}}},
        {"fmVendor", {{"sbSearch"}}},
        {"fmUserAdmin", {{"btnNewUser"}}},
        {"fmPeriod", {{"BitBtnAdjust", true, 1}}},
        {"fmCashPayment",
         {{"BitBtnAdd", false}, {"BitBtnPay100"}, {"BitBtnVisa"}, {"BitBtnCancel", false, 1}}},
    };
    return List;
  }
  void OpenDialogsOf(QWidget* Window, const std::function<bool(QWidget*)>& CheckOnce) {
    for (const TOpener& O : Openers()) {
      if (Window->objectName() != QLatin1String(O.Window)) continue;
      for (const TStep& S : O.Steps) {
        for (int I = 0; I < S.Yes; ++I) Responder.Answer(mrYes);
        int Seen = 0;
        // A timer of its own: the one that found the window is still at work.
        QTimer Inner;
        Inner.setInterval(5);
        QObject::connect(&Inner, &QTimer::timeout, [&] {
          QWidget* D = QApplication::activeModalWidget();
          if (!D || D == Window || !D->isVisible()) return;
          ++Seen;
          CheckOnce(D);
          if (auto* Dialog = qobject_cast<QDialog*>(D)) Dialog->reject();
          else D->close();
        });
        Inner.start();
        const QString Name = QString::fromLatin1(S.Button);
        if (Name == u"@UnitPrice") {
          if (Vnt->VendorUnitPriceDialog != nullptr) Vnt->VendorUnitPriceDialog->ShowModal();
        } else if (auto* B = Window->findChild<QAbstractButton*>(Name)) {
          if (B->isEnabled()) B->click();
        } else if (auto* A = Window->findChild<QAction*>(Name); A && A->isEnabled()) {
          A->trigger();
        }
        QApplication::processEvents();
        Inner.stop();
        if (S.Opens && Seen == 0) Missed << QStringLiteral("%1 %2").arg(Window->objectName(), Name);
      }
    }
  }
  QStringList Missed;
  TScriptedResponder Responder;

  // What did not fit in the windows the menu opens, in one language.
  QStringList OpenEachWindow(const QString& Language) {
    Offenders Found(Language);
    OpenEachWindow([&](QWidget* W) {
      Found.Check(W);
      Found.CheckFormats(W);
    });
    for (const QString& F : Found.Formats())
      if (!Formats.contains(F)) Formats << F;
    return Found.List();
  }
  QStringList Formats;

  std::unique_ptr<TdmVNT> Vnt;
  std::unique_ptr<TdmKLD> Kld;
  std::unique_ptr<TdmPOS> Pos;
  std::unique_ptr<TTenderDialogs> Dialogs;
  std::unique_ptr<TMainForm> Main;
};

TEST_F(EveryWindow, ShowsEveryCaptionWholeInEachLanguage) {
  QStringList All;
  for (const auto& [Language, Name] : {std::pair{langEnglish, "English"}, std::pair{langTraditional, "Traditional"},
                                       std::pair{langSimplified, "Simplified"}}) {
    LangDispatcher().SetActiveLanguage(Language);
    All << OpenEachWindow(QString::fromLatin1(Name));
  }
  EXPECT_TRUE(All.isEmpty()) << All.size() << " captions do not fit:\n" << All.join(u'\n').toStdString();
  EXPECT_TRUE(Formats.isEmpty()) << Formats.size() << " numbers in another format:\n"
                                 << Formats.join(u'\n').toStdString();
  Missed.removeDuplicates();
  EXPECT_TRUE(Missed.isEmpty()) << "no dialog came from:\n" << Missed.join(u'\n').toStdString();
}

// A value typed into an edit that its field refuses is told by naming the
// edit; a window that leaves an edit unnamed (no label beside it as its
// buddy, no accessible name) shows the field's name from the database,
// which means nothing to the user and is not in his language. Cell
// editors are named by their column's title and are left out.
TEST_F(EveryWindow, NamesEveryDataAwareControlInEachLanguageOfBothEditions) {
  QStringList Unnamed;
  const QString SavedEdition = ProgramEdition;
  for (const char* Edition : {"QVS", "KRV"}) {
    ProgramEdition = QString::fromLatin1(Edition);
    for (const auto& [Language, Name] : {std::pair{langEnglish, "English"}, std::pair{langTraditional, "Traditional"},
                                         std::pair{langSimplified, "Simplified"}}) {
      LangDispatcher().SetActiveLanguage(Language);
      OpenEachWindow([&, Name = Name](QWidget* Window) {
        std::vector<const TDBControl*> Cells;
        for (const TDBGrid* G : Window->findChildren<TDBGrid*>())
          for (int I = 0; I < G->model()->columnCount(); ++I)
            if (const TDBControl* C = G->ColumnControl(I)) Cells.push_back(C);
        for (QWidget* W : Window->findChildren<QWidget*>()) {
          const auto* C = dynamic_cast<const TDBControl*>(W);
          if (C == nullptr || C->Unbound() || C->Field() == nullptr || std::ranges::count(Cells, C) != 0) continue;
          if (!C->WindowName().isEmpty() || C->Field()->DisplayName() != C->Field()->FieldName()) continue;
          const QString Line = QStringLiteral("%1 %2 shows %3 [%4]")
                                   .arg(QString::fromLatin1(Window->metaObject()->className()), W->objectName(),
                                        C->DataField(), QString::fromLatin1(Name));
          if (!Unnamed.contains(Line)) Unnamed << Line;
        }
      });
    }
  }
  ProgramEdition = SavedEdition;
  EXPECT_TRUE(Unnamed.isEmpty()) << Unnamed.size() << " controls named by their field:\n"
                                 << Unnamed.join(u'\n').toStdString();
}

}  // namespace
