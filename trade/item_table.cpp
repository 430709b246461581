#include <QSet>
#include <exception>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

const QString kItemTable = QStringLiteral("subitems");

bool IsSalesKind(TTradeKind K) { return !TradeKind(K).PurchaseSide && K != tkSa; }

// The line table's place and its controls, given back however the walk
// over the lines ends.
class TLineWalk {
 public:
  explicit TLineWalk(TDataSet& Lines) : FLines(Lines) {
    if (!FLines.IsEmpty()) {
      FMark = FLines.GetBookmark();
      FMarked = true;
    }
    FLines.DisableControls();
  }
  ~TLineWalk() {
    FLines.EnableControls();
    try {
      if (FMarked && FLines.BookmarkValid(FMark)) FLines.GotoBookmark(FMark);
    } catch (...) {
      // The walk's own error, if any, is the one the caller sees.
    }
  }
  TLineWalk(const TLineWalk&) = delete;
  TLineWalk& operator=(const TLineWalk&) = delete;

 private:
  TDataSet& FLines;
  TBookmark FMark;
  bool FMarked = false;
};

}  // namespace

// ---- The line copy "subitems"

void TdmVNT::OpenItemTable() {
  const bool Missing = FMain.CreateTempTable(kItemTable);
  if (!FMain.MemDB.Connected()) FMain.MemDB.Open();
  if (Missing) {
    Tdm::TQueryLoan Query(FMain, FMain.quMemDB);
    Query->SetSQLText(QStringLiteral(
        " CREATE TABLE \"subitems\"  ( \"SqNo\" VARCHAR(20) COLLATE \"UNI\",  \"ItemNo\" FLOAT,  \"BillNo\" "
        "VARCHAR(20) COLLATE \"UNI\", \"ONo\" VARCHAR(20) COLLATE \"UNI\",  \"OItemNo\" FLOAT,  \"MARKS\" VARCHAR(20) "
        "COLLATE \"UNI\", \"STOCKCODE\" VARCHAR(30) COLLATE \"UNI\", \"ENAME\" VARCHAR(60) COLLATE \"UNI\",  "
        "\"UNITPRICE\" FLOAT, \"FORUNITPRICE\" FLOAT, \"NETITEMAMT\" FLOAT, \"QTY\" FLOAT, \"CompletedQty\" FLOAT, "
        "\"OpeningQTy\" FLOAT, \"UNIT\" VARCHAR(8) COLLATE \"UNI\",  \"ITEMDISC\" FLOAT, \"ITEMDISCAMT\" FLOAT, "
        "\"TAXRATE\" FLOAT, \"TAXAMT\" FLOAT, \"Taxable\" BOOLEAN, \"Completed\" BOOLEAN, \"FORITEMDISCAMT\" FLOAT, "
        "\"COSTPRICE\" FLOAT, \"FORCOSTPRICE\" FLOAT, \"TOTALCOST\" FLOAT, \"FORTOTALCOST\" FLOAT, \"SHIPEDQTY\" "
        "FLOAT, \"Opt\" VARCHAR(1) COLLATE \"UNI\",  CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"SQNo\", \"ItemNo\"))"));
    Query->ExecSQL();
  }
  if (taItem.Active()) return;
  taItem.FieldDefs().Clear();
  taItem.SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
  taItem.Open();
}

void TdmVNT::CloseItemTable() {
  taItem.Close();
  // The table lives in memory and goes with the program anyway: a drop
  // that fails leaves nothing behind worth a message.
  try {
    if (FMain.CreateTempTable(kItemTable)) return;
    Tdm::TQueryLoan Query(FMain, FMain.quMemDB);
    Query->Close();
    Query->SetSQLText(QStringLiteral(" Drop TABLE \"subitems\" "));
    Query->ExecSQL();
  } catch (...) {
  }
}

void TdmVNT::KeepLineBeforeEdit(TTradeKind K) {
  if (K != tkSr && K != tkVr) return;
  if (InsertingItemLine || (ImportingData && !UpdatingUnitPrices) || FKinds[K].Header.State() != dsEdit) return;
  const bool Sales = K == tkSr;
  if (FKinds[K].Lines.FieldByName(Sales ? QStringLiteral("SONO") : QStringLiteral("PONO"))->AsString().isEmpty())
    return;
  KeepReturnLine(K, QString());
}

void TdmVNT::KeepReturnLine(TTradeKind K, const QString& Opt) {
  TVODTable& Line = FKinds[K].Lines;
  const bool Sales = K == tkSr;
  if (!taItem.Active()) OpenItemTable();
  const Variant Key(Variant::Array{Line.FieldByName(QStringLiteral("SqNo"))->AsVariant(),
                                   Line.FieldByName(QStringLiteral("ItemNo"))->AsVariant()});
  // Only the first copy counts: it is the line before the edit.
  if (taItem.Locate(QStringLiteral("SqNo;ItemNo"), Key, {})) return;
  taItem.Append();
  try {
    auto Copy = [&](const char* Name) {
      const QString N = QString::fromLatin1(Name);
      taItem.FieldByName(N)->SetAsVariant(Line.FieldByName(N)->AsVariant());
    };
    for (const char* Name :
         {"SqNo", "ItemNo", "BillNo", "StockCode", "Ename", "Marks", "UnitPrice", "ForUnitPrice", "NetItemAmt", "Qty",
          "Unit", "ItemDisc", "ItemDiscAmt", "ForItemDiscAmt", "Taxable", "TaxRate", "TaxAmt"})
      Copy(Name);
    // A sales return's line carries its costs, which its reversal needs.
    if (Sales)
      for (const char* Name : {"TotalCost", "ForTotalCost", "CostPrice", "ForCostPrice"}) Copy(Name);
    taItem.FieldByName(QStringLiteral("ONo"))
        ->SetAsVariant(Line.FieldByName(Sales ? QStringLiteral("SONO") : QStringLiteral("PONO"))->AsVariant());
    taItem.FieldByName(QStringLiteral("OItemNo"))
        ->SetAsVariant(Line.FieldByName(Sales ? QStringLiteral("SOITEMNO") : QStringLiteral("POITEMNO"))->AsVariant());
    if (!Opt.isEmpty()) taItem.FieldByName(QStringLiteral("Opt"))->SetAsString(Opt);
    taItem.Post();
  } catch (...) {
    taItem.Cancel();
    throw;
  }
}

// ---- Re-pricing at a new exchange rate

void TdmVNT::UpdateUnitPrice(TTradeKind K) {
  TVODTable& Lines = FKinds[K].Lines;
  // The flags outlive the walk: the controls repaint and the line comes
  // back while the line events still stand aside.
  FlagScope Inserting(InsertingItemLine, true);
  FlagScope Updating(UpdatingUnitPrices, true);
  TLineWalk Walk(Lines);
  TField* ForPrice = Lines.FieldByName(QStringLiteral("ForUnitPrice"));
  TField* Price = Lines.FieldByName(QStringLiteral("UnitPrice"));
  // The sales kinds carry a document-currency cost that follows the rate
  // too; the purchase windows re-price the selling side only.
  const bool Costs = IsSalesKind(K);
  TField* ForCost = Costs ? Lines.FieldByName(QStringLiteral("ForCostPrice")) : nullptr;
  for (Lines.First(); !Lines.Eof(); Lines.Next()) {
    const bool PriceSet = ForPrice->AsFloat() != 0;
    const bool CostSet = ForCost != nullptr && ForCost->AsFloat() != 0;
    if (!PriceSet && !CostSet) continue;
    // Worked out before the edit: a refused rate leaves the line alone.
    const double NewPrice = PriceSet ? ByCurRate(K, Price->AsFloat()) : 0;
    const double NewCost = CostSet ? ByCurRate(K, Lines.FieldByName(QStringLiteral("CostPrice"))->AsFloat()) : 0;
    Lines.Edit();
    try {
      if (PriceSet) ForPrice->SetAsFloat(NewPrice);
      if (CostSet) {
        ForCost->SetAsFloat(NewCost);
        Lines.FieldByName(QStringLiteral("ForTotalCost"))
            ->SetAsFloat(RoundMoney(Lines.FieldByName(QStringLiteral("Qty"))->AsFloat() * NewCost));
      }
      Lines.Post();
    } catch (...) {
      if (Lines.State() == dsEdit) Lines.Cancel();
      throw;
    }
  }
  UpdateItemTotal(K);
}

// ---- The quotation's number

bool TdmVNT::CheckInvoiceNo() {
  TVODTable& Header = taQuot;
  TField* BillNo = Header.FieldByName(QStringLiteral("BillNo"));
  const QString Entered = BillNo->AsString();
  QString Candidate = Entered;
  {
    // The number is a parameter: what a user typed never becomes SQL.
    Tdm::TQueryLoan Query(FMain, FMain.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("Select BillNo from Quot where BillNo >= :BillNo Order by BillNo;"));
    Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(Entered);
    Query->Open();
    QSet<QString> Taken;
    for (Query->First(); !Query->Eof(); Query->Next())
      Taken.insert(Query->FieldByName(QStringLiteral("BillNo"))->AsString());
    while (Taken.contains(Candidate)) Candidate = StepDocumentNo(Candidate, 20, u'+');
  }
  if (Candidate == Entered && Header.State() != dsInsert) return false;
  if (Candidate != Entered &&
      FMain.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Entered, Candidate}) != mrYes) {
    BillNo->SetAsString(QString());
    Abort();
  }
  BillNo->SetAsString(Candidate);
  TVODTable& Lines = taQuotItem;
  if (!Lines.IsEmpty()) {
    FlagScope Inserting(InsertingItemLine, true);
    TLineWalk Walk(Lines);
    TField* LineNo = Lines.FieldByName(QStringLiteral("BillNo"));
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
      if (LineNo->AsString() == Candidate) continue;
      Lines.Edit();
      LineNo->SetAsString(Candidate);
      Lines.Post();
    }
  }
  return Candidate != Entered;
}
