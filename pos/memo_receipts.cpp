// Memo receipts: a payment against a memo saved with a balance. Saving a
// receipt raises the paid amount of the memo it pays (through taCmSearch,
// so the till's memo cursor stays put) and writes its journal rows, in the
// same transaction as the receipt's own row and tenders; deleting it takes
// its share off again.

#include <cmath>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "pos/card_validation.h"
#include "pos/memo_arithmetic.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"

using namespace memo_fields;

// ---- The arithmetic

namespace {
// Half a cent either way: what is left within it is nothing.
bool WithinHalfCent(double V) { return V > -0.005 && V < 0.005; }
}  // namespace

// The share is counted in the memo's currency, because that is what the memo's ForPaid holds. In
// the same currency the paid amount is used as it stands, without rate or rounding. Otherwise the
// local amount is divided by the memo's rate: 78.00 local against a memo at 7.8 gives 10.00.
double CmpShare(const QString& CurCode, double ForPayAmt, double PayAmt, const QString& MemoCurCode,
                double MemoCurRate) {
  if (CurCode == MemoCurCode) return ForPayAmt;
  return RoundMoney(PayAmt / MemoCurRate);
}

TCmSearchCalc CmSearchCalc(const TCmSearchValues& V) {
  // Tax type C means the item totals already contain the tax, so adding it again would raise the
  // balance. With items 100, discounts 5 and 1, rounding 0.40, taxes 7 and 2 and 50 paid, the
  // balance is 43.60 under C and 52.60 under any other type.
  const bool Included = V.TaxType == QLatin1String("C");
  const double ForTax = Included ? 0 : V.ForTaxAmt1 + V.ForTaxAmt2;
  const double Tax = Included ? 0 : V.TaxAmt1 + V.TaxAmt2;
  TCmSearchCalc C;
  C.ForNetAmt = V.ForItemTotal - V.ForDiscAmt1 - V.ForDiscAmt2 - V.ForRoundAmt + ForTax;
  C.NetAmt = V.ItemTotal - V.DiscAmt1 - V.DiscAmt2 - V.RoundAmt + Tax;
  C.ForBalance = C.ForNetAmt - V.ForPaid;
  return C;
}

// Folds a remainder of less than half a cent, over or under, into the paid amount so that the
// balance becomes nil: 99.997 paid with 0.003 left becomes 100. A remainder of exactly 0.005 lies
// outside the open range and stays owed.
double CmSettledForPaid(double ForPaid, double ForBalance) {
  if (ForBalance != 0 && WithinHalfCent(ForBalance)) return ForPaid + ForBalance;
  return ForPaid;
}

// Takes a share off and snaps a remainder under half a cent to zero, so a memo whose only payment
// is removed does not keep a stray 0.004 as paid.
double CmReversedForPaid(double ForPaid, double Share) {
  const double Left = ForPaid - Share;
  return WithinHalfCent(Left) ? 0 : Left;
}

// The local paid amount is ForPaid at the memo's rate, held at the net amount. For a positive memo
// that is an upper limit: 100 paid on a net of 95 gives 95. Otherwise the signs turn round and it
// is a lower limit: -60 on a net of -50 gives -50.
double CmPaidLocal(double ForPaid, double CurRate, double ItemTotal, double NetAmt) {
  if (WithinHalfCent(ForPaid)) return 0;
  const double P = RoundMoney(ForPaid * CurRate);
  if (ItemTotal > 0) return NetAmt < P ? NetAmt : P;
  return NetAmt > P ? NetAmt : P;
}

// States as plain values what a save does to the memos. A receipt that moved yields two changes:
// the old memo loses the old share without settling, then the new memo gains the whole new share.
// On the same memo only the difference counts, so 50 edited to 60 gives 10.
std::vector<TCmpMemoChange> CmpApplication(const QString& TempBillNo, const QString& BillNo, double OldShare,
                                           double NewShare) {
  if (!TempBillNo.isEmpty() && TempBillNo != BillNo) return {{TempBillNo, -OldShare, false}, {BillNo, NewShare, true}};
  return {{BillNo, NewShare - OldShare, true}};
}

// Each balance is reached twice, once in the receipt's foreign columns and once in the local ones,
// and the two are never converted into each other here. The memo's balance comes first, and the
// balance after this receipt is taken from it: 780 - 39 - 156 = 585, less 234 paid leaves 351.
TCmpCalcValues CmpCalcValues(const TCmpHeaderValues& H) {
  TCmpCalcValues C;
  C.ForCmBalance = H.ForItemTotal - H.ForDiscAmt - H.ForPaid;
  C.CMBalance = H.ItemTotal - H.DiscAmt - H.Paid;
  C.Balance = C.CMBalance - H.PayAmt;
  C.ForBalance = C.ForCmBalance - H.ForPayAmt;
  C.ForTotalCashPaid = H.ForCashAmt + H.ChangeAmt;
  return C;
}

std::vector<TJournalRole> CmpJournalRoles(double PayAmt, const TTenderSums& Sums, const TCmAccounts& A) {
  // A payment of half a cent or less, in either direction, keeps no journal line at all, even if a
  // tender sum is above its own smaller limit of 0.0005.
  const bool Any = PayAmt < -0.005 || PayAmt > 0.005;
  auto Tender = [&](int Line, const QString& Ac, double Sum) {
    return TJournalRole{Line, Any && (Sum > 0.0005 || Sum < -0.0005), Ac, Sum, 0};
  };
  // The item numbers are fixed by role, not by how many tenders are used: tenders are debited on 1
  // to 4 and the whole payment is credited to the balance account on 5. All five roles are
  // returned, and Keep tells which of them apply.
  return {Tender(1, A.CashAC, Sums.Cash), Tender(2, A.CreditCardAC, Sums.Card), Tender(3, A.CashCardAC, Sums.CashCard),
          Tender(4, A.GiftCertAC, Sums.Coupon), TJournalRole{5, Any, A.BalanceAC, 0, PayAmt}};
}

QStringList UnpaidMemoSQL(const QString& TaxType) {
  // The memo's own balance, as its screen and the receipts compute it;
  // the tax type only picks which of two fixed texts is used.
  const QString Balance = TaxType == QLatin1String("C")
                              ? QStringLiteral("ForItemTotal-ForDiscAmt1-ForDiscAmt2-ForRoundAmt-ForPaid")
                              : QStringLiteral("ForItemTotal+ForTaxAmt1+ForTaxAmt2-ForDiscAmt1-ForDiscAmt2-"
                                               "ForRoundAmt-ForPaid");
  // Both signs are listed, so overpaid memos and open refunds appear too. The limit here is
  // 0.0005, finer than half a cent: a memo left with 0.003 would still be listed if
  // CmSettledForPaid had not closed it.
  return {QStringLiteral("Select * from CM"), QStringLiteral("where ((") + Balance + QStringLiteral(" > 0.0005) or"),
          QStringLiteral("           (") + Balance + QStringLiteral(" < -0.0005)) and"),
          QStringLiteral("           (Void=False)"), QStringLiteral("Order by BillNo;")};
}

// ---- The tables

void TdmPOS::OpenReceiptTables() {
  // A table that is already open is left as it is, so calling this again does not reopen it.
  auto Open = [](TDataSet& D) {
    if (!D.Active()) D.Open();
  };
  Open(taCMSetup);
  taCMSetup.First();
  // The setup table must hold a row before the till's accounts are read from it, so an empty one
  // gets a row of its defaults.
  if (taCMSetup.IsEmpty()) {
    taCMSetup.Append();
    taCMSetup.Post();
  }
  Open(FDm.taCompany);
  Open(FDm.taSystemNo);
  Open(FDm.taCurrency);
  Open(FDm.taUNo);
  Open(taCmSearch);
  Open(taCMP);
  // The tender table serves memos as well as receipts, so it is closed before its master changes.
  // FTendersOfMemo is then cleared, which lets the receipt events below cache, apply and cancel
  // its rows.
  if (taCmPay.Active()) taCmPay.Close();
  taCmPay.SetMasterSource(&dsCMP);
  taCmPay.SetMasterFields(QStringLiteral("SqNo"));
  FTendersOfMemo = false;
  taCmPay.Open();
  if (UpdateGl) {
    // Linking the journal to the receipt by SqNo limits it to this receipt's rows. Deleting the
    // journal's items in taCMPBeforeDelete relies on that.
    FDm.taJnl.SetMasterSource(&dsCMP);
    FDm.taJnl.SetMasterFields(QStringLiteral("SqNo"));
    Open(FDm.taJnl);
    Open(FDm.taAcBal);
    Open(FDm.taAcUpdate);
    Open(FDm.taAcDef);
    FDm.taAcDef.First();
  }
}

void TdmPOS::UnlinkReceiptTables() {
  // The link is undone only while the journal still hangs on the receipts; a link to another
  // master is left alone.
  if (FDm.taJnl.MasterSource() == &dsCMP) {
    FDm.taJnl.SetMasterSource(nullptr);
    FDm.taJnl.SetMasterFields(QString());
  }
}

// The tax type comes from the company, not from the memo, so the same rule applies to each memo
// read here. Only the foreign paid amount is taken, since the balance is worked out in the memo's
// currency.
TCmSearchValues TdmPOS::CmSearchValuesOf(const TDataSet& Cm) const {
  TCmSearchValues V;
  V.TaxType = CompanyTaxType;
  V.ItemTotal = Num(Cm, "ItemTotal");
  V.ForItemTotal = Num(Cm, "ForItemTotal");
  V.DiscAmt1 = Num(Cm, "DiscAmt1");
  V.DiscAmt2 = Num(Cm, "DiscAmt2");
  V.ForDiscAmt1 = Num(Cm, "ForDiscAmt1");
  V.ForDiscAmt2 = Num(Cm, "ForDiscAmt2");
  V.RoundAmt = Num(Cm, "RoundAmt");
  V.ForRoundAmt = Num(Cm, "ForRoundAmt");
  V.TaxAmt1 = Num(Cm, "TaxAmt1");
  V.TaxAmt2 = Num(Cm, "TaxAmt2");
  V.ForTaxAmt1 = Num(Cm, "ForTaxAmt1");
  V.ForTaxAmt2 = Num(Cm, "ForTaxAmt2");
  V.ForPaid = Num(Cm, "ForPaid");
  return V;
}

void TdmPOS::ChooseCmpMemo(const TDataSet& Memo) {
  // The values below are copies written into the receipt's row, so nothing happens unless that row
  // is being inserted or edited.
  if (!Editing(taCMP)) return;
  SetStr(taCMP, "BillNo", Str(Memo, "BillNo"));
  F(taCMP, "BillDate")->SetAsVariant(F(Memo, "BillDate")->AsVariant());
  // The memo's currency is stored twice: BillCurCode records the memo's own, while CurCode is the
  // currency paid in, which starts out the same and can be changed afterwards.
  SetStr(taCMP, "BillCurCode", Str(Memo, "CurCode"));
  SetStr(taCMP, "CurCode", Str(Memo, "CurCode"));
  SetNum(taCMP, "BillCurRate", Num(Memo, "CurRate"));
  SetNum(taCMP, "CurRate", Num(Memo, "CurRate"));
  const bool Included = CompanyTaxType == QLatin1String("C");
  // Tax that is not included is folded into the item total here, because CmpCalcValues has no tax
  // of its own to add. Leaving it out would make the receipt's balance too low by the tax.
  SetNum(taCMP, "ForItemTotal",
         Num(Memo, "ForItemTotal") + (Included ? 0 : Num(Memo, "ForTaxAmt1") + Num(Memo, "ForTaxAmt2")));
  SetNum(taCMP, "ItemTotal", Num(Memo, "ItemTotal") + (Included ? 0 : Num(Memo, "TaxAmt1") + Num(Memo, "TaxAmt2")));
  // The second discount is the memo's too: without it the receipt would
  // show, and let be paid, more than the memo's own balance.
  SetNum(taCMP, "ForDiscAmt", Num(Memo, "ForDiscAmt1") + Num(Memo, "ForDiscAmt2") + Num(Memo, "ForRoundAmt"));
  SetNum(taCMP, "DiscAmt", Num(Memo, "DiscAmt1") + Num(Memo, "DiscAmt2") + Num(Memo, "RoundAmt"));
  SetNum(taCMP, "DiscRate", Num(Memo, "DiscRate1"));
  SetNum(taCMP, "ForPaid", Num(Memo, "ForPaid"));
  SetNum(taCMP, "Paid", Num(Memo, "Paid"));
  SetStr(taCMP, "MCode", Str(Memo, "MCode"));
  // Tenders entered for an earlier choice are dropped, so after another memo is picked they have
  // to be entered again. In an edit they are deleted from the cache first and reach the table only
  // with the save.
  if (taCmPay.Active() && !taCmPay.IsEmpty()) FDm.DeleteItems(&taCmPay);
}

// ---- The whole save and deletion

bool TdmPOS::SaveCmp(const std::function<void()>& Number) { return SaveWhole(taCMP, nullptr, Number); }

// The tables named are those a deletion changes: the receipt itself, and the tenders, the memo and
// the journal rows that taCMPBeforeDelete works on.
bool TdmPOS::DeleteCmp() { return DeleteWhole(taCMP, {&taCMP, &taCmPay, &taCmSearch, &FDm.taJnl}); }

// ---- Receipt events

void TdmPOS::taCMPNewRecord(TDataSet* D) {
  // A restored receipt takes its values from the saved header alone. Running on into the defaults
  // would overwrite its number, dates and amounts.
  if (FRestoring) {
    if (FRestoreHeader != nullptr)
      for (const auto& [Name, Value] : *FRestoreHeader) D->FieldByName(Name)->SetAsVariant(Value);
    return;
  }
  // Only proposed while the receipt is typed: the save takes it for good.
  SetStr(*D, "SqNo", FDm.NewSqNo(*D));
  F(*D, "JnlDate")->SetAsDateTime(WorkingDate);
  F(*D, "Revision")->SetAsInteger(0);
  SetBool(*D, "Printed", false);
  TVODTable& Company = FDm.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  // Without a company row the currency stays empty; the rate of 1 below marks the amounts as local
  // either way.
  const QString Local = Company.IsEmpty() ? QString() : Str(Company, "CURCODE");
  SetStr(*D, "BillCurCode", Local);
  SetStr(*D, "CurCode", Local);
  SetNum(*D, "BillCurRate", 1);
  SetNum(*D, "CurRate", 1);
  F(*D, "Shift")->SetAsInteger(CurShift);
  SetStr(*D, "TillID", TillId);
  for (const char* Zero : {"DiscRate", "ForDiscAmt", "DiscAmt", "ItemTotal", "ForItemTotal", "Paid", "ForPaid",
                           "PayAmt", "ForPayAmt", "ChangeAmt"})
    SetNum(*D, Zero, 0);
  SetStr(*D, "Cashier", UserId);
  F(*D, "CreateDate")->SetAsDateTime(Today());
}

void TdmPOS::taCMPBeforeInsert(TDataSet*) {
  if (FRestoring) return;
  // The working date is checked only where the receipt will reach the ledger. Abort stops the
  // insert before a row exists.
  if (!ImportingData && !InsertingItemLine && UpdateGl && !DateAllowed(WorkingDate)) Abort();
  // These four hold what the receipt had already added to a memo. A new receipt has added nothing,
  // so ApplyCmpToMemos must find an empty number and zero amounts, or it would take off a share
  // that was never given.
  TempBillNo.clear();
  TempCurCode.clear();
  TempPayAmount = TempForPayAmount = 0;
  FItemNo2 = 1;
}

void TdmPOS::taCMPAfterInsert(TDataSet*) {
  // From here tender changes stay in the cache until taCMPAfterPost applies them or a cancel drops
  // them. The check keeps a cache that is already running from being started again.
  if (!FTendersOfMemo && taCmPay.Active() && !taCmPay.CachingUpdates()) taCmPay.BeginCachedUpdates();
}

void TdmPOS::taCMPAfterEdit(TDataSet* D) { taCMPAfterInsert(D); }

void TdmPOS::taCMPBeforeEdit(TDataSet* D) {
  // The old memo, currency and amounts have to be noted before any field changes, since
  // ApplyCmpToMemos later takes exactly this share off again.
  TempPayAmount = Num(*D, "PayAmt");
  TempForPayAmount = Num(*D, "ForPayAmt");
  TempCurCode = Str(*D, "CurCode").left(4);
  TempBillNo = Str(*D, "BillNo");
  TVODQuery Q;
  Q.SetSessionName(FDm.dbKRV.SessionName());
  Q.SetDatabaseName(FDm.dbKRV.DatabaseName());
  Q.SetSQLText(QStringLiteral("Select Max(ItemNo) from cmpaid where SQNo = :SQNo;"));
  Q.Params().ParamByName(QStringLiteral("SQNo"))->SetAsString(Str(*D, "SqNo"));
  Q.Open();
  const TField* Max = Q.Fields().Count() > 0 ? Q.Fields()[0] : nullptr;
  // The maximum is null when the receipt has no stored tenders, and counting starts at 1.
  // Otherwise it goes on above the highest: a stored 3 gives 4.
  FItemNo2 = Max == nullptr || Max->IsNull() ? 1 : static_cast<int>(Max->AsFloat()) + 1;
  Q.Close();
}

void TdmPOS::taCMPBeforePost(TDataSet* D) {
  // A receipt posted without SaveCmp still takes its sequence number.
  if (D->State() == dsInsert) TakeNewSqNo(*D, nullptr);
  // A period already set is kept; taCMPJnlDateChange replaces it when the date is changed.
  if (Str(*D, "AcPeriod").isEmpty()) SetStr(*D, "AcPeriod", FDm.GetPeriod(F(*D, "JnlDate")->AsDateTime()));
  const double ForPay = Num(*D, "ForPayAmt");
  // The local amount is worked out anew at every post, so it agrees with the foreign amount and
  // the rate whatever stood there: 30 at 7.8 gives 234.
  SetNum(*D, "PayAmt", ForPay != 0 ? RoundMoney(ForPay * Num(*D, "CurRate")) : 0);
  const QString CardNo = Str(*D, "CardNo");
  // The number is masked before it reaches the table. One that masking leaves unchanged is not
  // written again.
  if (!CardNo.isEmpty() && MaskCardNumber(CardNo) != CardNo) SetStr(*D, "CardNo", MaskCardNumber(CardNo));
  if (!InsertingItemLine && !ImportingData) {
    SetStr(*D, "ModifiedBy", UserId);
    F(*D, "ModifiedDate")->SetAsDateTime(Now());
    // A new receipt keeps revision 0 and each later edit adds one.
    if (D->State() == dsEdit) F(*D, "Revision")->SetAsInteger(static_cast<int>(Num(*D, "Revision")) + 1);
  }
}

void TdmPOS::taCMPAfterPost(TDataSet*) {
  // The tenders, the memo's paid amount and the journal go in with the
  // receipt's row, inside the save's transaction (SaveCmp): a receipt is
  // never stored without being applied.
  TOwnTransaction Tx(FDm.dbKRV);
  // The cached tenders are written first. If the memo is then not found, the exception from
  // ApplyCmpToMemos leaves before the commit, and the tenders are not kept either.
  if (!FTendersOfMemo && taCmPay.CachingUpdates()) taCmPay.ApplyCachedUpdates();
  ApplyCmpToMemos();
  if (UpdateGl) PostCmpGl();
  Tx.Commit();
  // Cleared only after the commit. If a step above throws, the old share is still known, and a
  // repeated save takes off the same amount.
  TempBillNo.clear();
  TempCurCode.clear();
  TempPayAmount = TempForPayAmount = 0;
}

void TdmPOS::taCMPBeforeCancel(TDataSet*) {}

void TdmPOS::taCMPAfterCancel(TDataSet*) {
  if (!FTendersOfMemo) {
    // The cached tender changes go with the cancelled receipt, and the refresh then brings back
    // the stored rows.
    if (taCmPay.CachingUpdates()) taCmPay.CancelCachedUpdates();
    if (!ImportingData && taCmPay.Active()) taCmPay.Refresh();
  }
  TempBillNo.clear();
  TempCurCode.clear();
  TempPayAmount = TempForPayAmount = 0;
}

void TdmPOS::taCMPBeforeClose(TDataSet*) {
  if (!FTendersOfMemo && taCmPay.CachingUpdates()) taCmPay.CancelCachedUpdates();
}

void TdmPOS::taCMPBeforeDelete(TDataSet* D) {
  // A transaction is started only if none is running. The flag tells taCMPAfterDelete whether the
  // commit is its job or the caller's.
  FOwnCmpDeleteTransaction = !FDm.dbKRV.InTransaction();
  if (FOwnCmpDeleteTransaction) FDm.dbKRV.StartTransaction();
  try {
    // This must run while the receipt's row still exists, because the memo number, currency and
    // amounts are read from it.
    ReverseCmpFromMemos();
    FDm.DeleteItems(&taCmPay);
    if (UpdateGl) {
      FDm.taAcUpdate.Refresh();
      FDm.taAcBal.Refresh();
      FDm.DeleteItems(&FDm.taJnl);
      FDm.taJnl.FlushBuffers();
    }
  } catch (...) {
    // Only a transaction started here is rolled back. A failing rollback is swallowed so that the
    // first exception is the one that goes on and stops the deletion.
    if (FOwnCmpDeleteTransaction) {
      FOwnCmpDeleteTransaction = false;
      try {
        FDm.dbKRV.Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  (void)D;
}

void TdmPOS::taCMPAfterDelete(TDataSet*) {
  // Within a caller's transaction nothing is committed here, so the caller can still undo the
  // deletion together with its other work.
  if (!FOwnCmpDeleteTransaction || !FDm.dbKRV.InTransaction()) return;
  FOwnCmpDeleteTransaction = false;
  try {
    FDm.dbKRV.Commit(true);
  } catch (...) {
    try {
      FDm.dbKRV.Rollback();
    } catch (...) {
    }
    throw;
  }
}

void TdmPOS::taCMPAfterOpen(TDataSet* D) {
  F(*D, "CurRate")->OnChange = [this](TField* S) { taCMPCurRateChange(S); };
  F(*D, "JnlDate")->OnChange = [this](TField* S) { taCMPJnlDateChange(S); };
  if (!InsertingItemLine && !ImportingData) D->Last();
}

void TdmPOS::taCMPCalcFields(TDataSet* D) {
  TCmpHeaderValues H;
  H.ForItemTotal = Num(*D, "ForItemTotal");
  H.ForDiscAmt = Num(*D, "ForDiscAmt");
  H.ForPaid = Num(*D, "ForPaid");
  H.ItemTotal = Num(*D, "ItemTotal");
  H.DiscAmt = Num(*D, "DiscAmt");
  H.Paid = Num(*D, "Paid");
  H.ForPayAmt = Num(*D, "ForPayAmt");
  H.PayAmt = Num(*D, "PayAmt");
  H.ForCashAmt = Num(*D, "ForCashAmt");
  H.ChangeAmt = Num(*D, "ChangeAmt");
  const TCmpCalcValues C = CmpCalcValues(H);
  SetNum(*D, "ForCmBalance", C.ForCmBalance);
  SetNum(*D, "CMBalance", C.CMBalance);
  SetNum(*D, "Balance", C.Balance);
  SetNum(*D, "ForBalance", C.ForBalance);
  SetNum(*D, "ForTotalCashPaid", C.ForTotalCashPaid);
}

void TdmPOS::taCMPCurRateChange(TField* Sender) {
  // The rate is a divisor below, so an empty or zero one changes nothing.
  if (ImportingData || !Editing(taCMP) || Sender->IsNull() || Sender->AsFloat() == 0) return;
  if (!taCmPay.Active() || taCmPay.IsEmpty()) return;
  // The tenders take the currency code as it stands now, so CurCode must be set before CurRate.
  const QString CurCode = Str(taCMP, "CurCode");
  const double Rate = Sender->AsFloat();
  Walk(taCmPay, [&] {
    if (Num(taCmPay, "ForPaidAmt") == 0) return;
    taCmPay.Edit();
    SetStr(taCmPay, "CurCode", CurCode);
    SetNum(taCmPay, "CurRate", Rate);
    // The local amount stays and the foreign one follows the rate: 78 local at 7.8 becomes 10.
    // Tenders without a foreign amount are passed over.
    SetNum(taCmPay, "ForPaidAmt", RoundMoney(Num(taCmPay, "PaidAmt") / Rate));
    taCmPay.Post();
  });
}

void TdmPOS::taCMPJnlDateChange(TField* Sender) {
  if (ImportingData || !Editing(taCMP) || Sender->IsNull()) return;
  // The period follows the date before the date is checked. The check itself matters only where
  // receipts reach the ledger.
  SetStr(taCMP, "AcPeriod", FDm.GetPeriod(Sender->AsDateTime()));
  if (!UpdateGl || DateAllowed(Sender->AsDateTime())) return;
  if (TillScreen != nullptr && TillScreen->Showing()) TillScreen->FocusControl(QStringLiteral("DBEditJnlDate"));
  Abort();
}

// ---- The memo's side

void TdmPOS::taCmSearchCalcFields(TDataSet* D) {
  const TCmSearchCalc C = CmSearchCalc(CmSearchValuesOf(*D));
  SetNum(*D, "ForBalance", C.ForBalance);
  SetNum(*D, "NetAmt", C.NetAmt);
  SetNum(*D, "ForNetAmt", C.ForNetAmt);
}

void TdmPOS::taCmSearchBeforePost(TDataSet* D) {
  const TCmSearchCalc C = CmSearchCalc(CmSearchValuesOf(*D));
  // Paid is derived from ForPaid at every post of the memo, so the code below sets ForPaid alone
  // and the local amount follows, held at the net amount.
  SetNum(*D, "Paid", CmPaidLocal(Num(*D, "ForPaid"), Num(*D, "CurRate"), Num(*D, "ItemTotal"), C.NetAmt));
}

namespace {
// The memo of BillNo in Search, read afresh so that a till's change is
// seen.
bool FindMemo(TVODTable& Search, const QString& BillNo) {
  if (!Search.Active())
    Search.Open();
  else
    Search.Refresh();
  // An empty number finds nothing. When the memo is found, Search stands on its row, and callers
  // edit that row straight away.
  return !BillNo.isEmpty() && Search.Locate(QStringLiteral("BillNo"), Variant(BillNo.toStdU16String()), {});
}
}  // namespace

void TdmPOS::ApplyCmpToMemos() {
  const QString BillNo = Str(taCMP, "BillNo");
  const QString PayCur = Str(taCMP, "CurCode");
  const double ForPay = Num(taCMP, "ForPayAmt");
  const double Pay = Num(taCMP, "PayAmt");
  // The memo's currency and rate are read from the row taCmSearch stands on, so FindMemo must have
  // found the right memo before each call.
  auto ShareOn = [&](const QString& CurCode, double ForAmt, double Amt) {
    return CmpShare(CurCode, ForAmt, Amt, Str(taCmSearch, "CurCode"), Num(taCmSearch, "CurRate"));
  };
  const bool Moved = !TempBillNo.isEmpty() && TempBillNo != BillNo;
  // If the memo that was left no longer exists, this step is passed over and the save goes on with
  // the new memo.
  if (Moved && FindMemo(taCmSearch, TempBillNo)) {
    // The memo the receipt left takes back what the receipt had added.
    taCmSearch.Edit();
    SetNum(taCmSearch, "ForPaid",
           Num(taCmSearch, "ForPaid") - ShareOn(TempCurCode, TempForPayAmount, TempPayAmount));
    taCmSearch.Post();
  }
  // A receipt is never kept without the memo it pays.
  if (!FindMemo(taCmSearch, BillNo))
    throw Exception(FDm.Texts().Format(QStringLiteral("NoRecordFound"), {BillNo}).toStdU16String());
  const double NewShare = ShareOn(PayCur, ForPay, Pay);
  // On the same memo the old share is taken off as the new one is added: 85 paid, with a receipt
  // edited from 50 to 60, becomes 95. After a move the old share came off the other memo, so it
  // counts as 0 here.
  const double OldShare = Moved ? 0 : ShareOn(TempCurCode, TempForPayAmount, TempPayAmount);
  taCmSearch.Edit();
  const double ForPaid = Num(taCmSearch, "ForPaid") + NewShare - OldShare;
  // ForPaid is written first because CmSearchValuesOf reads it back from the row to get the new
  // balance. With 94.997 of 95 paid, that balance is 0.003 and the settled amount becomes 95.
  SetNum(taCmSearch, "ForPaid", ForPaid);
  TCmSearchValues V = CmSearchValuesOf(taCmSearch);
  SetNum(taCmSearch, "ForPaid", CmSettledForPaid(ForPaid, CmSearchCalc(V).ForBalance));
  taCmSearch.Post();
  taCmSearch.FlushBuffers();
}

void TdmPOS::ReverseCmpFromMemos() {
  const QString BillNo = Str(taCMP, "BillNo");
  // A receipt whose memo is gone is still deleted: there is nothing to
  // take its share from.
  if (!FindMemo(taCmSearch, BillNo)) return;
  // The share is worked out by the same rule as in ApplyCmpToMemos, from the receipt's stored
  // amounts and the memo's currency and rate as they are now.
  const double Share = CmpShare(Str(taCMP, "CurCode"), Num(taCMP, "ForPayAmt"), Num(taCMP, "PayAmt"),
                                Str(taCmSearch, "CurCode"), Num(taCmSearch, "CurRate"));
  taCmSearch.Edit();
  SetNum(taCmSearch, "ForPaid", CmReversedForPaid(Num(taCmSearch, "ForPaid"), Share));
  taCmSearch.Post();
  taCmSearch.FlushBuffers();
}

void TdmPOS::PostCmpGl() {
  TVODTable& Jnl = FDm.taJnl;
  Jnl.Refresh();
  FDm.taAcBal.Refresh();
  FDm.taAcUpdate.Refresh();
  TTenderSums Sums;
  const double PayAmt = Num(taCMP, "PayAmt");
  // The sums use the tenders' local amounts, as the credit line uses the receipt's local PayAmt.
  // With foreign amounts the two sides would not match.
  if (taCmPay.Active()) Walk(taCmPay, [&] { Sums.Add(Str(taCmPay, "CardType"), Num(taCmPay, "PaidAmt")); });
  TCmAccounts A;
  ReadTillAccounts(A);
  const QString JnlNo = Str(taCMP, "JnlNo");
  const QString BillNo = Str(taCMP, "BillNo");
  const TDateTime Date = F(taCMP, "JnlDate")->AsDateTime();
  const QString Period = Str(taCMP, "AcPeriod");
  // These columns are the same for each journal line of the receipt; the item number, account and
  // amounts come from the role.
  auto Fill = [&](TDataSet& Row) {
    SetStr(Row, "JnlNo", JnlNo);
    SetStr(Row, "BillNo", BillNo);
    F(Row, "JnlDate")->SetAsDateTime(Date);
    SetStr(Row, "ACPeriod", Period);
    SetStr(Row, "VType", QStringLiteral("SP"));
    SetStr(Row, "Source", QStringLiteral("SP"));
    SetBool(Row, "Checked", false);
    SetStr(Row, "STATUS", QStringLiteral("P"));
  };
  // Each role is passed on, including those not to be kept, so WriteJournalRole sees the whole set
  // of five on a first save and on an edit alike.
  for (const TJournalRole& Role : CmpJournalRoles(PayAmt, Sums, A)) WriteJournalRole(Jnl, Role, Fill);
  Jnl.FlushBuffers();
}
