/*
 * Shows one last-price row in read-only fields and turns the user's choice into mrYes or mrNo. The
 * constructor builds the controls under the names it is given and binds the edits to the data
 * source. The company's currency is not part of that row, so a callback supplies it whenever the
 * form shows. ShowModal then runs the dialog and reduces its result to the two answers.
 */
#include "trade/unit_price_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "platform/ui/db_edit.h"
#include "trade/trade_data_module.h"

// Runs while the base class arguments are evaluated, so the resource is registered before TForm
// receives the path.
static QString UnitPriceTexts(const char* Path) {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(trade);
  return QString::fromLatin1(Path);
}

const TUnitPriceDialogNames& SalesUnitPriceNames() {
  // Filled by position: the order must match the struct's fields. All are const char*, so a
  // swapped pair would still compile.
  static const TUnitPriceDialogNames Names{"fmUnitPrice",     ":/trade/unit_price_dialog.lang",
                                           "DBEditCurCode",   "DBEditForUnitPrice",
                                           "DBEditDiscRate",  "EditCompanyCurCode",
                                           "DBEditUnitPrice", "DBEditBillNo",
                                           "DBEditBillDate",  "BitBtnLastPrice",
                                           "BitBtnDefaultPrice"};
  return Names;
}

TfmUnitPrice::TfmUnitPrice(TDataSource& LastPrices, std::function<QString()> CompanyCurrency, QWidget* parent,
                           const TUnitPriceDialogNames& Names)
    : TForm(parent, UnitPriceTexts(Names.TextTable), QString::fromLatin1(Names.Form)),
      FCompanyCurrency(std::move(CompanyCurrency)) {
  // A question to answer with one of the two buttons: no border icons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  // Without focus the edits stay out of the tab order, which leaves only the two buttons.
  auto Edit = [&](const char* Name, const char* Field, int Width) {
    auto* E = new TDBEdit(this, QString::fromLatin1(Name));
    E->SetDataSource(&LastPrices);
    E->SetDataField(QString::fromLatin1(Field));
    E->setReadOnly(true);
    E->setFocusPolicy(Qt::NoFocus);
    E->setFixedWidth(Width);
    return E;
  };
  auto Label = [&](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  lbLastPrice = Label("lbLastPrice");
  lbAnd = Label("lbAnd");
  lbBillNo = Label("lbBillNo");
  DBEditCurCode = Edit(Names.CurCode, "CURCODE", 60);
  DBEditForUnitPrice = Edit(Names.ForPrice, "FORUNITPRICE", 110);
  DBEditDiscRate = Edit(Names.DiscRate, "DISCRATE", 80);
  DBEditUnitPrice = Edit(Names.LocalPrice, "UNITPRICE", 110);
  DBEditBillNo = Edit(Names.BillNo, "BILLNO", 110);
  DBEditBillDate = Edit(Names.BillDate, "BILLDATE", 110);
  // A plain line edit, not a data-bound one: FormShow fills it from the callback.
  EditCompanyCurCode = new QLineEdit(this);
  EditCompanyCurCode->setObjectName(QString::fromLatin1(Names.LocalCurrency));
  EditCompanyCurCode->setReadOnly(true);
  EditCompanyCurCode->setFocusPolicy(Qt::NoFocus);
  EditCompanyCurCode->setFixedWidth(60);

  // Row 0 holds the CURCODE price and discount, row 1 the company currency and UNITPRICE, row 2
  // the bill.
  auto* Grid = new QGridLayout;
  Grid->addWidget(lbLastPrice, 0, 0);
  Grid->addWidget(DBEditCurCode, 0, 1);
  Grid->addWidget(DBEditForUnitPrice, 0, 2);
  Grid->addWidget(lbAnd, 0, 3, Qt::AlignCenter);
  Grid->addWidget(DBEditDiscRate, 0, 4);
  Grid->addWidget(EditCompanyCurCode, 1, 1);
  Grid->addWidget(DBEditUnitPrice, 1, 2);
  Grid->addWidget(lbBillNo, 2, 0);
  Grid->addWidget(DBEditBillNo, 2, 1, 1, 2);
  Grid->addWidget(DBEditBillDate, 2, 3, 1, 2);

  BitBtnLastPrice = new QPushButton(this);
  BitBtnLastPrice->setObjectName(QString::fromLatin1(Names.LastPriceButton));
  BitBtnDefaultPrice = new QPushButton(this);
  BitBtnDefaultPrice->setObjectName(QString::fromLatin1(Names.DefaultPriceButton));
  BitBtnLastPrice->setDefault(true);
  Connect(BitBtnLastPrice, &QPushButton::clicked, [this] { done(mrYes); });
  Connect(BitBtnDefaultPrice, &QPushButton::clicked, [this] { done(mrNo); });
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(BitBtnLastPrice);
  Buttons->addWidget(BitBtnDefaultPrice);
  Buttons->addStretch();

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Grid);
  Layout->addLayout(Buttons);
  // Comes last because the labels and buttons get no text above and must exist to be translated.
  TranslateControls();
}

void TfmUnitPrice::FormShow() {
  // Calling an empty std::function would throw, so without a callback the field is left blank.
  EditCompanyCurCode->setText(FCompanyCurrency ? FCompanyCurrency() : QString());
  BitBtnLastPrice->setFocus();
}

TModalResult TfmUnitPrice::ShowModal() {
  const int Result = exec();
  // Closing the window or pressing Esc ends exec() with Rejected, which becomes mrNo here.
  return Result == mrYes ? mrYes : mrNo;
}

std::shared_ptr<TLastPriceDialog> MakeUnitPriceDialog(TdmVNT& Module) {
  // The lambda holds Module by reference, so the module must outlive the dialog.
  return std::make_shared<TfmUnitPrice>(Module.dsLastPrice, [&Module] { return Module.CompanyCurrency(); });
}
