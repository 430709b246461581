/*
 * Runs the sales screen of the till: scans become lines, tenders become payment rows, and the memo
 * is then saved and printed. The records live in TdmPOS (taCm, taCMItem, taCmPay), and the state
 * of taCm decides the mode: in edit the screen sells, otherwise it browses. Keys and buttons lead
 * to the same methods; paying and saving post a pending line before they read the balance, and a
 * tender that settles it saves the memo. The constructor opens the tables before the controls are
 * bound to them, and FormClose gives tables and devices back.
 */
#include "pos/till_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/main_form_base.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "core/setup/setup_window_support.h"
#include "engine/foundation/scope_guard.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/caption_buddies.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_dialog.h"
#include "pos/card_validation.h"
#include "pos/cash_memo_dialog.h"
#include "core/books/memo_fields.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "pos/tender_keys.h"
#include "trade/trade_data_module.h"

using namespace memo_fields;

namespace {

// The program's printer: the memo print dialog, made for each call so that
// it reads the memo as saved and holds no table while the till sells.
class TDialogPrinter : public TTillPrinter {
 public:
  // Mode V previews the memo and other modes print it.
  void PrintMemo(TdmPOS&, const QString& BillNo, char Mode) override {
    TDlgCashMemo Dialog;
    Dialog.PrintDocument(BillNo, Mode == 'V' ? TReportSender::Preview : TReportSender::Print);
  }
  void ShowPrintDialog(TdmPOS& Pos) override {
    TDlgCashMemo Dialog;
    // With no memo at hand the dialog opens on an empty number.
    Dialog.ShowFor(Pos.taCm.IsEmpty() ? QString() : Str(Pos.taCm, "BillNo"));
  }
  void DesignLayout(TdmPOS&) override {
    TDlgCashMemo Dialog;
    Dialog.ModifyFormat();
  }
};

// A printer put in place of the program's own; null means the program's is used. It is not owned
// here.
TTillPrinter* GTillPrinter = nullptr;


}  // namespace

// Asked afresh at each use, so a printer set later takes effect at once. The program's own is made
// on the first call that reaches here.
TTillPrinter& TillPrinter() {
  static TDialogPrinter Program;
  return GTillPrinter != nullptr ? *GTillPrinter : Program;
}
// The printer passed must live as long as it is set; null brings the program's own back.
void SetTillPrinter(TTillPrinter* Printer) { GTillPrinter = Printer; }

// ---- Making the screen

TfmCM::TfmCM(Tdm& Dm, TdmPOS& Pos, QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/till_form.lang"), QStringLiteral("fmCM")), FDm(Dm), FPos(Pos) {
  TBusyCursor Busy;
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  // Preferences: the stock look-up picks one item or several.
  if (!FDm.taDefault.Active()) FDm.taDefault.Open();
  FDm.taDefault.First();
  // Read before BuildControls, which hands it to the stock look-up. Without a preference record
  // the look-up picks one item.
  MultiSelect = !FDm.taDefault.IsEmpty() && Bool(FDm.taDefault, "InvMultiSelectStock");
  if (!FDm.taCurrency.Active()) FDm.taCurrency.Open();
  // The stock cost method of the postings: three characters, "AVG" when
  // none is set.
  if (dmVNT != nullptr) {
    const QString Cost = FDm.taDefault.IsEmpty() ? QString() : Str(FDm.taDefault, "StockCost").left(3);
    dmVNT->StockCost = Cost.isEmpty() ? QStringLiteral("AVG") : Cost;
  }
  // Ledger posting: only beside the back-office program and with control
  // accounts set up.
  FPos.UpdateGl = false;
  // UpdateGl also decides whether MayChange tests the ledger period. It was put to false first
  // because TdmPOS outlives this screen, so the flag must not depend on what an earlier one left.
  if (ProgramFilePresent(QStringLiteral("krv"))) {
    if (!FDm.taAcDef.Active()) FDm.taAcDef.Open();
    FDm.taAcDef.First();
    FPos.UpdateGl = !FDm.taAcDef.IsEmpty();
  }
  // The order counts: BuildControls binds to the tables opened here, TillScreen is published once
  // the controls exist, and ApplyColumns needs the grids and look-ups that BuildControls makes.
  FPos.OpenMemoTables();
  BuildControls();
  FPos.TillScreen = this;
  FDefaults = std::make_unique<TfmCMDefault>(FPos);
  if (fmCash != nullptr) fmCash->Issuer = QLatin1Char('S');
  TranslateControls();
  ApplyColumns();
  // The column titles are set in code, so they have to be set again when the language changes.
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { ApplyColumns(); };
}

TfmCM::~TfmCM() {
  // FormClose has usually cleared the pointer already. The test keeps this from clearing one that
  // names another screen.
  if (FPos.TillScreen == this) FPos.TillScreen = nullptr;
}

void TfmCM::BuildControls() {
  // ReadOnly also takes the field out of the focus order, so neither Tab nor a click puts the
  // cursor in it.
  auto Edit = [&](const char* Name, TDataSource* Source, const char* Field, bool ReadOnly) {
    auto* E = new TDBEdit(this, QString::fromLatin1(Name));
    E->SetDataSource(Source);
    E->SetDataField(QString::fromLatin1(Field));
    if (ReadOnly) {
      E->SetReadOnly(true);
      E->setFocusPolicy(Qt::NoFocus);
    }
    return E;
  };
  // Buttons take no focus, so the field being typed in keeps it during a click. BitBtnSaveClick
  // and ChangeItem rely on that when they ask for focusWidget().
  auto Button = [&](const char* Name, std::function<void()> Do) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setFocusPolicy(Qt::NoFocus);
    Connect(B, &QPushButton::clicked, std::move(Do));
    return B;
  };
  auto Label = [&](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  TDataSource* Cm = &FPos.dsCM;
  DBEditBillNo = Edit("DBEditBillNo", Cm, "BillNo", false);
  // Locked but still focusable, unlike the fields made with ReadOnly, because BitBtnAddClick
  // unlocks it for a new memo.
  DBEditBillNo->SetReadOnly(true);
  DBEditBillDate = Edit("DBEditBillDate", Cm, "BillDate", false);
  DBEditBillTime = Edit("DBEditBillTime", Cm, "BillTime", false);
  DBEditShift = Edit("DBEditShift", Cm, "Shift", false);
  DBCheckBoxVoid = new TDBCheckBox(this, QStringLiteral("DBCheckBoxVoid"));
  DBCheckBoxVoid->SetDataSource(Cm);
  DBCheckBoxVoid->SetDataField(QStringLiteral("Void"));
  DBCheckBoxVoid->SetReadOnly(true);
  DBCheckBoxVoid->setFocusPolicy(Qt::NoFocus);
  DBLookupComboCurCode = new TDBLookupCombo(this, QStringLiteral("DBLookupComboCurCode"));
  DBLookupComboCurCode->SetDataSource(Cm);
  DBLookupComboCurCode->SetDataField(QStringLiteral("CurCode"));
  DBLookupComboCurCode->SetLookupDataSet(&FDm.taCurrency);
  DBLookupComboCurCode->SetLookupField(QStringLiteral("CURCODE"));
  DBLookupComboCurCode->Style = csDropDownList;
  // Kept for CurrencyCloseUp, which puts this code back when the chosen currency has no positive
  // rate.
  DBLookupComboCurCode->OnEnter = [this](QWidget*) { FCurCodeBefore = Str(FPos.taCm, "CurCode"); };
  DBLookupComboCurCode->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) {
    if (Modified) Guarded([&] { CurrencyCloseUp(); });
  };
  DBEditCurRate = Edit("DBEditCurRate", Cm, "CurRate", true);
  DBLookupComboSalesman = new TDBLookupCombo(this, QStringLiteral("DBLookupComboSalesman"));
  DBLookupComboSalesman->SetDataSource(Cm);
  DBLookupComboSalesman->SetDataField(QStringLiteral("Salesman"));
  DBLookupComboSalesman->SetLookupDataSet(&FDm.taStaff);
  DBLookupComboSalesman->SetLookupField(QStringLiteral("StaffCode"));
  DBEditCashier = Edit("DBEditCashier", Cm, "Cashier", true);
  DBEditMCode = Edit("DBEditMCode", Cm, "MCode", true);
  // A click may enter this locked field so that Delete can take the member off the memo. Whatever
  // the key, it is consumed and the cursor returns to the input.
  DBEditMCode->setFocusPolicy(Qt::ClickFocus);
  DBEditMCode->OnKeyDown = [this](QWidget*, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Delete && Editing()) F(FPos.taCm, "MCode")->Clear();
    Key = 0;
    EditInput->setFocus();
  };
  DBEditRevision = Edit("DBEditRevision", Cm, "Revision", true);
  DBEditModifiedDate = Edit("DBEditModifiedDate", Cm, "ModifiedDate", true);
  DBEditModifiedBy = Edit("DBEditModifiedBy", Cm, "ModifiedBy", true);
  DBNavigator1 = new TDBNavigator(this, QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(Cm);
  SpeedButtonSearch = Button("SpeedButtonSearch", [this] {
    if (!Editing()) MemoLookup();
  });
  SpeedButtonSearch->setText(QStringLiteral("..."));

  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&FPos.dsCmItem);
  wwDBGrid1->SetKeyOptions({gkEnterToNextColumn, gkInsert, gkDelete});
  wwDBGrid1->SetReadOnly(true);
  wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers Shift) {
    // Insert with Ctrl, Alt and Shift held together is left to the grid, and so is Insert while
    // there are no lines to renumber.
    const bool All = Shift.testFlag(Qt::ControlModifier) && Shift.testFlag(Qt::AltModifier) &&
                     Shift.testFlag(Qt::ShiftModifier);
    if (Key == Qt::Key_Insert && !All && Editing() && HasLines()) {
      // The new row is made here, in front of the current one.
      Key = 0;
      InsertLineKey();
    }
  };
  wwDBGrid1->OnExit = [this](TDBGrid*) {
    // A message box or a look-up taking the focus for a moment is not the
    // cashier leaving the lines: a refusal shown in a box must not be
    // asked again because its box took the focus.
    QWidget* Now = QApplication::focusWidget();
    if (Now == nullptr || Now->window() != this) return;
    PostOrCancelLine();
  };
  wwDBGrid2 = new TDBGrid(this, QStringLiteral("wwDBGrid2"));
  wwDBGrid2->SetDataSource(&FPos.dsCmPay);
  wwDBGrid2->SetReadOnly(true);
  // The grid is read-only, so removing a tender is done here. The key is consumed even when
  // nothing can be deleted.
  wwDBGrid2->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Delete) {
      Key = 0;
      if (Editing() && HasTenders()) FPos.taCmPay.Delete();
    }
  };

  EditInput = new QLineEdit(this);
  EditInput->setObjectName(QStringLiteral("EditInput"));
  SpeedButtonStock = Button("SpeedButtonStock", [this] { StockLookup(); });
  SpeedButtonStock->setText(QStringLiteral("..."));
  EditQty = new TDBCalcEdit(this, QStringLiteral("EditQty"));
  EditQty->SetDisplayFormat(FDm.QtyMasksInUse().Display);
  EditQty->SetValue(0);
  DBEditTotalQty = Edit("DBEditTotalQty", Cm, "TotalQty", true);
  DBEditForItemTotal = Edit("DBEditForItemTotal", Cm, "ForItemTotal", true);
  DBEditDiscRate1 = Edit("DBEditDiscRate1", Cm, "DiscRate1", false);
  DBEditForDiscAmt1 = Edit("DBEditForDiscAmt1", Cm, "ForDiscAmt1", false);
  DBEditForTotalTaxAmt = Edit("DBEditForTotalTaxAmt", Cm, "ForTotalTaxAmt", true);
  DBEditForNetAmt = Edit("DBEditForNetAmt", Cm, "ForNetAmt", true);
  DBEditForDeposit = Edit("DBEditForDeposit", Cm, "ForDeposit", true);
  DBEditForBalance = Edit("DBEditForBalance", Cm, "ForBalance", true);
  DBEditRemark1 = Edit("DBEditRemark1", Cm, "Remark1", false);

  BitBtnSaveCash = Button("BitBtnSaveCash", [this] { SaveOrCash(); });
  BitBtnPay100 = Button("BitBtnPay100", [this] { PayCash(100); });
  BitBtnPay500 = Button("BitBtnPay500", [this] { PayCash(500); });
  BitBtnPay1000 = Button("BitBtnPay1000", [this] { PayCash(1000); });
  BitBtnUnionPay = Button("BitBtnUnionPay", [this] { PayCreditCard('U'); });
  BitBtnEPS = Button("BitBtnEPS", [this] { PayCreditCard('E'); });
  BitBtnVisa = Button("BitBtnVisa", [this] { PayCreditCard('V'); });
  BitBtnMaster = Button("BitBtnMaster", [this] { PayCreditCard('M'); });
  BitBtnAE = Button("BitBtnAE", [this] { PayCreditCard('A'); });
  BitBtnAE->setVisible(false);
  BitBtnDiners = Button("BitBtnDiners", [this] { PayCreditCard('D'); });
  BitBtnDiners->setVisible(false);
  BitBtnOctopus = Button("BitBtnOctopus", [this] { PayCreditCard('O'); });
  BitBtnCardOthers = Button("BitBtnCardOthers", [this] { SaveOrCash(); });
  BitBtnCardOthers->setVisible(false);
  BitBtnShowTotal = Button("BitBtnShowTotal", [this] {
    if (Editing()) FPos.ShowDisplay('T');
  });
  BitBtnChangeItem = Button("BitBtnChangeItem", [this] { ChangeItem(true); });
  BitBtnMember = Button("BitBtnMember", [this] {
    MemberLookup();
    EditInput->setFocus();
  });
  BitBtnDiscount = Button("BitBtnDiscount", [this] {
    if (Editing()) DBEditForDiscAmt1->setFocus();
  });
  BitBtnQuantity = Button("BitBtnQuantity", [this] { EditQty->setFocus(); });
  BitBtnCurrency = Button("BitBtnCurrency", [this] { CurrencyKey(); });
  BitBtnSalesman = Button("BitBtnSalesman", [this] {
    if (Editing()) DBLookupComboSalesman->setFocus();
  });
  BitBtnPrint = Button("BitBtnPrint", [this] {
    if (!Editing()) TillPrinter().ShowPrintDialog(FPos);
  });
  BitBtnAdd = Button("BitBtnAdd", [this] { BitBtnAddClick(); });
  // The right-click menu: the printing and look-up commands of browse mode.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The mode is tested when a command is chosen, so the menu may open during a sale but its
  // commands do nothing then.
  auto MenuItem = [&](const char* Name, std::function<void()> Do) {
    QAction* A = PopupMenu1->addAction(QString());
    A->setObjectName(QString::fromLatin1(Name));
    Connect(A, &QAction::triggered, [this, Do = std::move(Do)] {
      if (!Editing()) Do();
    });
    return A;
  };
  PrintCashMemo1 = MenuItem("PrintCashMemo1", [this] { TillPrinter().ShowPrintDialog(FPos); });
  SearchCashMemo1 = MenuItem("SearchCashMemo1", [this] { MemoLookup(); });
  ModifySalesMemoFormat1 = MenuItem("ModifySalesMemoFormat1", [this] { TillPrinter().DesignLayout(FPos); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  Connect(this, &QWidget::customContextMenuRequested, [this](const QPoint& At) { PopupMenu1->popup(mapToGlobal(At)); });
  BitBtnEdit = Button("BitBtnEdit", [this] { BitBtnEditClick(); });
  BitBtnDel = Button("BitBtnDel", [this] { BitBtnDelClick(); });
  BitBtnCancel = Button("BitBtnCancel", [this] { BitBtnCancelClick(); });
  BitBtnSave = Button("BitBtnSave", [this] { BitBtnSaveClick(); });
  BitBtnExit = Button("BitBtnExit", [this] { close(); });

  // Header
  auto* Header = new QGridLayout;
  int Col = 0;
  // Label and control go into Col and Col + 1, so changing Col starts the next block. The second
  // block starts at 3 because the search button stands in column 2.
  auto Pair = [&](const char* LabelName, QWidget* W, int Row) {
    Header->addWidget(Label(LabelName), Row, Col);
    Header->addWidget(W, Row, Col + 1);
  };
  Pair("lbBillNo", DBEditBillNo, 0);
  Header->addWidget(SpeedButtonSearch, 0, 2);
  Pair("lbBillDate", DBEditBillDate, 1);
  Pair("lbBillTime", DBEditBillTime, 2);
  Col = 3;
  Pair("lbShift", DBEditShift, 0);
  Pair("lbCurCode", DBLookupComboCurCode, 1);
  Pair("lbCurRate", DBEditCurRate, 2);
  Col = 5;
  Pair("lbSalesman", DBLookupComboSalesman, 0);
  Pair("lbCashier", DBEditCashier, 1);
  Pair("lbMCode", DBEditMCode, 2);
  Col = 7;
  Pair("lbRevision", DBEditRevision, 0);
  Pair("lbModifiedDate", DBEditModifiedDate, 1);
  Pair("lbModifiedBy", DBEditModifiedBy, 2);
  Header->addWidget(DBCheckBoxVoid, 0, 9);
  Header->addWidget(DBNavigator1, 1, 9, 2, 1);
  // A refusal names the control by the caption beside it.
  NameControlsByCaptions(*Header);

  auto* Input = new QHBoxLayout;
  Input->addWidget(Label("lbInput"));
  Input->addWidget(EditInput, 3);
  Input->addWidget(SpeedButtonStock);
  Input->addWidget(Label("lbQty"));
  Input->addWidget(EditQty, 1);
  QLabel* TotalQtyCaption = Label("lbTotalQty");
  // This row is not a grid that NameControlsByCaptions could take, so the caption is tied to its
  // field by hand.
  TotalQtyCaption->setBuddy(DBEditTotalQty);
  Input->addWidget(TotalQtyCaption);
  Input->addWidget(DBEditTotalQty, 1);

  auto* Totals = new QGridLayout;
  int Row = 0;
  // A call fills the next row, with a second field beside the first where one is given. Row ends
  // one past the last total, which is where the tender grid goes.
  auto Total = [&](const char* LabelName, QWidget* W, QWidget* Second = nullptr) {
    Totals->addWidget(Label(LabelName), Row, 0);
    if (Second) {
      Totals->addWidget(W, Row, 1);
      Totals->addWidget(Second, Row, 2);
    } else {
      Totals->addWidget(W, Row, 1, 1, 2);
    }
    ++Row;
  };
  Total("lbForItemTotal", DBEditForItemTotal);
  Total("lbDiscount", DBEditDiscRate1, DBEditForDiscAmt1);
  Total("lbForTotalTaxAmt", DBEditForTotalTaxAmt);
  Total("lbForNetAmt", DBEditForNetAmt);
  Total("lbForDeposit", DBEditForDeposit);
  Total("lbForBalance", DBEditForBalance);
  Total("lbRemark1", DBEditRemark1);
  NameControlsByCaptions(*Totals);
  Totals->addWidget(wwDBGrid2, Row, 0, 1, 3);
  Totals->setRowStretch(Row, 1);

  // The tender and command buttons in a band under the lines, six to a
  // row, the hidden ones taking no place.
  auto* Tenders = new QGridLayout;
  QPushButton* TenderButtons[] = {BitBtnSaveCash, BitBtnPay100,     BitBtnPay500,    BitBtnPay1000,  BitBtnUnionPay,
                                  BitBtnEPS,      BitBtnVisa,       BitBtnMaster,    BitBtnAE,       BitBtnDiners,
                                  BitBtnOctopus,  BitBtnCardOthers, BitBtnShowTotal, BitBtnChangeItem, BitBtnMember,
                                  BitBtnDiscount, BitBtnQuantity,   BitBtnCurrency,  BitBtnSalesman};
  int I = 0;
  for (QPushButton* B : TenderButtons) {
    // isHidden() picks out the buttons hidden above and not the rest, because the screen itself
    // has not been shown yet. Of the 19 buttons 3 are hidden, so 16 fill rows 0 to 2 and the
    // hidden ones share row 3, which is otherwise unused.
    if (B->isHidden()) {
      Tenders->addWidget(B, 3, 0);
      continue;
    }
    Tenders->addWidget(B, I / 6, I % 6);
    ++I;
  }
  // The lines take the width the totals leave: a till of 1024 pixels shows
  // every column of them (ApplyColumns lets the name give way).
  auto* Left = new QVBoxLayout;
  Left->addWidget(wwDBGrid1, 1);
  Left->addLayout(Tenders);
  auto* Right = new QWidget(this);
  Right->setObjectName(QStringLiteral("PanelTotals"));
  Right->setLayout(Totals);
  Totals->setContentsMargins(0, 0, 0, 0);
  Right->setFixedWidth(270);
  auto* Middle = new QHBoxLayout;
  Middle->addLayout(Left, 1);
  Middle->addWidget(Right);

  auto* Bottom = new QHBoxLayout;
  for (QPushButton* B : {BitBtnPrint, BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnCancel, BitBtnSave, BitBtnExit})
    Bottom->addWidget(B);

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Header);
  Layout->addLayout(Input);
  Layout->addLayout(Middle, 1);
  Layout->addLayout(Bottom);
  resize(1024, 740);

  // The look-ups: memos, stock items, members.
  wwLookupDialogCM = std::make_unique<TDBLookupDialog>(&FPos.taCm, this, QStringLiteral("wwLookupDialogCM"));
  wwLookupDialogCM->SetLookupField(QStringLiteral("BillNo"));
  wwLookupDialogStock =
      std::make_unique<TDBLookupDialog>(&FDm.taStockSearch, this, QStringLiteral("wwLookupDialogStock"));
  wwLookupDialogStock->SetLookupField(QStringLiteral("StockCode"));
  wwLookupDialogStock->SetMultiSelect(MultiSelect);
  wwLookupDialogVIP = std::make_unique<TDBLookupDialog>(&FDm.taVIP, this, QStringLiteral("wwLookupDialogVIP"));
  wwLookupDialogVIP->SetLookupField(QStringLiteral("MCode"));
}

void TfmCM::ApplyColumns() {
  const TsiCustomLang& T = siLangRT1;
  auto Title = [&](const char* Key) { return TColumnTitles(T.GetText(QString::fromLatin1(Key))); };
  // The quantity box has no label of its own: a refusal names it as the
  // lines' quantity column does.
  EditQty->setAccessibleName(T.GetText(QStringLiteral("colQty")));
  // The stock name has to stay second: the stretch below names section 1, counted from 0.
  wwDBGrid1->SetColumns({{QStringLiteral("StockCode"), 20, Title("colStockCode")},
                         {QStringLiteral("StockName"), 37, Title("colStockName")},
                         {QStringLiteral("Qty"), 10, Title("colQty")},
                         {QStringLiteral("Unit"), 4, Title("colUnit")},
                         {QStringLiteral("ForUnitPrice"), 10, Title("colUnitPrice")},
                         {QStringLiteral("ItemDisc"), 8, Title("colDiscount")},
                         {QStringLiteral("Amount"), 12, Title("colAmount")}});
  // The stock name gives way (or takes the room left) so that every other
  // column of the lines stays in view without scrolling.
  wwDBGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  DBLookupComboCurCode->SetDisplayColumns({{QStringLiteral("CURCODE"), 4, Title("colCur")},
                                           {QStringLiteral("CURRATE"), 13, Title("colRate")},
                                           {QStringLiteral("DESCRIPTION"), 40, Title("colDescription")}});
  DBLookupComboSalesman->SetDisplayColumns({{QStringLiteral("StaffCode"), 20, Title("colSalesman")},
                                            {QStringLiteral("EName"), 40, Title("colEName")},
                                            {QStringLiteral("CName"), 60, Title("colCName")}});
  wwDBGrid2->SetColumns({{QStringLiteral("CardType"), 12, Title("colPaidBy")},
                         {QStringLiteral("CurCode"), 5, Title("colCur")},
                         {QStringLiteral("ForPaidAmt"), 11, Title("colPayment")}});
  wwLookupDialogCM->SetColumns({{QStringLiteral("BillNo"), 20, Title("colBillNo")},
                                {QStringLiteral("BillDate"), 10, {}},
                                {QStringLiteral("BillTime"), 8, {}},
                                {QStringLiteral("Cashier"), 10, {}},
                                {QStringLiteral("CurCode"), 4, {}},
                                {QStringLiteral("CurRate"), 8, {}},
                                {QStringLiteral("ForItemTotal"), 12, {}},
                                {QStringLiteral("ForTotalTaxAmt"), 12, Title("colTotalTax")},
                                {QStringLiteral("ForDiscAmt1"), 12, Title("colDiscAmt")},
                                {QStringLiteral("ForNetAmt"), 12, Title("colNetAmt")},
                                {QStringLiteral("ForDeposit"), 12, Title("colDeposit")},
                                {QStringLiteral("ForBalance"), 12, Title("colBalance")}});
  wwLookupDialogStock->SetColumns({{QStringLiteral("StockCode"), 30, {}},
                                   {QStringLiteral("OnHandQty"), 10, Title("colOnHand")},
                                   {QStringLiteral("EName"), 40, Title("colStockEName")},
                                   {QStringLiteral("ESMALLUNIT"), 6, Title("colUnit")},
                                   {QStringLiteral("RUNITPRICE"), 10, Title("colRetail")},
                                   {QStringLiteral("PUNITPRICE"), 10, Title("colPromotion")},
                                   {QStringLiteral("MAXPRICE"), 10, {}},
                                   {QStringLiteral("MINPRICE"), 10, {}},
                                   {QStringLiteral("SAFETYQTY"), 10, Title("colSafety")}});
  wwLookupDialogVIP->SetColumns({{QStringLiteral("MCode"), 20, Title("colMCode")},
                                 {QStringLiteral("EName"), 30, {}},
                                 {QStringLiteral("CName"), 30, {}},
                                 {QStringLiteral("ID"), 15, Title("colID")},
                                 {QStringLiteral("TELNO"), 15, Title("colTelNo")},
                                 {QStringLiteral("DISCRATE"), 8, Title("colDiscRate")},
                                 {QStringLiteral("EXPIRYDATE"), 10, Title("colExpiry")}});
  wwLookupDialogCM->SetSearchField(QStringLiteral("BillNo"));
  wwLookupDialogStock->SetSearchField(QStringLiteral("StockCode"));
  wwLookupDialogVIP->SetSearchField(QStringLiteral("MCode"));
}

// ---- Showing and closing

void TfmCM::FormShow() {
  FPos.taCMSetup.First();
  const QString Mode = FPos.taCMSetup.IsEmpty() ? QString() : Str(FPos.taCMSetup, "POSDisplayMode");
  // An empty mode and "0" both turn the pole display off. ChinesePOSDisplay is read only when it
  // is on, which also keeps the field from being read when the set-up table is empty.
  FPos.EnableDisplay = !Mode.isEmpty() && Mode != QLatin1String("0");
  FPos.Chinese = FPos.EnableDisplay && Bool(FPos.taCMSetup, "ChinesePOSDisplay");
  // The display and the drawer this till's set-up names, for as long as
  // the screen is open.
  FPos.BeginDeviceSession();
  // Comes after BeginDeviceSession because it writes to the display. The defaults dialog then
  // opens on top, and FormShow does not return until it is closed.
  SetBtnToBrowseMode();
  FDefaults->exec();
}

bool TfmCM::FormCloseQuery() {
  // Closing in the middle of a memo asks the cancel question, and a No keeps the window open.
  if (Editing()) return BitBtnCancelClick();
  return true;
}

void TfmCM::FormClose() {
  TBusyCursor Busy;
  // The last text goes to the display while the device session is still open.
  FPos.ShowDisplay('B');
  FPos.EndDeviceSession();
  FPos.UnlinkMemoTables();
  FPos.UpdateGl = false;
  FPos.quCash.Close();
  FPos.TillScreen = nullptr;
}

void TfmCM::FocusControl(const QString& Name) {
  // A name that no control has is ignored. The names are the object names given in BuildControls,
  // so renaming a control there must be matched by whoever asks for it here.
  if (QWidget* W = ControlNamed(Name)) W->setFocus();
}

QWidget* TfmCM::ControlNamed(const QString& Name) const { return findChild<QWidget*>(Name); }

// ---- Modes

bool TfmCM::Editing() const { return memo_fields::Editing(FPos.taCm); }
// A closed table counts as empty, so callers need not test for one first. HasTenders works the
// same way.
bool TfmCM::HasLines() const { return FPos.taCMItem.Active() && !FPos.taCMItem.IsEmpty(); }
bool TfmCM::HasTenders() const { return FPos.taCmPay.Active() && !FPos.taCmPay.IsEmpty(); }

// Meant to be called with taCm already in edit. It disables what would move away from the memo and
// opens the lines. The bill number stays locked here, since an existing memo keeps its number;
// BitBtnAddClick unlocks it for a new one.
void TfmCM::SetBtnToEditMode() {
  for (QWidget* W : {static_cast<QWidget*>(BitBtnAdd), static_cast<QWidget*>(BitBtnEdit),
                     static_cast<QWidget*>(BitBtnDel), static_cast<QWidget*>(BitBtnExit),
                     static_cast<QWidget*>(DBNavigator1)})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  wwDBGrid1->SetReadOnly(false);
  FPos.dsCmItem.SetAutoEdit(true);
  FPos.ShowDisplay('E');
  EditInput->setFocus();
}

// The reverse of SetBtnToEditMode, and it also locks the bill number again. Editing() reads taCm
// and not the buttons, so this belongs after the memo has been saved or cancelled; otherwise the
// two would disagree.
void TfmCM::SetBtnToBrowseMode() {
  for (QWidget* W : {static_cast<QWidget*>(BitBtnAdd), static_cast<QWidget*>(BitBtnEdit),
                     static_cast<QWidget*>(BitBtnDel), static_cast<QWidget*>(BitBtnExit),
                     static_cast<QWidget*>(DBNavigator1)})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  wwDBGrid1->SetReadOnly(true);
  FPos.dsCmItem.SetAutoEdit(false);
  DBEditBillNo->SetReadOnly(true);
  FPos.ShowDisplay('E');
  EditInput->setFocus();
}

// ---- A new memo and its lines

bool TfmCM::BitBtnAddClick() {
  // False tells the caller that no memo was opened, and the scan, member and currency paths then
  // stop.
  if (!FDm.CheckNew(11100)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return false;
  }
  FDm.taCompany.First();
  // The new-record rule may refuse the date (a closed period).
  FPos.taCm.Append();
  // Reached once the append has succeeded. A refusal leaves by exception before this, and the
  // screen stays in browse mode.
  SetBtnToEditMode();
  DBEditBillNo->SetReadOnly(false);
  return true;
}

bool TfmCM::LocateStockByCode(const QString& Code) {
  // Leaves the cursor of taStockSearch on the item found, which EditInputEnter then reads. False
  // means that neither field held the code.
  TVODTable& Stock = FDm.taStockSearch;
  if (!Stock.Active()) Stock.Open();
  const Variant Key(Code.toStdU16String());
  // A bar code wins over another item's stock code.
  return Stock.Locate(QStringLiteral("BARCODE"), Key, {}) || Stock.Locate(QStringLiteral("StockCode"), Key, {});
}

void TfmCM::EditInputEnter() {
  const QString Code = EditInput->text();
  // Readies the input row for the next scan. It is used on each way out, so a quantity typed for
  // one item does not carry over to the next.
  auto Done = [&] {
    EditQty->SetValue(0);
    EditInput->clear();
    EditInput->setFocus();
  };
  if (Code.isEmpty()) return Done();
  EditQty->WriteChange();
  double Qty = EditQty->Value();
  // No quantity typed means one piece.
  if (Qty == 0) Qty = 1;
  if (!LocateStockByCode(Code)) {
    EditInput->clear();
    FDm.Texts().MessageDlg(QStringLiteral("InvaildStockCode"), mtInformation, {mbOK});
    return Done();
  }
  // Taken as the stock code even when a bar code was scanned, and copied before a new memo is
  // opened.
  const QString StockCode = Str(FDm.taStockSearch, "StockCode");
  if (!Editing() && !BitBtnAddClick()) return Done();
  const bool Accumulate = !FPos.taCMSetup.IsEmpty() && Bool(FPos.taCMSetup, "AccStockQty");
  // Runs before AddLine: code and quantity are already copied, and if the line is refused by an
  // exception the input row is still ready.
  Done();
  // The line's own post shows it on the pole display.
  AddLine(StockCode, Qty, Accumulate && HasLines());
}

// Without Accumulate the scan gets a row of its own, or fills the row already in edit. With it,
// the row that holds the same stock code grows: a row of 2 scanned with 3 becomes 5.
void TfmCM::AddLine(const QString& StockCode, double Qty, bool Accumulate) {
  TDataSet& Lines = FPos.taCMItem;
  if (!Accumulate) {
    if (!memo_fields::Editing(Lines)) Lines.Append();
    SetStr(Lines, "StockCode", StockCode);
    SetNum(Lines, "Qty", Qty);
  } else {
    bool Found = false;
    {
      TControlsDisabler Frozen(Lines);
      // A row still in edit is settled before the walk moves the cursor off it. A refusal throws
      // and ends the scan here.
      if (memo_fields::Editing(Lines)) PostOrCancelLine();
      for (Lines.First(); !Lines.Eof(); Lines.Next())
        if (Str(Lines, "StockCode") == StockCode) {
          Found = true;
          break;
        }
    }
    if (Found) {
      Lines.Edit();
    } else {
      Lines.Append();
      SetStr(Lines, "StockCode", StockCode);
    }
    SetNum(Lines, "Qty", Num(Lines, "Qty") + Qty);
  }
  if (Editing()) Lines.Post();
}

void TfmCM::StockLookup() {
  TDBLookupDialog& D = *wwLookupDialogStock;
  D.ClearSelectedRows();
  const bool Chosen = D.Execute();
  // A single choice goes into the input field and waits for Enter there, so it takes the same path
  // as a scan and can open a memo. Several choices become lines at once and need a memo already
  // open.
  if (!MultiSelect) {
    if (Chosen) EditInput->setText(QString::fromStdU16String(D.LookupValue().AsString()));
    EditInput->setFocus();
    return;
  }
  if (!Chosen || !Editing()) return;
  TDataSet& Stock = FDm.taStockSearch;
  for (const TBookmark& B : D.SelectedRows()) {
    Stock.GotoBookmark(B);
    // Items marked Close are passed over without a message. Unlike AddLine, this loop sets no
    // quantity.
    if (Bool(Stock, "Close")) continue;
    if (!memo_fields::Editing(FPos.taCMItem)) FPos.taCMItem.Append();
    SetStr(FPos.taCMItem, "StockCode", Str(Stock, "StockCode"));
    FPos.taCMItem.Post();
  }
  D.ClearSelectedRows();
  EditInput->setFocus();
}

void TfmCM::PostOrCancelLine() {
  TDataSet& Lines = FPos.taCMItem;
  if (!memo_fields::Editing(Lines)) return;
  // A row without a stock code is nothing to sell, so it is dropped instead of posted.
  if (Str(Lines, "StockCode").isEmpty()) {
    Lines.Cancel();
    return;
  }
  try {
    Lines.Post();
  } catch (const EAbort&) {
    // Refused (the line discount over the till's limit): the line stays
    // in edit and the cursor goes back to it, so the cashier corrects it
    // before anything else tries to post it again.
    wwDBGrid1->setFocus();
    // Thrown on so that callers about to pay or save stop here as well.
    throw;
  }
}

void TfmCM::InsertLineKey() {
  TDataSet& Lines = FPos.taCMItem;
  // Makes room in front of the current row by renumbering from the bottom up, so that a row moves
  // to a number nobody holds. With rows 1, 2, 3 and the cursor on 2, row 3 becomes 4 and row 2
  // becomes 3. FItemNo is then 2, the gap, and OFItemNo is 5, one past the last row. Rows above
  // the cursor keep their numbers.
  if (Lines.State() == dsEdit) Lines.Post();
  {
    TVODValueScope<bool> Inserting(InsertingItemLine, true);
    TControlsDisabler Frozen(Lines);
    const int B = static_cast<int>(Num(Lines, "ItemNo"));
    // A single row needs no walk: number 1 becomes 2, FItemNo is 1 and OFItemNo is 3.
    if (Lines.RecordCount() == 1) {
      Lines.Edit();
      SetNum(Lines, "ItemNo", B + 1);
      Lines.Post();
      FPos.FItemNo = B;
      FPos.OFItemNo = B + 2;
    } else {
      const TBookmark Current = Lines.GetBookmark();
      Lines.Last();
      const int E = static_cast<int>(Num(Lines, "ItemNo")) + 2;
      FPos.OFItemNo = E;
      int Next = E - 1;
      while (!Lines.Bof()) {
        const int No = static_cast<int>(Num(Lines, "ItemNo"));
        Lines.Edit();
        SetNum(Lines, "ItemNo", No == B ? B + 1 : Next);
        Lines.Post();
        // The current row is the last to move; the rows in front of it stay as they are.
        if (No == B) break;
        --Next;
        Lines.Prior();
      }
      FPos.FItemNo = B;
      Lines.GotoBookmark(Current);
    }
  }
  // Insert follows the block, so it runs with the flag restored, the controls released and FItemNo
  // and OFItemNo already set.
  Lines.Insert();
}

void TfmCM::ChangeItem(bool FromButton) {
  if (!Editing() || !HasLines()) return;
  // The key goes to the lines from the input field only; the button from
  // anywhere but the lines and their cell editors.
  QWidget* Focus = focusWidget();
  // A cell editor is a child of the grid, so the grid itself and what it contains are both tested.
  const bool InGrid = Focus != nullptr && (Focus == wwDBGrid1 || wwDBGrid1->isAncestorOf(Focus));
  if (FromButton ? !InGrid : Focus == EditInput) {
    FPos.taCMItem.First();
    wwDBGrid1->setFocus();
  } else {
    EditInput->setFocus();
  }
}

// ---- Member and currency

void TfmCM::MemberLookup() {
  TVODTable& Vip = FDm.taVIP;
  if (!Vip.Active()) Vip.Open();
  if (!wwLookupDialogVIP->Execute()) return;
  const TField* Expiry = F(Vip, "EXPIRYDATE");
  // The expiry day itself still counts, because a date must lie before today to be questioned. A
  // member without a date is taken as not expired. A Yes takes the member all the same.
  if (!Expiry->IsNull() && DateOf(Expiry->AsDateTime()) < Today() &&
      FDm.Texts().MessageDlg(QStringLiteral("MemExpired"), mtWarning, {mbYes, mbNo}, {Expiry->DisplayText()}) != mrYes)
    return;
  // Copied before a memo is opened, so the member is the one chosen whatever that does to the
  // tables.
  const QString Code = Str(Vip, "MCode");
  if (!Editing() && !BitBtnAddClick()) return;
  SetStr(FPos.taCm, "MCode", Code);
}

void TfmCM::CurrencyKey() {
  // With no memo open the key starts one, as a scan does: the currency
  // typed next belongs to the sale, not to the stock-code field.
  if (!Editing() && !BitBtnAddClick()) return;
  DBLookupComboCurCode->setFocus();
  DBLookupComboCurCode->selectAll();  // the code shown is typed over
}

void TfmCM::PickCurrency(const QString& Code) {
  TVODTable& Cur = FDm.taCurrency;
  // A code the currency table lacks is passed over without a message and the memo keeps its
  // currency.
  if (!Cur.Locate(QStringLiteral("CURCODE"), Variant(Code.toStdU16String()), {})) return;
  // A rate that is not positive would divide every price by it.
  if (Num(Cur, "CURRATE") <= 0) {
    FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    return;
  }
  SetStr(FPos.taCm, "CurCode", Code);
  SetNum(FPos.taCm, "CurRate", Num(Cur, "CURRATE"));
}

void TfmCM::CurrencyCloseUp() {
  if (!Editing()) return;
  // The box has already written the new code to the memo, so a refusal has to put the old one back
  // as well as leave the rate alone. After a good choice FCurCodeBefore moves on, so a second
  // choice in the same visit falls back to this one.
  const QString Chosen = Str(FPos.taCm, "CurCode");
  TVODTable& Cur = FDm.taCurrency;
  if (!Cur.Locate(QStringLiteral("CURCODE"), Variant(Chosen.toStdU16String()), {})) return;
  if (Num(Cur, "CURRATE") <= 0) {
    SetStr(FPos.taCm, "CurCode", FCurCodeBefore);
    FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    return;
  }
  FCurCodeBefore = Chosen;
  SetNum(FPos.taCm, "CurRate", Num(Cur, "CURRATE"));
}

void TfmCM::UpdateUnitPrice() {
  TDataSet& Lines = FPos.taCMItem;
  TDataSet& Tenders = FPos.taCmPay;
  // The memo's CurCode and CurRate must both be the new ones by now, since they are written into
  // the tenders below. A rate of 0 or less changes nothing, because prices are divided by it.
  const double Rate = Num(FPos.taCm, "CurRate");
  if (Rate <= 0) return;
  {
    TVODValueScope<bool> Inserting(InsertingItemLine, true);
    TVODValueScope<bool> Updating(UpdatingUnitPrices, true);
    TControlsDisabler Frozen(Lines);
    const TBookmark Current = Lines.IsEmpty() ? TBookmark() : Lines.GetBookmark();
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
      // A row with neither price nor cost has nothing to convert. The foreign price is worked out
      // from the local one: 665.34 at a rate of 7.8 gives 85.30.
      if (Num(Lines, "ForUnitPrice") == 0 && Num(Lines, "ForCostPrice") == 0) continue;
      Lines.Edit();
      if (Num(Lines, "ForUnitPrice") != 0) SetNum(Lines, "ForUnitPrice", Num(Lines, "UnitPrice") / Rate);
      if (Num(Lines, "ForCostPrice") != 0) {
        SetNum(Lines, "ForCostPrice", Num(Lines, "CostPrice") / Rate);
        SetNum(Lines, "ForTotalCost", RoundMoney(Num(Lines, "Qty") * Num(Lines, "ForCostPrice")));
      }
      // The line's amounts in the new currency give its local amounts, as
      // a line rung at this rate from the start has them: keeping the old
      // local amount would leave the memo's local total apart from what
      // its tenders pay locally.
      const TCmLineCalc C = CmLineCalc(Num(Lines, "ItemDisc"), Num(Lines, "ForUnitPrice"), Num(Lines, "Qty"));
      const TCmLineLocal L = CmLineLocal(Rate, C.DiscountAmount, C.Amount);
      SetNum(Lines, "ForItemDiscAmt", C.DiscountAmount);
      SetNum(Lines, "ItemDiscAmt", L.ItemDiscAmt);
      SetNum(Lines, "NetItemAmt", L.NetItemAmt);
      SetNum(Lines, "TotalCost", RoundMoney(Num(Lines, "ForTotalCost") * Rate));
      Lines.Post();
    }
    // Run after the rows are posted, so that it finds their converted amounts.
    FPos.UpdateCmItemTotal();
    if (!Current.empty()) Lines.GotoBookmark(Current);
  }
  // The tenders keep their local amount, the money already taken, and get a new foreign one: 780
  // at a rate of 7.8 becomes 100. This is the reverse of the lines, whose local amounts follow
  // from the foreign ones.
  TControlsDisabler Frozen(Tenders);
  const TBookmark Current = Tenders.IsEmpty() ? TBookmark() : Tenders.GetBookmark();
  for (Tenders.First(); !Tenders.Eof(); Tenders.Next()) {
    if (Num(Tenders, "ForPaidAmt") == 0) continue;
    Tenders.Edit();
    SetStr(Tenders, "CurCode", Str(FPos.taCm, "CurCode"));
    SetNum(Tenders, "CurRate", Rate);
    SetNum(Tenders, "ForPaidAmt", RoundMoney(Num(Tenders, "PaidAmt") / Rate));
    Tenders.Post();
  }
  if (!Current.empty()) Tenders.GotoBookmark(Current);
}

// ---- Tenders

void TfmCM::SaveOrCash() {
  // In browse mode the same button and key start a new memo instead.
  if (!Editing()) {
    BitBtnAddClick();
    return;
  }
  // Saves when nothing is left to pay, allowing half a cent still owed but just 0.0005 overpaid. A
  // balance of -0.01 goes to PayCash, where the cash can be entered anew.
  const double Balance = Num(FPos.taCm, "ForBalance");
  if (Balance >= -0.0005 && Balance <= 0.005)
    BitBtnSaveClick();
  else
    PayCash(0);
}

void TfmCM::PayCash(double Amount) {
  if (!Editing() || !HasLines() || fmCash == nullptr) return;
  // A pending line changes the balance, so it is settled before the balance is read. If it is
  // refused, the exception ends the payment here.
  PostOrCancelLine();
  TDataSet& Cm = FPos.taCm;
  // With nothing left to pay there is no cash to take, and the memo goes straight to saving.
  if (InBalance(Num(Cm, "ForBalance"), 0.0005)) return BitBtnSaveClick();
  FPos.ShowDisplay('T');
  fmCash->DBEditTotalAmount->SetDataSource(&FPos.dsCM);
  fmCash->DBEditTotalAmount->SetDataField(QStringLiteral("ForBalance"));
  double CashRow = 0;
  bool HasCash = false;
  {
    TDataSet& Rows = FPos.taCmPay;
    TControlsDisabler Frozen(Rows);
    for (Rows.First(); !Rows.Eof(); Rows.Next())
      if (Str(Rows, "CardType") == QLatin1String("CASH")) {
        HasCash = true;
        CashRow = Num(Rows, "ForPaidAmt");
        break;
      }
  }
  // The balance has the earlier cash row already taken off, so that row is added back to show what
  // cash has to cover. ApplyCashTender works with the same sum.
  const double Balance = Num(Cm, "ForBalance");
  fmCash->LabelTotalAmt->setText(Str(Cm, "CurCode") +
                                 QString::fromStdU16String(FormatFloat(u"#,##0.00", Balance + CashRow)));
  // The field opens with the button's note, else with what was handed over before, else with the
  // balance. A cash row of 90 with change of 10 brings back 100.
  fmCash->EditPaid->SetValue(Amount != 0 ? Amount : HasCash ? CashRow + Num(Cm, "ChangeAmt") : Balance);
  fmCash->Issuer = QLatin1Char('S');
  fmCash->exec();
  FPos.OpenDrawer();
  // ApplyCashTender has written ChangeAmt and the cash dialog has filled the labels, so the change
  // dialog just has to be shown.
  if (Num(Cm, "ChangeAmt") != 0 && fmChange != nullptr) fmChange->exec();
  // The balance is read again after the tender. A part payment leaves some of it, and the memo
  // stays open for the next tender.
  if (InBalance(Num(Cm, "ForBalance"), 0.0005)) BitBtnSaveClick();
}

void TfmCM::PayCreditCard(char Card) {
  if (!Editing() || !HasLines() || fmCard == nullptr) return;
  PostOrCancelLine();
  const TTenderKind* Kind = TenderKindOf(Card);
  // A letter that kTenders does not list does nothing.
  if (Kind == nullptr) return;
  TDataSet& Cm = FPos.taCm;
  FPos.ShowDisplay('T');
  FPos.CardType.clear();
  // Set before the dialog opens: CheckNumber may replace the code by that of the number typed, and
  // AppendTender writes whatever is then in it.
  FPos.CardType = QString::fromLatin1(Kind->Code);
  const QString Caption = QString::fromLatin1(Kind->Caption);
  fmCard->DBEditTotalAmount->SetDataSource(&FPos.dsCM);
  fmCard->DBEditTotalAmount->SetDataField(QStringLiteral("Balance"));
  fmCard->LabelPayTaye->setText(Caption);
  // A card is charged in local currency, so this uses Balance where cash uses ForBalance. InvAmt
  // is the limit the dialog holds the payment to.
  fmCard->ACEditPayment->SetValue(Num(Cm, "Balance"));
  fmCard->InvAmt = Num(Cm, "Balance");
  fmCard->ClearCard();
  fmCard->EditCardType->setText(Caption);
  if (fmCard->exec() != mrOk) return;
  // Hands over a figure still being typed before Value() is read.
  fmCard->ACEditPayment->WriteChange();
  const double Payment = fmCard->ACEditPayment->Value();
  // Comes before ClearCard, which would empty the fields this reads. A payment of 0 adds no row.
  if (Payment != 0) fmCard->AppendTender(FPos, Str(Cm, "CurCode"), Num(Cm, "CurRate"), Payment);
  fmCard->ClearCard();
  FPos.OpenDrawer();
  FPos.CardType.clear();
  fmCard->InvAmt = 0;
  // A wider band than for cash: the foreign amount of a card row is rounded from the local one and
  // can miss the balance by a fraction of a cent.
  if (InBalance(Num(Cm, "ForBalance"), 0.005)) BitBtnSaveClick();
}

void TfmCM::DeleteAllTenders() {
  if (FDm.Texts().MessageDlg(QStringLiteral("DelPayment"), mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  FDm.DeleteItems(&FPos.taCmPay);
}

// ---- Saving

bool TfmCM::CheckBeforePost() {
  // The refusals come first and the question about an open balance last, so the cashier is not
  // asked about a memo that will be refused anyway. A missing currency or line also puts the
  // cursor where it is to be entered.
  TDataSet& Cm = FPos.taCm;
  if (Editing()) {
    if (Str(Cm, "CurCode").isEmpty() || F(Cm, "CurRate")->DisplayText().isEmpty()) {
      FDm.Texts().MessageDlg(QStringLiteral("InputCur"), mtInformation, {mbOK});
      DBLookupComboCurCode->setFocus();
      return false;
    }
    if (!HasLines()) {
      FDm.Texts().MessageDlg(QStringLiteral("NoItem"), mtInformation, {mbOK});
      EditInput->setFocus();
      return false;
    }
  }
  // A limit of 0, or no set-up record, means that the memo's discount rate is not limited.
  const double MaxDisc = FPos.taCMSetup.IsEmpty() ? 0 : Num(FPos.taCMSetup, "MaxTotalDiscount");
  if (MaxDisc != 0 && MaxDisc < Num(Cm, "DiscRate1")) {
    siLangRT1.MessageDlg(QStringLiteral("OverLineDiscount"), mtInformation, {mbOK});
    return false;
  }
  const double Balance = Num(Cm, "ForBalance");
  // A Yes saves the memo with its balance open. SaveOrCash lets a balance such as 0.004 through to
  // here, and it is asked about too, because the band here is 0.0005.
  if ((Balance >= 0.0005 || Balance <= -0.0005) &&
      FDm.Texts().MessageDlg(QStringLiteral("HaveBal"), mtWarning, {mbYes, mbNo},
                             {QString::fromStdU16String(FormatFloat(u"#,0.00", Balance))}) != mrYes)
    return false;
  return true;
}

void TfmCM::BitBtnSaveClick() {
  if (!Editing()) return;
  // A field being typed in hands its text over before the checks.
  if (auto* C = dynamic_cast<TDBControl*>(focusWidget())) C->WriteChange();
  // Settled before the checks, which read the lines and the balance. A refused line throws, and
  // nothing is saved.
  PostOrCancelLine();
  if (!CheckBeforePost()) return;
  // A new memo is numbered inside the save's transaction, so a failed or
  // killed save neither reserves a number nor steps the counter.
  FirstNo = Str(FPos.taCm, "BillNo");
  // A save that did not go through leaves the buttons in edit mode and prints nothing.
  if (!FPos.SaveMemo()) return;
  TempNo = FirstNo = QString();
  SetBtnToBrowseMode();
  // Printing comes after the save and the switch to browse mode. Without a set-up record the memo
  // is printed.
  if (FPos.taCMSetup.IsEmpty() || !Bool(FPos.taCMSetup, "DisablePrinting")) PrintMemo('P');
}

void TfmCM::PrintMemo(char Mode) {
  if (FPos.taCm.IsEmpty()) return;
  TillPrinter().PrintMemo(FPos, Str(FPos.taCm, "BillNo"), Mode);
}

// ---- Looking up, editing and voiding

bool TfmCM::MemoLookup() {
  // Memos another till saved since the screen opened are listed too.
  if (!Editing()) FPos.taCm.Refresh();
  // True leaves taCm on the memo chosen, which BitBtnEditClick and BitBtnDelClick then work on.
  if (!wwLookupDialogCM->Execute()) return false;
  FPos.taCm.SetIndexFieldNames(QStringLiteral("BillNo"));
  return true;
}

// A memo counts as paid as soon as one CMP record names its number, whatever the amount. The query
// is a separate one on the same session, so the cursors of the open tables stay where they are.
bool TfmCM::IsMemoPaid(const QString& BillNo) {
  TVODQuery Q;
  Q.SetSessionName(FDm.dbKRV.SessionName());
  Q.SetDatabaseName(FDm.dbKRV.DatabaseName());
  Q.SetSQLText(QStringLiteral("Select BillNo from CMP where BillNo=:BillNo"));
  Q.ParamByName(QStringLiteral("BillNo"))->SetAsString(BillNo);
  Q.Open();
  const bool Paid = !Q.Eof();
  Q.Close();
  return Paid;
}

// The memo under the cursor is tested, so the answer holds until the cursor moves. The first rule
// that applies shows its message and ends the test.
bool TfmCM::MayChange(bool ForEdit) {
  TDataSet& Cm = FPos.taCm;
  if (Str(Cm, "Status") == QLatin1String("O")) {
    siLangRT1.MessageDlg(QStringLiteral("OBCannotEdit"), mtInformation, {mbOK});
    return false;
  }
  // A voided memo is refused for editing but let through for BitBtnDelClick, which can lift the
  // void again.
  if (ForEdit && Bool(Cm, "Void")) {
    siLangRT1.MessageDlg(QStringLiteral("CannotEdit"), mtInformation, {mbOK});
    return false;
  }
  // The ledger period matters only when this till posts to the ledger and the memo's Status is P.
  if (FPos.UpdateGl && Str(Cm, "Status") == QLatin1String("P") && !FDm.CheckActivePeriod(Str(Cm, "AcPeriod"))) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return false;
  }
  if (IsMemoPaid(Str(Cm, "BillNo"))) {
    FDm.Texts().MessageDlg(QStringLiteral("NoEdit"), mtInformation, {mbOK});
    return false;
  }
  return true;
}

void TfmCM::BitBtnEditClick() {
  if (!FDm.CheckEdit(11100)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FPos.taCm.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  if (!MayChange(true)) return;
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo},
                             {Str(FPos.taCm, "BillNo")}) != mrYes)
    return;
  // Another till may have changed the memo meanwhile.
  FPos.taCm.Refresh();
  FPos.taCMItem.Refresh();
  FPos.taCmPay.Refresh();
  FPos.taCm.Edit();
  // The buttons change once Edit has succeeded; if it throws, the screen stays in browse mode.
  SetBtnToEditMode();
}

void TfmCM::BitBtnDelClick() {
  if (!FDm.CheckDelete(11100)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FPos.taCm.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  if (!MayChange(false)) return;
  // The cashier picks the memo to void here, and a cancelled look-up changes nothing.
  if (!MemoLookup()) return;
  // The look-up may have chosen another memo than the one checked above:
  // the checks hold for the memo that is voided.
  if (!MayChange(false)) return;
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo},
                             {Str(FPos.taCm, "BillNo")}) != mrYes)
    return;
  FPos.taCm.Refresh();
  FPos.taCMItem.Refresh();
  FPos.taCmPay.Refresh();
  FPos.taCm.Edit();
  // Voiding keeps the memo and flips its flag, so doing it again to a voided memo brings it back.
  SetBool(FPos.taCm, "Void", !Bool(FPos.taCm, "Void"));
  // A save that did not go through can leave taCm in edit. The flipped flag is then dropped, so
  // that the browse mode set next matches the table.
  if (!FPos.SaveMemo() && Editing()) FPos.taCm.Cancel();
  SetBtnToBrowseMode();
}

bool TfmCM::BitBtnCancelClick() {
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) return false;
  // A memo is numbered only inside its save's transaction: an abandoned
  // one has reserved no number and stepped no counter, so there is
  // nothing to give back.
  if (memo_fields::Editing(FPos.taCMItem)) FPos.taCMItem.Cancel();
  // The line has been given up before the memo it belongs to. Browse mode follows once both are
  // out of edit.
  if (Editing()) FPos.taCm.Cancel();
  SetBtnToBrowseMode();
  TempNo = FirstNo = QString();
  return true;
}

// ---- Keys

bool TfmCM::event(QEvent* Event) {
  // The screen's keys must reach it rather than the menus' shortcuts and
  // the buttons' mnemonics.
  if (Event->type() == QEvent::ShortcutOverride && IsTenderScreenKey(static_cast<QKeyEvent*>(Event))) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, which can
    // then reach FormKeyDown, instead of firing a shortcut.
    Event->accept();
    return true;
  }
  return TForm::event(Event);
}

bool TfmCM::FormKeyDown(QKeyEvent* K) {
  // Keypad keys carry a modifier of their own. If it stayed in, keypad Enter and keypad digits
  // would match none of the combinations below, which compare the modifiers exactly.
  const Qt::KeyboardModifiers Mods = K->modifiers() & ~Qt::KeypadModifier;
  const int Key = K->key();
  const bool Plain = Mods == Qt::NoModifier;
  const bool Alt = Mods == Qt::AltModifier;
  const bool Ctrl = Mods == Qt::ControlModifier;
  const bool Edit = Editing();
  QWidget* Focus = focusWidget();
  const bool Enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
  if (Enter && Plain) {
    if (Focus == EditInput) {
      EditInputEnter();
      return true;
    }
    if (Focus == EditQty) {
      // A refused quantity stays in its box to be put right.
      if (EditQty->WriteChange()) EditInput->setFocus();
      return true;
    }
    // A code typed whole into the currency or salesman box is taken at
    // Enter, and the next scan goes to the input; a code the box refuses,
    // or one it opens its list on, stays with the box.
    for (TDBLookupCombo* C : {DBLookupComboCurCode, DBLookupComboSalesman})
      if (Focus == C && !C->WantsKey(K) && !C->ListChooses()) {
        // The list is closed without taking its row, so that the code typed is the one handed
        // over.
        if (C->ListVisible()) C->CloseUp(false);
        if (C->WriteChange()) EditInput->setFocus();
        return true;
      }
    // These fields hand over their text and send the cursor back to the input, so Enter in them
    // returns the cashier to scanning.
    for (QWidget* W : {static_cast<QWidget*>(DBEditBillNo), static_cast<QWidget*>(DBEditBillDate),
                       static_cast<QWidget*>(DBEditBillTime), static_cast<QWidget*>(DBEditShift),
                       static_cast<QWidget*>(DBEditDiscRate1), static_cast<QWidget*>(DBEditForDiscAmt1),
                       static_cast<QWidget*>(DBEditRemark1)})
      if (Focus == W) {
        if (auto* C = dynamic_cast<TDBControl*>(W)) C->WriteChange();
        EditInput->setFocus();
        return true;
      }
    return false;
  }
  if (Key == Qt::Key_Escape && Plain) {
    // A grid's cell editor takes Esc first.
    // On the lines outside a cell editor, a line still in edit (one
    // refused on its way out) is given up first, as a grid does; the memo
    // stays.
    const bool OnLines = Focus == wwDBGrid1 || Focus == wwDBGrid1->viewport();
    if (OnLines && memo_fields::Editing(FPos.taCMItem)) {
      FPos.taCMItem.Cancel();
      return true;
    }
    if (Focus && (wwDBGrid1->isAncestorOf(Focus) || wwDBGrid2->isAncestorOf(Focus))) return false;
    if (auto* C = dynamic_cast<TDBControl*>(Focus); C && C->WantsKey(K)) return false;
    // Escape that no control needs goes to the screen: it cancels the memo while selling and
    // closes the screen while browsing.
    if (Edit)
      BitBtnCancelClick();
    else
      close();
    return true;
  }
  if (Alt && Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    // The digit is the index into the table, so Alt+2 gives V, the Visa tender. In browse mode the
    // key is used up and does nothing.
    if (Edit) PayCreditCard(kAltDigitTenders[Key - Qt::Key_0]);
    return true;
  }
  if (Ctrl && Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    // Indexed the same way: Ctrl+2 picks USD.
    if (Edit) PickCurrency(QString::fromLatin1(kCtrlDigitCurrencies[Key - Qt::Key_0]));
    return true;
  }
  switch (Key) {
    case Qt::Key_F2:
      if (Plain) SaveOrCash();
      else if (Alt && Edit) FPos.ShowDisplay('T');
      else if (Ctrl && Edit) BitBtnSaveClick();
      else return false;
      return true;
    case Qt::Key_F3:
      if (Plain && !Edit) {
        // F3 leads from the look-up straight into editing the memo found; a cancelled look-up
        // stops there.
        if (MemoLookup()) BitBtnEditClick();
      } else if (Alt && Edit) {
        ChangeItem();
      } else if (Ctrl) {
        // Works in browse mode as well, because CurrencyKey opens a memo when none is open.
        CurrencyKey();
      } else {
        return false;
      }
      return true;
    case Qt::Key_F4:
      if (!Plain || Edit) return false;
      BitBtnDelClick();
      return true;
    case Qt::Key_F5:
      if (Alt) StockLookup();
      else if (Plain && !Edit) MemoLookup();
      else return false;
      return true;
    case Qt::Key_F6:
      if (Plain) {
        DBLookupComboSalesman->setFocus();
        DBLookupComboSalesman->selectAll();
      } else if (Alt) {
        MemberLookup();
        EditInput->setFocus();
      } else {
        return false;
      }
      return true;
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
    case Qt::Key_F10:
    case Qt::Key_F11:
      if (Alt) {
        // Qt numbers the function keys in sequence, so F7 is index 0: Alt+F7 pays with 10 and
        // Alt+F9 with 100.
        if (Edit) PayCash(kAltFunctionNotes[Key - Qt::Key_F7]);
        return true;
      }
      if (Key == Qt::Key_F11 && Edit && (Plain || Ctrl)) {
        // The figure shown is typed over, not added to.
        TDBEdit* E = Plain ? DBEditForDiscAmt1 : DBEditDiscRate1;
        E->setFocus();
        E->selectAll();
        return true;
      }
      if (!Plain || Edit) return false;
      // Reached with a plain key while browsing. F7 and F11 have no use there and are passed on.
      if (Key == Qt::Key_F8) TillPrinter().DesignLayout(FPos);
      else if (Key == Qt::Key_F9) PrintMemo('V');
      else if (Key == Qt::Key_F10) PrintMemo('P');
      else return false;
      return true;
    case Qt::Key_F12:
      if (Alt) {
        if (Edit && HasTenders()) DeleteAllTenders();
        return true;
      }
      if (Ctrl) {
        if (Edit && HasTenders()) wwDBGrid2->setFocus();
        return true;
      }
      // Open in browse mode too, because a scan that starts a memo takes the quantity standing in
      // this box.
      EditQty->setFocus();
      EditQty->selectAll();
      return true;
    default:
      return false;
  }
}

void RegisterTillCommand() {
  // The dispatcher has checked the read right already.
  CommandDispatcher().Register(QStringLiteral("SalesMemoEntry1"), [](TMainFormBase& Main, const TMenuEntry&) {
    // Without the data modules the command does nothing, as the screen takes both by reference.
    if (dm == nullptr || dmPOS == nullptr) return;
    ShowModalForm<TfmCM>(*dm, *dmPOS, Main.Window());
  });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallTillCommand(TCommandInstaller::kTill, RegisterTillCommand);
