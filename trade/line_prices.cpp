#include "trade/line_prices.h"

#include <exception>
#include <optional>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/posting_support.h"
#include "core/books/quantity_breaks.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"
#include "trade/trade_posting.h"

namespace {

QString Str(const TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsString(); }
double Num(const TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name))->AsFloat(); }
void Put(TDataSet& D, const char* Name, double Value) { D.FieldByName(QString::fromLatin1(Name))->SetAsFloat(Value); }

Variant Text(const QString& S) { return Variant(S.toStdU16String()); }

// The selling price of a client's price level; an unknown level sells at
// the standard price.
const char* LevelPriceField(const QString& Level) {
  if (Level == QLatin1String("R")) return "RUNITPRICE";
  if (Level == QLatin1String("D")) return "DUNITPRICE";
  if (Level == QLatin1String("P")) return "PUNITPRICE";
  return "SUNITPRICE";
}

}  // namespace

double TdmVNT::ByCurRate(TTradeKind K, double Amount) {
  const double Rate = HeaderField(K, "CurRate")->AsFloat();
  // A rate of 0 would store an infinite price, a negative one a negative
  // price: neither is a rate.
  if (!(Rate > 0)) {
    FMain.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    Abort();
  }
  return Amount / Rate;
}

void TdmVNT::UpdateLastPrice(TTradeKind K) {
  TVODTable& Line = FKinds[K].Lines;
  const QString Code = Str(Line, "StockCode");
  if (Code.isEmpty()) return;
  TVODTable& Stock = FMain.taStock;
  if (!Stock.Active()) Stock.Open();
  const bool OnIt = !Stock.IsEmpty() && Str(Stock, "StockCode") == Code;
  if (!OnIt && !Stock.Locate(QStringLiteral("StockCode"), Text(Code), {})) {
    MessageDlgText(QStringLiteral("Stock Code ") + Code + QStringLiteral(" can not be found!"), mtCustom, {mbOK});
    Abort();
  }
  const bool Purchase = TradeKind(K).PurchaseSide;
  // The proposed prices are all worked out before the line is touched, so
  // a refused rate leaves the line as it was.
  auto SetPrices = [&](double Local, double ForPrice) {
    Put(Line, "UnitPrice", Local);
    Put(Line, "ForUnitPrice", ForPrice);
  };
  auto StandardPrice = [&] {
    const double Local = Num(Stock, Purchase ? "SPURPRICE" : LevelPriceField(PriceLevel));
    SetPrices(Local, ByCurRate(K, Local));
  };
  if (!Purchase) {
    TQuantityBreaks Breaks;
    for (int I = 0; I < 4; ++I) {
      Breaks.Qty[I] = Num(Stock, QStringLiteral("DISCQTY%1").arg(I + 1).toLatin1().constData());
      Breaks.Rate[I] = Num(Stock, QStringLiteral("DISCRATE%1").arg(I + 1).toLatin1().constData());
    }
    if (Breaks.Any()) {
      // The breaks price every client alike at the standard selling price.
      const double Local = Num(Stock, "SUNITPRICE");
      const double ForPrice = ByCurRate(K, Local);
      Put(Line, "ForUnitPrice", ForPrice);
      Put(Line, "UnitPrice", Local);
      Put(Line, "ItemDisc", Breaks.RateFor(Num(Line, "Qty")));
      return;
    }
  }
  TVODTable& Last = taLastPrice;
  if (!Last.Active())
    Last.Open();
  else if (K == tkPo)
    Last.Refresh();
  const QString Party = HeaderField(K, "MCode")->AsString();
  const bool Found =
      Last.Locate(QStringLiteral("MCODE;STOCKCODE"), Variant(Variant::Array{Text(Party), Text(Code)}), {});
  // The question is asked only where a window for it was given: a module
  // working without one (tests, imports, reports) must never wait on a
  // window nobody sees.
  TLastPriceDialog* Dialog = nullptr;
  if (Found) Dialog = Purchase ? VendorUnitPriceDialog : SalesUnitPriceDialog.get();
  if (Dialog == nullptr || Dialog->ShowModal() != mrYes) return StandardPrice();
  const double Local = Num(Last, "UNITPRICE");
  const bool SameCurrency = Str(Last, "CURCODE") == HeaderField(K, "CurCode")->AsString();
  const double ForPrice = SameCurrency ? Num(Last, "FORUNITPRICE") : ByCurRate(K, Local);
  Put(Line, "UnitPrice", Local);
  Put(Line, "ItemDisc", Num(Last, "DISCRATE"));
  Put(Line, "ForUnitPrice", ForPrice);
}

bool TdmVNT::FindLastPrice(const QString& Party, const QString& Code, const TPostingRow& Row, bool ByKey) {
  TVODTable& Last = taLastPrice;
  // Found by its key through the index when the table is ordered by it; a
  // row the index finds under another spelling of the codes (case, blanks)
  // is left to the exact search, which decides as before.
  if (ByKey) {
    if (!Last.FindKey({Text(Party), Text(Code)})) return false;
    if (Row.TextIs("MCODE", Party) && Row.TextIs("STOCKCODE", Code)) return true;
  }
  return Last.Locate(QStringLiteral("MCODE;STOCKCODE"), Variant(Variant::Array{Text(Party), Text(Code)}), {});
}

namespace {

// What every line's last price takes of the document, read once.
struct TLastPriceDocument {
  QString Party, BillNo;
  Variant Date;
  std::function<const QString&()> CurCode;
};

// Writes one line's last price: a row of the party and item found is
// written over when the document wrote it or is not dated before it, and
// left alone when it holds what the line would write; a new one is
// appended.
void SaveLinePrice(TVODTable& Last, const TPostingRow& Row, const TLastPriceDocument& Doc, const TdmVNT::TLinePrice& L,
                   const std::function<bool(const QString&)>& Find, bool& WrittenWhole) {
  if (!Last.Active()) Last.Open();
  if (Find(L.StockCode)) {
    // The row's date is read once: a null one reads as empty.
    const Variant RowDate = F(Row, "BILLDATE")->AsVariant();
    const bool Own = Row.TextIs("BILLNO", Doc.BillNo);
    const bool NotLater = RowDate.IsNullOrEmpty() ||
                          (!Doc.Date.IsNullOrEmpty() && RowDate.AsDateTime().Value <= Doc.Date.AsDateTime().Value);
    // A price that stands as this line would write it is left as it is:
    // saving a document again writes none of its unchanged lines' prices.
    const bool Same = Own && Num(Row, "UNITPRICE") == L.UnitPrice && Num(Row, "FORUNITPRICE") == L.ForUnitPrice &&
                      Num(Row, "DISCRATE") == L.ItemDisc && Num(Row, "QTY") == L.Qty && RowDate == Doc.Date &&
                      Row.TextIs("CURCODE", Doc.CurCode());
    if (!Same && (Own || NotLater)) Last.Edit();
  } else {
    // Appended: the table orders its rows by their key whatever place the
    // new row is given, and a row appended is not first placed among the
    // others.
    FlagScope Whole(WrittenWhole, true);
    Last.Append();
    SetStr(Row, "STOCKCODE", L.StockCode);
    SetStr(Row, "MCODE", Doc.Party);
  }
  if (Last.State() != dsEdit && Last.State() != dsInsert) return;
  SetNum(Row, "UNITPRICE", L.UnitPrice);
  SetNum(Row, "FORUNITPRICE", L.ForUnitPrice);
  SetNum(Row, "DISCRATE", L.ItemDisc);
  SetNum(Row, "QTY", L.Qty);
  SetStr(Row, "BILLNO", Doc.BillNo);
  F(Row, "BILLDATE")->SetAsVariant(Doc.Date);
  SetStr(Row, "CURCODE", Doc.CurCode());
  Last.Post();
}

}  // namespace

void TdmVNT::SaveLastPrice(TTradeKind K) { SaveLastPrices(K, nullptr); }

void TdmVNT::SaveLastPrice(TTradeKind K, const std::vector<TLinePrice>& Lines) { SaveLastPrices(K, &Lines); }

void TdmVNT::SaveLastPrices(TTradeKind K, const std::vector<TLinePrice>* Given) {
  TVODTable& Lines = FKinds[K].Lines;
  TVODTable& Last = taLastPrice;
  if (K != tkPo && Last.Active()) Last.Refresh();
  TLastPriceDocument Doc;
  Doc.Party = HeaderField(K, "MCode")->AsString();
  if (Doc.Party.isEmpty()) return;
  Doc.BillNo = HeaderField(K, "BillNo")->AsString();
  Doc.Date = HeaderField(K, "BillDate")->AsVariant();
  // The currency is read when a line first needs it.
  std::optional<QString> Currency;
  Doc.CurCode = [&]() -> const QString& {
    if (!Currency) Currency = HeaderField(K, "CurCode")->AsString();
    return *Currency;
  };
  // The fields of both tables, found once for the walk.
  const TPostingRow Line(Lines), Row(Last);
  // The table's order is asked once for the save, not at each line.
  const bool ByKey = Last.IndexFieldNames().compare(QLatin1String("MCODE;STOCKCODE"), Qt::CaseInsensitive) == 0;
  auto Find = [&](const QString& Code) { return FindLastPrice(Doc.Party, Code, Row, ByKey); };
  auto CancelOpen = [&] {
    if (Last.State() == dsEdit || Last.State() == dsInsert) {
      try {
        Last.Cancel();
      } catch (...) {
      }
    }
  };
  if (Given != nullptr) {
    try {
      for (const TLinePrice& L : *Given) SaveLinePrice(Last, Row, Doc, L, Find, FLastPricesWrittenWhole);
    } catch (...) {
      CancelOpen();
      throw;
    }
    return;
  }
  std::exception_ptr Error;
  TBookmark Mark;
  const bool Marked = !Lines.IsEmpty();
  if (Marked) Mark = Lines.GetBookmark();
  Lines.DisableControls();
  try {
    // Stored values only: the lines are read where they stand, without
    // their calculated or looked-up fields.
    Lines.VisitRecords(
        {}, true,
        [&] {
          TLinePrice L;
          L.StockCode = Str(Line, "StockCode");
          if (L.StockCode.isEmpty()) return true;
          L.UnitPrice = Num(Line, "UnitPrice");
          L.ForUnitPrice = Num(Line, "ForUnitPrice");
          L.ItemDisc = Num(Line, "ItemDisc");
          L.Qty = Num(Line, "Qty");
          SaveLinePrice(Last, Row, Doc, L, Find, FLastPricesWrittenWhole);
          return true;
        },
        false);
  } catch (...) {
    Error = std::current_exception();
    CancelOpen();
  }
  try {
    if (Marked && Lines.BookmarkValid(Mark)) Lines.GotoBookmark(Mark);
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
  Lines.EnableControls();
  if (Error) std::rethrow_exception(Error);
}

void TdmVNT::taLastPriceNewRecord(TDataSet* DataSet) {
  // A save writes each of these on the rows it inserts: setting them first
  // cost more than the row's own writes (the company's currency is read
  // from its table).
  if (FLastPricesWrittenWhole) return;
  // A save inserts a row per new item: the fields are found once.
  for (const char* Name : {"UNITPRICE", "FORUNITPRICE", "DISCRATE", "QTY"}) KeptField(*DataSet, Name)->SetAsFloat(0);
  KeptField(*DataSet, "CURCODE")->SetAsString(CompanyText("CURCODE"));
}

void TdmVNT::taLastPriceBeforePost(TDataSet* DataSet) {
  if (InsertingItemLine || ImportingData) return;
  KeptField(*DataSet, "ModifiedBy")->SetAsString(UserId);
  KeptField(*DataSet, "ModifiedDate")->SetAsDateTime(Now());
}
