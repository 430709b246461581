/*
 * Builds a modal window of data-bound edits over the numbering table and registers the menu
 * command that opens it. The constructor makes sure the table is open and stands on a row, puts
 * the edits on tabs that share one data source, then hides tabs by the program files it finds. On
 * closing, the edits' pending text goes into the record first, then the row is saved. CloseTable
 * carries from the constructor to FormClose whether this window opened the shared table.
 */
#include "core/setup/system_no_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/setup/setup_window_support.h"
#include "platform/ui/db_edit.h"

namespace {

// One edit of a page. Field is the bound column and also the end of the control's object name:
// TVNO gives DBEditTVNO.
struct TNumberField {
  const char* Field;
  const char* Label;
  bool Hidden;
};

}  // namespace

TfmSystemNo::TfmSystemNo(QWidget* parent)
    : TForm(parent, QStringLiteral(":/core/system_no_form.lang"), QStringLiteral("fmSystemNo")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  Tdm& D = *dm;
  // The table belongs to the data module, so its state is noted before opening; one that was
  // already open stays open when the window closes.
  CloseTable = !D.taSystemNo.Active();
  if (CloseTable) D.taSystemNo.Open();
  D.taSystemNo.First();
  // The first numbers of a new company come with the new row.
  if (D.taSystemNo.Eof()) D.taSystemNo.Append();
  dsSystemNo.SetDataSet(&D.taSystemNo);

  auto* Layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  // Every tab shows its whole caption: the window is as wide as its tabs.
  PageControl1->setUsesScrollButtons(false);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Layout->addWidget(PageControl1);
  auto Page = [&](const char* Name, std::initializer_list<TNumberField> Fields) {
    auto* P = new QWidget(PageControl1);
    P->setObjectName(QString::fromLatin1(Name));
    auto* Form = new QFormLayout(P);
    for (const TNumberField& N : Fields) {
      auto* E = new TDBEdit(P, QStringLiteral("DBEdit") + QString::fromLatin1(N.Field));
      E->SetDataSource(&dsSystemNo);
      E->SetDataField(QString::fromLatin1(N.Field));
      FEdits.push_back(E);
      AddRow(Form, N.Label, E);
      // A hidden edit is still bound and listed in FEdits, so EditOf finds it and FormClose writes
      // it.
      if (N.Hidden) {
        E->hide();
        Form->labelForField(E)->hide();
      }
    }
    PageControl1->addTab(P, QString::fromLatin1(Name));
    return P;
  };
  tsVoucher = Page("tsVoucher", {{"TVNO", "lbTVNO", false},
                                 {"CPNO", "lbCPNO", false},
                                 {"VPNO", "lbVPNO", false},
                                 {"IVNO", "lbIVNO", true},
                                 {"EVNO", "lbEVNO", true}});
  tsSales = Page("tsSales", {{"SINO", "lbSINO", false},
                             {"SRNO", "lbSRNO", false},
                             {"QUOTNO", "lbQUOTNO", false},
                             {"SONO", "lbSONO", false}});
  tsRetailing = Page("tsRetailing", {{"PVNO", "lbPVNO", false}, {"CMNO", "lbCMNO", false}});
  tsPurchase =
      Page("tsPurchase", {{"VINO", "lbVINO", false}, {"VRNO", "lbVRNO", false}, {"PONO", "lbPONO", false}});
  tsStock = Page("tsStock", {{"STNO", "lbSTNO", false}, {"DNNo", "lbDNNo", false}});

  // Pages by the program files beside the program; with neither, all.
  const bool Pos = ProgramFilePresent(QStringLiteral("qvs"));
  const bool Back = ProgramFilePresent(QStringLiteral("krv"));
  // With qvs alone, ShowBack is false and ShowPos true; with krv alone it is the reverse; with
  // both or neither, both are true. The purchase and stock pages do not depend on this.
  const bool ShowBack = Back || !Pos;
  const bool ShowPos = Pos || !Back;
  PageControl1->setTabVisible(PageControl1->indexOf(tsVoucher), ShowBack);
  PageControl1->setTabVisible(PageControl1->indexOf(tsSales), ShowBack);
  PageControl1->setTabVisible(PageControl1->indexOf(tsRetailing), ShowPos);
  // The first visible page is opened: with qvs alone, pages 0 and 1 are hidden, so it is
  // tsRetailing at index 2.
  for (int I = 0; I < PageControl1->count(); ++I)
    if (PageControl1->isTabVisible(I)) {
      PageControl1->setCurrentIndex(I);
      break;
    }

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  BitBtnClose->setAutoDefault(false);
  Buttons->addWidget(BitBtnClose);
  Layout->addLayout(Buttons);
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });
  TranslateControls();
}

TfmSystemNo::~TfmSystemNo() = default;

// The comparison is case-sensitive (DNNo, not DNNO), and an unknown name gives nullptr.
TDBEdit* TfmSystemNo::EditOf(const QString& Field) const {
  for (TDBEdit* E : FEdits)
    if (E->DataField() == Field) return E;
  return nullptr;
}

void TfmSystemNo::FormClose() {
  Tdm& D = *dm;
  // Text still held in an edit must reach the record before the row is saved.
  for (TDBEdit* E : FEdits) E->WriteChange();
  SaveOrAsk(D.taSystemNo);
  if (CloseTable) D.taSystemNo.Close();
}

void RegisterSystemNoCommand() {
  CommandDispatcher().Register(QStringLiteral("SystemNumber1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmSystemNo>(); });
}
