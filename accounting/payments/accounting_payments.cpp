// Client and vendor payments: the line rules of the work tables cpitem and
// vpitem, the header totals, and the posting of a saved payment into the
// journal, the paid items, the open bills and the party's balance. The
// arithmetic is payment_rules.h; the account balances follow the journal
// rows through the main data module's journal events.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "accounting/payments/payment_rules.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/books/general_ledger.h"
#include "core/books/open_bills.h"
#include "core/company/own_transaction.h"
#include "core/books/posting_support.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

namespace {

QString Str(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsString(); }
// An empty number reads as 0 (AsFloat's own answer for Null, without a
// second read of the field to test it).
double Num(TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name))->AsFloat(); }
void SetStr(TDataSet* D, const char* Name, const QString& V) {
  D->FieldByName(QString::fromLatin1(Name))->SetAsString(V);
}
void SetNum(TDataSet* D, const char* Name, double V) { D->FieldByName(QString::fromLatin1(Name))->SetAsFloat(V); }
Variant Text(const QString& V) { return Variant(V.toStdU16String()); }

Variant Key(const QString& SqNo, double ItemNo) { return Variant(Variant::Array{Text(SqNo), Variant(ItemNo)}); }

struct TControlsOff {
  explicit TControlsOff(TDataSet& D) : Set(D) { Set.DisableControls(); }
  ~TControlsOff() { Set.EnableControls(); }
  TDataSet& Set;
};

// Returns a table to a remembered row when the scope ends.
struct TBackTo {
  TDataSet& Set;
  TBookmark Place;
  explicit TBackTo(TDataSet& D) : Set(D), Place(D.IsEmpty() ? TBookmark() : D.GetBookmark()) {}
  ~TBackTo() {
    try {
      if (!Place.empty() && Set.BookmarkValid(Place)) Set.GotoBookmark(Place);
    } catch (...) {
    }
  }
};

bool Editing(TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }

// While it lives, a detail table has no master: linked, it keeps the
// master's range, and each row a walk inserts or deletes rebuilt the
// range's row set over the whole table. The table stays open (its fields
// stay those the windows' controls hold) and takes its link and range back
// when the scope ends.
class TUnlinked {
 public:
  explicit TUnlinked(TVODTable& Table) : FTable(Table), FWas(Table.MasterSource()) {
    if (FWas != nullptr) FTable.SetMasterSource(nullptr);
  }
  ~TUnlinked() {
    if (FWas == nullptr || FTable.MasterSource() != nullptr) return;
    try {
      FTable.SetMasterSource(FWas);
    } catch (...) {
      // The range follows again at the master's next move.
    }
  }
  TUnlinked(const TUnlinked&) = delete;
  TUnlinked& operator=(const TUnlinked&) = delete;

 private:
  TVODTable& FTable;
  TDataSource* FWas;
};

// Opens the table or reads it again; answers true. The open bills are read
// once when a posting begins: Edit reads each bill again under its lock,
// so the paid items' events need not read the whole table at every line.
bool ReadAgain(TVODTable& Table) {
  if (!Table.Active())
    Table.Open();
  else
    Table.Refresh();
  return true;
}

void PostOrCancel(TDataSet& D) {
  try {
    D.Post();
  } catch (...) {
    if (Editing(D)) D.Cancel();
    throw;
  }
}

// The line as the arithmetic sees it; the payment's currency decides
// whether the bill is paid in its own.
TPaymentLine LineOf(TDataSet* Line, TDataSet* Header) {
  TPaymentLine L;
  L.ItemTotal = Num(Line, "ItemTotal");
  L.ForItemTotal = Num(Line, "ForItemTotal");
  L.CurRate = Num(Line, "CurRate");
  L.Paid = Num(Line, "Paid");
  L.ForPaid = Num(Line, "ForPaid");
  L.ForJnlPay = Num(Line, "ForJnlPay");
  L.JnlPay = Num(Line, "JnlPay");
  L.Pay = Num(Line, "Pay");
  L.ForPay = Num(Line, "ForPay");
  L.ExchangeAmt = Num(Line, "ExchangeAmt");
  L.SameCurrency = Str(Line, "CurCode") == Str(Header, "CurCode");
  return L;
}

void PutDerived(TDataSet* Line, const TPaymentLine& L) {
  SetNum(Line, "JnlPay", L.JnlPay);
  SetNum(Line, "Pay", L.Pay);
  SetNum(Line, "ForPay", L.ForPay);
  SetNum(Line, "ExchangeAmt", L.ExchangeAmt);
}

}  // namespace

// ---- Lines

void TdmKLD::PaymentItemBeforeInsert(TKldKind, TDataSet*) { PrevBillNo.clear(); }

void TdmKLD::PaymentItemNewRecord(TKldKind K, TDataSet* DataSet) {
  if (LoadingWorkLines) return;
  TVODTable& H = Header(K);
  SetStr(DataSet, "SqNo", H.Active() ? Str(&H, "SqNo") : QString());
  for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid", "Pay", "ForPay", "JnlPay",
                        "ForJnlPay", "PaidDiscRate", "PaidDiscAmt", "ExchangeAmt"})
    SetNum(DataSet, N, 0);
}

void TdmKLD::PaymentItemBeforeEdit(TKldKind, TDataSet* DataSet) {
  if (!InsertingItemLine) PrevBillNo = Str(DataSet, "BillNo");
}

void TdmKLD::PaymentItemBeforePost(TKldKind K, TDataSet* DataSet) {
  if (!LoadingWorkLines && DataSet->State() == dsInsert) SetNum(DataSet, "ItemNo", FItemNo);
  if (LoadingWorkLines || InsertingItemLine) return;
  if (Str(DataSet, "BillNo").isEmpty()) {
    DataSet->Cancel();
    Abort();
  }
  for (const char* N : {"ItemTotal", "ForItemTotal", "Paid", "ForPaid", "Pay", "ForPay", "JnlPay", "ForJnlPay",
                        "PaidDiscRate", "PaidDiscAmt"})
    if (DataSet->FieldByName(QString::fromLatin1(N))->IsNull()) SetNum(DataSet, N, 0);
  if (ImportingData || !Editing(*DataSet)) return;
  TVODTable& H = Header(K);
  // A rate of 0 would make amounts of nothing or of infinity.
  if (!(Num(&H, "CurRate") > 0) || !(Num(DataSet, "CurRate") > 0)) {
    FMain.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    Abort();
  }
  TPaymentLine L = LineOf(DataSet, &H);
  DerivePaymentLine(L, Num(&H, "CurRate"));
  PutDerived(DataSet, L);
  switch (CheckPaymentLine(L, K == kkVP)) {
    case TPaymentLineVerdict::OverPay:
      FMain.Texts().MessageDlg(QStringLiteral("OverPay"), mtInformation, {mbOK});
      Abort();
    case TPaymentLineVerdict::Silent: Abort();
    case TPaymentLineVerdict::Accept: break;
  }
  // One payment settles a bill on one line only.
  TVODTable& Register = FMain.taBillNo;
  if (!Register.Active()) Register.Open();
  const QString Bill = Str(DataSet, "BillNo");
  const double ItemNo = Num(DataSet, "ItemNo");
  if (!PrevBillNo.isEmpty() && PrevBillNo != Bill && Register.Locate(QStringLiteral("BillNo"), Text(PrevBillNo), {}))
    Register.Delete();
  if (!Register.Locate(QStringLiteral("BillNo"), Text(Bill), {})) {
    Register.Append();
    SetStr(&Register, "BillNo", Bill);
    SetNum(&Register, "SItemNo", ItemNo);
    PostOrCancel(Register);
  } else if (Num(&Register, "SItemNo") != ItemNo) {
    FMain.Texts().MessageDlg(QStringLiteral("DupBillNo"), mtWarning, {mbOK});
    Abort();
  }
}

void TdmKLD::PaymentItemAfterPost(TKldKind K, TDataSet*) {
  if (LoadingWorkLines) return;
  FItemNo = std::max(FItemNo, OFItemNo);
  if (InsertingItemLine) return;
  ++FItemNo;
  if (!AutoPay && !ImportingData) CountPaymentTotal(K);
  PrevBillNo.clear();
}

void TdmKLD::PaymentItemBeforeCancel(TKldKind, TDataSet* DataSet) {
  TVODTable& Register = FMain.taBillNo;
  if (!Register.Active()) return;
  const QString Bill = Str(DataSet, "BillNo");
  const double ItemNo = Num(DataSet, "ItemNo");
  // Only the line's own register row goes: a bill refused as already on
  // another line keeps that line's row.
  auto DropOwn = [&](const QString& Of) {
    if (!Of.isEmpty() && Register.Locate(QStringLiteral("BillNo"), Text(Of), {}) && Num(&Register, "SItemNo") == ItemNo)
      Register.Delete();
  };
  if (!PrevBillNo.isEmpty()) {
    if (!Register.Locate(QStringLiteral("BillNo"), Text(PrevBillNo), {})) {
      Register.Append();
      SetStr(&Register, "BillNo", PrevBillNo);
      SetNum(&Register, "SItemNo", ItemNo);
      PostOrCancel(Register);
    }
    if (Bill != PrevBillNo) DropOwn(Bill);
  } else {
    DropOwn(Bill);
  }
}

void TdmKLD::PaymentItemAfterCancel(TKldKind, TDataSet*) { PrevBillNo.clear(); }

void TdmKLD::PaymentItemBeforeDelete(TKldKind, TDataSet* DataSet) {
  TVODTable& Register = FMain.taBillNo;
  if (!Register.Active()) return;
  if (Register.Locate(QStringLiteral("BillNo"), Text(Str(DataSet, "BillNo")), {}) &&
      Num(&Register, "SItemNo") == Num(DataSet, "ItemNo"))
    Register.Delete();
}

void TdmKLD::PaymentItemAfterDelete(TKldKind K, TDataSet*) {
  if (InsertingItemLine || ImportingData) return;
  CountPaymentTotal(K);
}

void TdmKLD::PaymentCurRateChange(TKldKind K, TField* Sender) {
  if (FRestoring || !Editable(K) || ImportingData) return;
  TVODTable& Work = WorkTable(K);
  if (!Work.Active() || Work.IsEmpty()) return;
  const double Rate = Sender->IsNull() ? 0.0 : Sender->AsFloat();
  // A rate the Save refuses derives nothing; the next good one does.
  if (!(Rate > 0)) return;
  if (Editing(Work)) Work.Post();
  TDataSet& H = Header(K);
  FlagScope Inserting(InsertingItemLine, true);
  TControlsOff Off(Work);
  struct First {
    TDataSet& D;
    ~First() {
      try {
        D.First();
      } catch (...) {
      }
    }
  } Back{Work};
  for (Work.First(); !Work.Eof(); Work.Next()) {
    if (!(Num(&Work, "CurRate") > 0)) continue;
    TPaymentLine L = LineOf(&Work, &H);
    DerivePaymentLine(L, Rate, true);
    Work.Edit();
    PutDerived(&Work, L);
    PostOrCancel(Work);
  }
}

void TdmKLD::CountPaymentTotal(TKldKind K) {
  TVODTable& Work = WorkTable(K);
  if (!Work.Active()) return;
  TBackTo Back(Work);
  TControlsOff Off(Work);
  double SF = 0, SL = 0, SX = 0, Last = 0;
  const TField* const ForJnlPay = Work.FieldByName(QStringLiteral("ForJnlPay"));
  const TField* const JnlPay = Work.FieldByName(QStringLiteral("JnlPay"));
  const TField* const ExchangeAmt = Work.FieldByName(QStringLiteral("ExchangeAmt"));
  const TField* const ItemNo = Work.FieldByName(QStringLiteral("ItemNo"));
  auto Value = [](const TField* F) { return FieldFloat(F); };
  for (Work.First(); !Work.Eof(); Work.Next()) {
    SF += Value(ForJnlPay);
    SL += Value(JnlPay);
    SX += Value(ExchangeAmt);
    Last = Value(ItemNo);
  }
  PutPaymentTotals(K, SF, SL, SX, Last);
}

void TdmKLD::PutPaymentTotals(TKldKind K, double SF, double SL, double SX, double LastItemNo) {
  FItemNo = static_cast<int>(LastItemNo) + 1;
  if (!Editable(K)) return;
  TVODTable& H = Header(K);
  const TPaymentTotals T = CountPaymentTotals(SF, SL, SX, Num(&H, "CurRate"));
  SetNum(&H, "ForTotalPaid", T.ForTotalPaid);
  SetNum(&H, "TotalPaid", T.TotalPaid);
  SetNum(&H, "TotalExchangeAmt", T.TotalExchangeAmt);
}

// The fields of a work line a paid item copies, in the order of
// TPaidLine's words and figures.
namespace {
constexpr std::array<const char*, 3> kPaidWords{"BillNo", "Salesman", "CurCode"};
constexpr std::array<const char*, 10> kPaidFigures{"ItemTotal", "ForItemTotal", "Pay",     "ForPay", "JnlPay",
                                                   "ForJnlPay", "CurRate",      "Paid",    "ForPaid", "ExchangeAmt"};
enum : size_t { fPay = 2, fForPay = 3, fJnlPay = 4, fForJnlPay = 5, fCurRate = 6, fExchangeAmt = 9 };
}  // namespace

std::vector<TdmKLD::TPaidLine> TdmKLD::ReadPaymentLines(TKldKind K) {
  TVODTable& Work = WorkTable(K);
  std::vector<TPaidLine> Lines;
  if (!Work.Active()) return Lines;
  auto Of = [&Work](const char* Name) { return Work.FieldByName(QString::fromLatin1(Name)); };
  std::array<TField*, 3> Words;
  std::array<TField*, 10> Figures;
  for (size_t I = 0; I < Words.size(); ++I) Words[I] = Of(kPaidWords[I]);
  for (size_t I = 0; I < Figures.size(); ++I) Figures[I] = Of(kPaidFigures[I]);
  TField* const ItemNo = Of("ItemNo");
  // A line being edited is posted first, as the walk to the first line
  // did. The lines are then visited where they lie: the table stays on its
  // line, with no scroll, no return to the remembered line and no record
  // buffers turned over at each step (only stored fields are read).
  Work.CheckBrowseMode();
  Work.VisitRecords(
      {}, true,
      [&] {
        TPaidLine& L = Lines.emplace_back();
        const TPaidLine* Before = Lines.size() > 1 ? &Lines[Lines.size() - 2] : nullptr;
        L.ItemNo = FieldFloat(ItemNo);
        // The bill number is each line's own; the salesman and the
        // currency mostly repeat the line before's.
        L.Words[0] = Words[0]->AsString();
        for (size_t I = 1; I < Words.size(); ++I)
          L.Words[I] = Before != nullptr ? FieldTextAsBefore(Words[I], Before->Words[I]) : Words[I]->AsString();
        for (size_t I = 0; I < Figures.size(); ++I) L.Figures[I] = FieldFloat(Figures[I]);
        return true;
      },
      false);
  return Lines;
}

void TdmKLD::SpreadPayment(TKldKind K, double Total) {
  TVODTable& Work = WorkTable(K);
  TVODTable& H = Header(K);
  if (!Editable(K)) return;
  FlagScope Spreading(AutoPay, true);
  if (Total != 0 && Work.IsEmpty()) {
    const double Rate = Num(&H, "CurRate");
    if (!(Rate > 0)) {
      FMain.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
      Abort();
    }
    const QString PaymentCurrency = Str(&H, "CurCode");
    // Compared in ten-thousandths, as the amounts are kept.
    int64_t Remaining = Currency::FromDouble(Total).Raw();
    TControlsOff Off(Work);
    for (quUnpayInv.First(); !quUnpayInv.Eof() && Remaining > 0; quUnpayInv.Next()) {
      Work.Append();
      for (const char* N : {"BillNo", "CurCode", "Salesman"}) SetStr(&Work, N, Str(&quUnpayInv, N));
      for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"})
        SetNum(&Work, N, Num(&quUnpayInv, N));
      SetStr(&Work, "MCode", Str(&quUnpayInv, "MCode"));
      TPaymentLine Bill = LineOf(&Work, &H);
      Bill.SameCurrency = Str(&Work, "CurCode") == PaymentCurrency;
      const double Due = ProposedLinePayment(Bill, Rate);
      const int64_t DueRaw = Currency::FromDouble(Due).Raw();
      SetNum(&Work, "ForJnlPay", DueRaw <= Remaining ? Due : Currency::FromRaw(Remaining).ToDouble());
      try {
        Work.Post();
      } catch (const EAbort&) {
        // A bill the line rules refuse (nothing left to pay) is passed by.
        if (Editing(Work)) Work.Cancel();
        continue;
      }
      Remaining -= Currency::FromDouble(Num(&Work, "ForJnlPay")).Raw();
    }
  }
  CountPaymentTotal(K);
}

// ---- Posting

TdmKLD::TBillMoveFields TdmKLD::BillMoveFields(TDataSet& Bills, TDataSet& Items) {
  auto Of = [](TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); };
  TBillMoveFields F;
  F.BillNo = Of(Bills, "BillNo");
  F.Paid = Of(Bills, "Paid");
  F.ForPaid = Of(Bills, "ForPaid");
  F.ItemTotal = Of(Bills, "ItemTotal");
  F.ForItemTotal = Of(Bills, "ForItemTotal");
  F.BillDate = Of(Bills, "BillDate");
  F.DueDate = Of(Bills, "DueDate");
  F.FullPaid = Of(Bills, "FullPaid");
  F.ModifiedDate = Of(Bills, "ModifiedDate");
  F.ItemBillNo = Of(Items, "BillNo");
  F.ItemPay = Of(Items, "Pay");
  F.ItemForPay = Of(Items, "ForPay");
  return F;
}

// Points FWalkFields at the walk's fields while the walk lasts.
struct TdmKLD::TWalkFieldsScope {
  TdmKLD& Kld;
  TBillMoveFields Fields;
  const TBillMoveFields* Was;
  TWalkFieldsScope(TdmKLD& M, TDataSet& Bills, TDataSet& Items)
      : Kld(M), Fields(BillMoveFields(Bills, Items)), Was(M.FWalkFields) {
    Kld.FWalkFields = &Fields;
  }
  ~TWalkFieldsScope() { Kld.FWalkFields = Was; }
  TWalkFieldsScope(const TWalkFieldsScope&) = delete;
  TWalkFieldsScope& operator=(const TWalkFieldsScope&) = delete;
};

void TdmKLD::PaymentAfterPost(TKldKind K, TDataSet* DataSet) {
  // A merged payment is posted as one entered here is: its journal rows and
  // its party's balance. Only its paid items come with it from the source,
  // written by the merge itself, so they are not rewritten from the work
  // table here.
  {
    // Commits only what it began: a Save (PostPayment) or an outer caller
    // keeps everything in its own transaction.
    TOwnTransaction Transaction(FMain.dbKRV);
    // The journal rows' balance moves are written together, each up-level
    // chain walked once.
    TBalanceBatch Balances(FMain);
    PostPaymentJnl(K);
    Balances.Apply();
    if (!InsertingItemLine && !ImportingData) PostPaymentInvPaidItem(K);
    // The party owes what its bills are relieved by: the receivable or
    // payable row, not the money at the payment's rate.
    const double Relief =
        PaymentRelief(Num(DataSet, "ForTotalPaid"), Num(DataSet, "CurRate"), Num(DataSet, "TotalExchangeAmt"));
    FMain.UpdateClientBal(Str(DataSet, "MCode"), PrevMCode, -Relief, -(K == kkCP ? TempCr : TempDr));
    Transaction.Commit();
    if (!FSavingPayment && !InsertingItemLine && !ImportingData) LeavePaymentEdit(K);
  }
  if (!FSavingPayment) ClearPaymentEdit(K);
}

void TdmKLD::ClearPaymentEdit(TKldKind K) {
  PrevMCode.clear();
  TempJnlNo.clear();
  (K == kkCP ? TempCr : TempDr) = 0;
}

void TdmKLD::LeavePaymentEdit(TKldKind K) {
  EmptyWork(K, false);
  LineSource(K).SetDataSet(&taInvPaidItem);
  if (taInvPaidItem.Active()) taInvPaidItem.Refresh();
}

void TdmKLD::DeletePaymentJournal(const QString& SqNo, const QString& JnlNo) {
  TVODTable& Jnl = FMain.taJnl;
  std::vector<double> Items;
  if (Jnl.MasterSource() != nullptr) {
    for (Jnl.First(); !Jnl.Eof(); Jnl.Next())
      if (Str(&Jnl, "SqNo") == SqNo && (JnlNo.isNull() || Str(&Jnl, "JnlNo") == JnlNo))
        Items.push_back(Num(&Jnl, "ItemNo"));
  } else {
    Jnl.FindNearest({Text(SqNo)});
    for (; !Jnl.Eof() && Str(&Jnl, "SqNo") == SqNo; Jnl.Next())
      if (JnlNo.isNull() || Str(&Jnl, "JnlNo") == JnlNo) Items.push_back(Num(&Jnl, "ItemNo"));
  }
  for (double ItemNo : Items)
    if (Jnl.Locate(QStringLiteral("SqNo;ItemNo"), Key(SqNo, ItemNo), {})) Jnl.Delete();
}

void TdmKLD::PostPaymentJnl(TKldKind K) {
  TVODTable& H = Header(K);
  TVODTable& Work = WorkTable(K);
  TVODTable& Jnl = FMain.taJnl;
  if (!Jnl.Active())
    Jnl.Open();
  else
    Jnl.Refresh();
  TFollowMaster Follow(Jnl, K == kkCP ? &dsCp : &dsVP);
  const bool Vendor = K == kkVP;
  const QString SqNo = Str(&H, "SqNo");
  const QString JnlNo = Str(&H, "JnlNo");
  const QString Party = Str(&H, "MCode");
  if ((!TempJnlNo.isEmpty() && TempJnlNo != JnlNo) || !Work.Active() || Work.IsEmpty())
    DeletePaymentJournal(SqNo, TempJnlNo.isEmpty() ? QStringLiteral("") : TempJnlNo);

  TVODTable& AcDef = FMain.taAcDef;
  if (!AcDef.Active()) AcDef.Open();
  AcDef.First();
  auto Control = [&](const char* Name) { return AcDef.Eof() ? QString() : Str(&AcDef, Name); };
  QString PartyAccount;
  TVODTable& Client = FMain.taClientSearch;
  if (!Client.Active())
    Client.Open();
  else
    Client.Refresh();
  if (Client.FindKey({Text(Party)})) PartyAccount = Str(&Client, Vendor ? "APCode" : "ARCode");
  if (PartyAccount.isEmpty()) PartyAccount = Control(Vendor ? "AP" : "AR");
  QString MoneyAccount;
  const QString Method = Str(&H, "Method");
  if (!Method.isEmpty()) {
    TVODTable& Methods = FMain.taMethods;
    if (!Methods.Active()) Methods.Open();
    if (Methods.FindKey({Text(Method)})) MoneyAccount = Str(&Methods, "ACCode");
  }
  if (MoneyAccount.isEmpty()) MoneyAccount = Control(Vendor ? "BankPay" : "BankReceipt");

  const Currency R = PaymentAtRate(Num(&H, "ForTotalPaid"), Num(&H, "CurRate"));
  const double StoredE = Num(&H, "TotalExchangeAmt");
  const Currency E = Currency::FromDouble(StoredE);
  const QString Kind = Vendor ? QStringLiteral("VP") : QStringLiteral("CP");
  auto Write = [&](int ItemNo, const QString& AcCode, double Dr, double Cr, const QString& VType,
                   const QString& MCode) {
    if (Jnl.Locate(QStringLiteral("SqNo;ItemNo"), Key(SqNo, ItemNo), {})) {
      Jnl.Edit();
    } else {
      Jnl.Append();
      SetStr(&Jnl, "SqNo", SqNo);
      SetStr(&Jnl, "JnlNo", JnlNo);
      SetNum(&Jnl, "ItemNo", ItemNo);
    }
    Jnl.FieldByName(QStringLiteral("JnlDate"))->SetAsVariant(H.FieldByName(QStringLiteral("JnlDate"))->AsVariant());
    SetStr(&Jnl, "AcCode", AcCode);
    SetStr(&Jnl, "ACPeriod", Str(&H, "AcPeriod"));
    SetStr(&Jnl, "MCode", MCode);
    for (const char* N : {"RefNo", "Remark1", "Remark2", "ChequeNo"}) SetStr(&Jnl, N, Str(&H, N));
    SetStr(&Jnl, "BillNo", JnlNo);
    SetNum(&Jnl, "Dr", Dr);
    SetNum(&Jnl, "Cr", Cr);
    SetStr(&Jnl, "VType", VType);
    SetStr(&Jnl, "Source", Kind);
    Jnl.FieldByName(QStringLiteral("Checked"))->SetAsBoolean(false);
    SetStr(&Jnl, "STATUS", Str(&H, "Status"));
    PostOrCancel(Jnl);
  };
  const double Owed = (R - E).ToDouble();
  if (Vendor) {
    Write(1, PartyAccount, Owed, 0, QStringLiteral("AP"), Party);
    Write(2, MoneyAccount, 0, R.ToDouble(), Kind, Party);
  } else {
    Write(1, PartyAccount, 0, Owed, QStringLiteral("AR"), Party);
    Write(2, MoneyAccount, R.ToDouble(), 0, Kind, Party);
  }
  if (Jnl.Locate(QStringLiteral("SqNo;ItemNo"), Key(SqNo, 3), {})) Jnl.Delete();
  if (E != Currency()) {
    const QString Gain = Control("Exchange");
    const QString Loss = Control("ExchangeLoss").isEmpty() ? Gain : Control("ExchangeLoss");
    const QString RowParty = Vendor ? QString() : Party;
    const bool Positive = E > Currency();
    const double Size = RoundMoney(Positive ? E : -E).ToDouble();
    if (!Vendor)
      Write(3, Positive ? Gain : Loss, Positive ? 0 : Size, Positive ? Size : 0, Kind, RowParty);
    else
      Write(3, Positive ? Loss : Gain, Positive ? StoredE : 0, Positive ? 0 : Size, Kind, RowParty);
  }
  Jnl.First();
}

void TdmKLD::PostPaymentInvPaidItem(TKldKind K) {
  TVODTable& H = Header(K);
  TVODTable& Work = WorkTable(K);
  // Without a work table nobody edited the lines: the stored items stand.
  if (!Work.Active()) return;
  TVODTable& Items = taInvPaidItem;
  if (!Items.Active())
    Items.Open();
  else
    Items.Refresh();
  // Unlinked while the items are written; the walk finds the payment's
  // items by its key.
  TUnlinked Unlinked(Items);
  const QString SqNo = Str(&H, "SqNo");
  const QString JnlNo = Str(&H, "JnlNo");
  auto Of = [](TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); };
  TField* const ItemSqNo = Of(Items, "SqNo");
  TField* const ItemNoField = Of(Items, "ItemNo");
  TField* const ItemJnlNo = Of(Items, "JnlNo");
  auto Value = [](const TField* F) { return FieldFloat(F); };
  // The payment's stored items, found by its sequence number.
  auto StoredItems = [&](const QString& OfJnlNo) {
    std::vector<double> Found;
    Items.FindNearest({Text(SqNo)});
    for (; !Items.Eof() && FieldTextIs(ItemSqNo, SqNo); Items.Next())
      if (OfJnlNo.isNull() || FieldTextIs(ItemJnlNo, OfJnlNo)) Found.push_back(Value(ItemNoField));
    return Found;
  };
  auto DeleteItem = [&](double ItemNo) {
    if (Items.Locate(QStringLiteral("SqNo;ItemNo"), Key(SqNo, ItemNo), {})) Items.Delete();
  };
  if (!TempJnlNo.isEmpty() && TempJnlNo != JnlNo)
    for (double ItemNo : StoredItems(TempJnlNo)) DeleteItem(ItemNo);
  // What is stored now, read once: a line replaces the item of its number
  // (a new payment has none to look for), and the items no line kept go.
  std::vector<double> Stored = StoredItems(QString());
  std::sort(Stored.begin(), Stored.end());
  auto IsStored = [&Stored](double ItemNo) { return std::binary_search(Stored.begin(), Stored.end(), ItemNo); };

  // The header's values and every field are found once for the walk: by
  // name at each line they cost as much as the rows' own writes.
  const QString Party = Str(&H, "MCode");
  const QString PaymentCurrency = Str(&H, "CurCode");
  const double PaymentRate = Num(&H, "CurRate");
  const Variant JnlDate = H.FieldByName(QStringLiteral("JnlDate"))->AsVariant();
  const QString Source = K == kkVP ? QStringLiteral("VP") : QStringLiteral("CP");
  std::array<TField*, 3> Texts;
  std::array<TField*, 10> Numbers;
  for (size_t I = 0; I < Texts.size(); ++I) Texts[I] = Of(Items, kPaidWords[I]);
  for (size_t I = 0; I < Numbers.size(); ++I) Numbers[I] = Of(Items, kPaidFigures[I]);
  TField* const ItemMCode = Of(Items, "MCode");
  TField* const ItemJnlDate = Of(Items, "JnlDate");
  TField* const ItemJnlCurCode = Of(Items, "JnlCurCode");
  TField* const ItemJnlCurRate = Of(Items, "JnlCurRate");
  TField* const ItemDiscRate = Of(Items, "PaidDiscRate");
  TField* const ItemDiscAmt = Of(Items, "PaidDiscAmt");
  TField* const ItemSource = Of(Items, "Source");

  TVODTable& Bills = FMain.taUnpayInv;
  FlagScope Fresh(FBillsFresh, ReadAgain(Bills));
  FBillOrder = TBillOrder::Unknown;
  TWalkFieldsScope WalkFields(*this, Bills, Items);
  // The lines as the save counted its totals from them (read once there),
  // or read now.
  std::vector<TPaidLine> ReadNow;
  const std::vector<TPaidLine>& Lines =
      FSaveLines != nullptr && FSaveLinesKind == K ? *FSaveLines : (ReadNow = ReadPaymentLines(K));
  std::vector<double> Kept;
  // From the second line on, a new item starts as a copy of the item just
  // posted, which the table stands on after its post: what every item of
  // the payment shares (header values, no discount, the source) is then
  // written once, and a copy differs from a fresh row in nothing the line
  // does not write. A line that replaces a stored item has moved the table
  // to the row after that item and steps back to the item before; a copy
  // that is not of the item before is dropped for a fresh row.
  struct TCopying {
    TVODTable& Table;
    bool Was;
    ~TCopying() { Table.SetCopyOnAppend(Was); }
  } Copying{Items, Items.CopyOnAppend()};
  bool Posted = false;
  double PostedItemNo = 0;
  // What the item just posted was written with: a copy of it holds these,
  // so only a line's figures that differ from them are written again.
  // Compared bit for bit, so a copy never keeps a 0 where -0 was meant.
  std::array<QString, 3> PostedWords;
  std::array<double, 10> PostedFigures{};
  auto SameFigure = [](double A, double B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); };
  // A line that keeps its stored item's bill moves the bill once: the
  // item's old amounts come off and the line's go on in the one locked
  // read of the bill that checks the line, where the item's delete and the
  // new item's post each read and wrote it. Only where both paid figures
  // keep a double as written, so the bill ends bit for bit as two moves
  // leave it.
  const bool OneMove = WalkFields.Fields.Paid->DataType() == TFieldType::ftFloat &&
                       WalkFields.Fields.ForPaid->DataType() == TFieldType::ftFloat;
  TField* const StoredBill = WalkFields.Fields.ItemBillNo;
  TField* const StoredPay = WalkFields.Fields.ItemPay;
  TField* const StoredForPay = WalkFields.Fields.ItemForPay;
  // The stored item a line replaces: lines and items mostly come in item
  // order, so the row after the item just posted is tried before a search.
  auto FindStored = [&](double ItemNo) {
    if (Posted) {
      Items.Next();
      if (!Items.Eof() && Value(ItemNoField) == ItemNo && FieldTextIs(ItemSqNo, SqNo)) return true;
    }
    return Items.Locate(QStringLiteral("SqNo;ItemNo"), Key(SqNo, ItemNo), {});
  };
  for (const TPaidLine& Line : Lines) {
    const double ItemNo = Line.ItemNo;
    Kept.push_back(ItemNo);
    bool FromPosted = Posted;
    std::optional<TReplacedItem> Replaced;
    if (IsStored(ItemNo)) {
      if (FindStored(ItemNo)) {
        if (OneMove && FieldTextIs(StoredBill, Line.Words[0])) {
          Replaced = TReplacedItem{FieldFloat(StoredPay), FieldFloat(StoredForPay)};
          FlagScope Keep(FBillMovesWithLine, true);
          Items.Delete();
        } else {
          Items.Delete();
        }
      }
      // The delete left the table on the row after the stored item, and
      // the item just posted is mostly the row before it: the new item
      // starts as a copy of it there (its key names it), or fresh.
      FromPosted = false;
      if (Posted) {
        auto OnPosted = [&] {
          return !Items.IsEmpty() && Value(ItemNoField) == PostedItemNo && FieldTextIs(ItemSqNo, SqNo);
        };
        if (!OnPosted()) Items.Prior();
        FromPosted = OnPosted();
      }
    }
    Items.SetCopyOnAppend(FromPosted);
    Items.Append();
    Items.SetCopyOnAppend(false);
    bool Shared = FromPosted;
    if (Shared && Value(ItemNoField) != PostedItemNo) {
      Items.Cancel();
      Items.Append();
      Shared = false;
    }
    if (!Shared) ItemSqNo->SetAsString(SqNo);
    ItemNoField->SetAsFloat(ItemNo);
    const std::array<QString, 3>& Words = Line.Words;
    for (size_t I = 0; I < Texts.size(); ++I)
      if (!Shared || Words[I] != PostedWords[I]) Texts[I]->SetAsString(Words[I]);
    const std::array<double, 10>& Figures = Line.Figures;
    for (size_t I = 0; I < Numbers.size(); ++I)
      if (!Shared || !SameFigure(Figures[I], PostedFigures[I])) Numbers[I]->SetAsFloat(Figures[I]);
    if (!Shared) {
      ItemJnlNo->SetAsString(JnlNo);
      ItemMCode->SetAsString(Party);
      ItemJnlDate->SetAsVariant(JnlDate);
      ItemJnlCurCode->SetAsString(PaymentCurrency);
      ItemJnlCurRate->SetAsFloat(PaymentRate);
      ItemDiscRate->SetAsFloat(0);
      ItemDiscAmt->SetAsFloat(0);
      ItemSource->SetAsString(Source);
    }
    // The line's side of the check; the bill's side is read by the item's
    // event under the bill's lock, in the same look-up that moves it.
    TPaymentLine Check;
    Check.Pay = Figures[fPay];
    Check.ForPay = Figures[fForPay];
    Check.JnlPay = Figures[fJnlPay];
    Check.ForJnlPay = Figures[fForJnlPay];
    Check.CurRate = Figures[fCurRate];
    Check.ExchangeAmt = Figures[fExchangeAmt];
    Check.SameCurrency = Words[2] == PaymentCurrency;
    struct TChecking {
      TdmKLD& Kld;
      TChecking(TdmKLD& M, const TPaymentLine& L, const QString& Bill, TKldKind Kind,
                const std::optional<TReplacedItem>& Old)
          : Kld(M) {
        Kld.FCheckLine = &L;
        Kld.FCheckBill = &Bill;
        Kld.FCheckKind = Kind;
        Kld.FReplaced = Old ? &*Old : nullptr;
      }
      ~TChecking() {
        Kld.FCheckLine = nullptr;
        Kld.FCheckBill = nullptr;
        Kld.FReplaced = nullptr;
      }
    } Checking(*this, Check, Words[0], K, Replaced);
    PostOrCancel(Items);
    Posted = true;
    PostedItemNo = ItemNo;
    PostedWords = Words;
    PostedFigures = Figures;
  }
  // Lines removed during the edit.
  for (double ItemNo : Stored)
    if (std::find(Kept.begin(), Kept.end(), ItemNo) == Kept.end()) DeleteItem(ItemNo);
}

void TdmKLD::MoveBill(TDataSet* Item, int Sign) {
  TVODTable& Bills = FMain.taUnpayInv;
  if (!Bills.Active())
    Bills.Open();
  else if (!FBillsFresh)
    Bills.Refresh();
  // A walk's fields were found when it began; a single move finds its own.
  TBillMoveFields Own;
  if (FWalkFields == nullptr || !FBillsFresh || Item != &taInvPaidItem) Own = BillMoveFields(Bills, *Item);
  const TBillMoveFields& Fields = Own.BillNo != nullptr ? Own : *FWalkFields;
  const TPaymentLine* Checked = FCheckLine;
  // The bill's number: the posting hands it over; otherwise the item's is
  // read.
  QString ItemBill;
  const QString& Bill = Checked != nullptr && FCheckBill != nullptr ? *FCheckBill : (ItemBill = Fields.ItemBillNo->AsString());
  TField* const BillNo = Fields.BillNo;
  // A walk's items mostly come in the bills' own order (a spread total pays
  // them so): the row after the bill moved last is tried before a search,
  // which cost as much as the bill's update. The bill number is the table's
  // key, so the row that holds exactly this number is the one the search
  // would find. Once the order breaks, the walk searches every bill.
  bool Found = false;
  if (FBillsFresh && FBillOrder == TBillOrder::Following) {
    Bills.Next();
    Found = !Bills.IsEmpty() && FieldTextIs(BillNo, Bill);
    if (!Found) FBillOrder = TBillOrder::Broken;
  }
  if (!Found && !Bills.FindKey({Text(Bill)})) {
    // The merge import passes by a bill that is not there; a Save is
    // refused whole.
    if (Checked == nullptr) return;
    throw Exception(FMain.Texts().Format(QStringLiteral("NoRecordFound"), {Bill}).toStdU16String());
  }
  // The edit reads the bill again under its lock.
  Bills.Edit();
  TField* const Paid = Fields.Paid;
  TField* const ForPaid = Fields.ForPaid;
  const double WasPaid = FieldFloat(Paid);
  const double WasForPaid = FieldFloat(ForPaid);
  const double ForItemTotal = FieldFloat(Fields.ForItemTotal);
  // The item the line replaces comes off first, as its delete would have
  // taken it off (its bill is the line's).
  const TReplacedItem* const Old = Checked != nullptr ? FReplaced : nullptr;
  const double OffPaid = Old != nullptr ? WasPaid + -1 * Old->Pay : WasPaid;
  const double OffForPaid = Old != nullptr ? WasForPaid + -1 * Old->ForPay : WasForPaid;
  if (Checked != nullptr) {
    // The line's payment against what the bill owes now, another
    // terminal's payments included.
    TPaymentLine L = *Checked;
    // The local total counts only for a line paid in another currency.
    if (!L.SameCurrency && L.ForJnlPay != 0) L.ItemTotal = FieldFloat(Fields.ItemTotal);
    L.ForItemTotal = ForItemTotal;
    L.Paid = OffPaid;
    L.ForPaid = OffForPaid;
    if (CheckPaymentLine(L, FCheckKind == kkVP) == TPaymentLineVerdict::OverPay) {
      Bills.Cancel();
      throw Exception(FMain.Texts().GetText(QStringLiteral("OverPay")).toStdU16String());
    }
  }
  // A posting's line carries the figures its item was just written with.
  const double Pay = Checked != nullptr ? Checked->Pay : FieldFloat(Fields.ItemPay);
  const double ForPay = Checked != nullptr ? Checked->ForPay : FieldFloat(Fields.ItemForPay);
  Paid->SetAsFloat(OffPaid + Sign * Pay);
  const double NewForPaid = OffForPaid + Sign * ForPay;
  ForPaid->SetAsFloat(NewForPaid);
  // The bill's event settles the bill from these rather than reading them
  // back; a field that is not a plain double may keep another value than
  // the one written, and its event reads it.
  const TBillPostFigures Figures{&Bills,          ForItemTotal,   NewForPaid,      WasForPaid,
                                 Fields.BillDate, Fields.DueDate, Fields.FullPaid, Fields.ModifiedDate};
  std::optional<TBillPostScope> Known;
  if (ForPaid->DataType() == TFieldType::ftFloat) Known.emplace(Figures);
  PostOrCancel(Bills);
  if (FBillsFresh && FBillOrder == TBillOrder::Unknown) FBillOrder = TBillOrder::Following;
}

void TdmKLD::taInvPaidItemAfterPost(TDataSet* DataSet) { MoveBill(DataSet, 1); }

void TdmKLD::taInvPaidItemBeforeDelete(TDataSet* DataSet) {
  // A posting's line that keeps this item's bill moves it by both.
  if (!FBillMovesWithLine) MoveBill(DataSet, -1);
}

void TdmKLD::PaymentBeforeDelete(TKldKind K, TDataSet* DataSet) {
  TOwnTransaction Transaction(FMain.dbKRV);
  const QString SqNo = Str(DataSet, "SqNo");
  TVODTable& Items = taInvPaidItem;
  if (!Items.Active())
    Items.Open();
  else
    Items.Refresh();
  // Unlinked while its items go, as in the posting.
  TUnlinked UnlinkedItems(Items);
  TFollowMaster FollowJnl(FMain.taJnl, K == kkCP ? &dsCp : &dsVP);
  FlagScope Fresh(FBillsFresh, ReadAgain(FMain.taUnpayInv));
  FBillOrder = TBillOrder::Unknown;
  TWalkFieldsScope WalkFields(*this, FMain.taUnpayInv, Items);
  // Each item is deleted where the walk finds it (a delete moves on to the
  // next row); looking every one up again by its key cost as much as the
  // delete itself.
  const TField* const ItemSqNo = Items.FieldByName(QStringLiteral("SqNo"));
  Items.FindNearest({Text(SqNo)});
  while (!Items.Eof() && FieldTextIs(ItemSqNo, SqNo)) Items.Delete();
  TVODTable& Jnl = FMain.taJnl;
  if (!Jnl.Active())
    Jnl.Open();
  else
    Jnl.Refresh();
  TBalanceBatch Balances(FMain);
  DeletePaymentJournal(SqNo, QString());
  Balances.Apply();
  const double Relief =
      PaymentRelief(Num(DataSet, "ForTotalPaid"), Num(DataSet, "CurRate"), Num(DataSet, "TotalExchangeAmt"));
  FMain.UpdateClientBal(Str(DataSet, "MCode"), QString(), Relief, 0);
  Transaction.Commit();
}

// ---- Whole save and delete

void TdmKLD::PostPayment(TKldKind K) {
  TVODTable& H = Header(K);
  if (!Editable(K)) return;
  TVODTable& Work = WorkTable(K);
  if (Work.Active() && Editing(Work)) Work.Post();
  if (!(Num(&H, "CurRate") > 0)) {
    FMain.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    Abort();
  }
  // The totals the rows are posted from are the lines' as they are now (a
  // rate change re-derives the lines but leaves the totals). The lines are
  // read once for both: the count and the paid items walked them apart.
  std::vector<TPaidLine> Lines;
  const bool Counting = !InsertingItemLine && !ImportingData;
  if (Counting && Work.Active()) {
    Lines = ReadPaymentLines(K);
    double SF = 0, SL = 0, SX = 0, Last = 0;
    for (const TPaidLine& L : Lines) {
      SF += L.Figures[fForJnlPay];
      SL += L.Figures[fJnlPay];
      SX += L.Figures[fExchangeAmt];
      Last = L.ItemNo;
    }
    PutPaymentTotals(K, SF, SL, SX, Last);
  }
  struct TSaveLines {
    TdmKLD& Kld;
    const std::vector<TPaidLine>* Was;
    TKldKind WasKind;
    TSaveLines(TdmKLD& M, const std::vector<TPaidLine>* Lines, TKldKind K)
        : Kld(M), Was(M.FSaveLines), WasKind(M.FSaveLinesKind) {
      Kld.FSaveLines = Lines;
      Kld.FSaveLinesKind = K;
    }
    ~TSaveLines() {
      Kld.FSaveLines = Was;
      Kld.FSaveLinesKind = WasKind;
    }
  } SaveLines(*this, Counting && Work.Active() ? &Lines : nullptr, K);
  const THeaderSnapshot Before = Snapshot(H);
  const QString KeptJnlNo = TempJnlNo, KeptMCode = PrevMCode;
  const double KeptOld = K == kkCP ? TempCr : TempDr;
  {
    FlagScope Saving(FSavingPayment, true);
    TOwnTransaction Transaction(FMain.dbKRV);
    try {
      // The paid items stay unlinked from the header's post to the commit:
      // their range is built once, when the link comes back, rather than
      // after the items' walk and again at the refresh that follows the
      // commit. A failure links them again before the rollback's refresh.
      TUnlinked Items(taInvPaidItem);
      H.Post();
      Transaction.Commit();
    } catch (...) {
      if (!Transaction.Own() || H.State() != dsBrowse) {
        // The number the save took goes with the rollback.
        if (Transaction.Own() && H.State() == dsInsert) FMain.ProposeSqNoAgain(H, Str(&H, "SqNo"));
        throw;
      }
      try {
        FMain.dbKRV.Rollback();
      } catch (...) {
      }
      RefreshAfterRollback();
      for (TDataSet* D : std::initializer_list<TDataSet*>{&taInvPaidItem, &FMain.taUnpayInv, &FMain.taClientSearch}) {
        try {
          if (D->Active() && D->State() == dsBrowse) D->Refresh();
        } catch (...) {
        }
      }
      RestoreHeader(H, Before, "SqNo");
      if (H.State() == dsInsert) FMain.ProposeSqNoAgain(H, Str(&H, "SqNo"));
      TempJnlNo = KeptJnlNo;
      PrevMCode = KeptMCode;
      (K == kkCP ? TempCr : TempDr) = KeptOld;
      throw;
    }
  }
  LeavePaymentEdit(K);
  ClearPaymentEdit(K);
}

void TdmKLD::DeletePayment(TKldKind K) {
  TVODTable& H = Header(K);
  if (!H.Active() || H.IsEmpty()) return;
  TOwnTransaction Transaction(FMain.dbKRV);
  try {
    H.Delete();
    Transaction.Commit();
  } catch (...) {
    if (Transaction.Own()) {
      try {
        FMain.dbKRV.Rollback();
      } catch (...) {
      }
      RefreshAfterRollback();
      for (TDataSet* D :
           std::initializer_list<TDataSet*>{&taInvPaidItem, &FMain.taUnpayInv, &FMain.taClientSearch, &H}) {
        try {
          if (D->Active() && D->State() == dsBrowse) D->Refresh();
        } catch (...) {
        }
      }
    }
    throw;
  }
  if (FMain.taJnl.Active()) FMain.taJnl.Refresh();
  if (taInvPaidItem.Active()) taInvPaidItem.Refresh();
}
