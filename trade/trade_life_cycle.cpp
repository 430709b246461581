// The life cycle of a trade document's header: new, insert, edit, save,
// cancel, open and close, for the nine kinds.
//
// A save is one piece. The header row, the held line changes and
// everything the document posts (journal rows, stock movements, the open
// bill, the party's balance, the completion of the orders it fills, last
// prices and on-order quantities) are written inside one transaction of
// the company database, begun only when the caller has none, from the
// dataset's write wrapper, so the header is still in insert or edit while
// they run. Whatever fails rolls all of it back; the header stays on
// screen as typed, its lines held again as they were, and saving again
// posts once. Questions are asked in before-post, before the transaction
// begins: no box is shown while one is held.
//
// Nothing is held while the user types either: the lines of every kind
// are cached from the header's after-insert or after-edit until the save
// or the cancel; the purchase order holds no transaction over its edit.
//
// A new header's sequence number is only offered while it is typed; the
// save takes it inside its transaction, so the counter's step commits or
// rolls back with the document. When another program saved under the
// offered number meanwhile, the header and its held lines move to the
// number the save took, without a question.

#include <QDateTime>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/company/own_transaction.h"
#include "core/base/shared_routines.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_float.h"
#include "trade/trade_data_module.h"

namespace {

bool BulkMode() { return InsertingItemLine || ImportingData; }

bool HasPeriod(TTradeKind K) { return K == tkSi || K == tkSr || K == tkVi || K == tkVr || K == tkSa; }
bool PartyPosting(TTradeKind K) { return K == tkSi || K == tkSr || K == tkVi || K == tkVr; }
bool IsReturn(TTradeKind K) { return K == tkSr || K == tkVr; }
bool IsOrder(TTradeKind K) { return K == tkSo || K == tkPo; }

double Value(TDataSet* D, const char* Name) {
  const TField* F = D->FindField(QString::fromLatin1(Name));
  return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat();
}

// A company amount that stands already is not written again: each write
// of a header field in edit or insert works its calculated and looked-up
// fields out afresh, and a document saved again mostly converts what it
// converted before. Stands: stored, not null, the same number to the bit
// (0 and -0 are stored apart). A field with a rule of its own that a
// write sets off is always written.
void SetAmount(TField* F, double V) {
  if (!F->OnChange && !F->OnValidate && F->FieldKind() == fkData && !F->IsNull()) {
    const double Stored = F->AsFloat();
    if (std::memcmp(&Stored, &V, sizeof V) == 0) return;
  }
  F->SetAsFloat(V);
}

void SetIfPresent(TDataSet* D, const char* Name, const Variant& V) {
  if (TField* F = D->FindField(QString::fromLatin1(Name))) F->SetAsVariant(V);
}

// The document-currency amounts of the header and their company twins.
constexpr std::pair<const char*, const char*> kAmountPairs[] = {
    {"FORDEPOSIT", "DEPOSIT"},       {"FORDISCAMT1", "DISCAMT1"},         {"FORDISCAMT2", "DISCAMT2"},
    {"FORLABOURCOST", "LABOURCOST"}, {"FORDELIVERYCOST", "DELIVERYCOST"}, {"FORSUBCHARGE", "SUBCHARGE"},
    {"FORTAXAMT1", "TAXAMT1"},       {"FORTAXAMT2", "TAXAMT2"},
};

// What a new header starts with at nothing.
constexpr const char* kZeroes[] = {
    "DEPOSIT",      "FORDEPOSIT",   "DISCRATE1",      "DISCAMT1",      "FORDISCAMT1",  "DISCRATE2",
    "DISCAMT2",     "FORDISCAMT2",  "LABOURCOST",     "FORLABOURCOST", "DELIVERYCOST", "FORDELIVERYCOST",
    "SUBCHARGE",    "FORSUBCHARGE", "TaxRate1",       "TAXAMT1",       "FORTAXAMT1",   "TaxRate2",
    "TAXAMT2",      "FORTAXAMT2",   "ITEMTOTAL",      "FORITEMTOTAL",  "TaxableAmt",   "ForTaxableAmt",
    "REVISION",     "ProductAmt",   "ForProductAmt",  "ProductTax",    "ServiceAmt",   "ForServiceAmt",
    "ServiceTax",   "MaterialAmt",  "ForMaterialAmt", "MaterialTax",   "WIPAmt",       "ForWIPAmt",
    "WIPTax",       "RemPur",       "ForRemPur",      "RemTax",        "TOTALCOST",    "FORTOTALCOST",
    "SALESCOMRATE", "SALESCOMAMT",  "FORSALESCOMAMT", "ProductCost",   "MaterialCost", "WIPCost",
    "REMSALES",     "FORREMSALES",  "TotalQty",       "TotalPkg",
};

// The line table's events and field events, off for a scope: lines put
// back into the cache as they were typed are not new input.
class TQuietEvents {
 public:
  explicit TQuietEvents(TDataSet& D) : FDataSet(D) {
    for (auto* E : Events()) {
      FSaved.push_back(*E);
      *E = nullptr;
    }
    FSavedWrite = {D.OnPostWrite, D.OnDeleteWrite};
    D.OnPostWrite = nullptr;
    D.OnDeleteWrite = nullptr;
    for (int i = 0; i < D.Fields().Count(); ++i) {
      TField* F = D.Fields()[i];
      FFields.push_back({F->OnChange, F->OnValidate});
      F->OnChange = nullptr;
      F->OnValidate = nullptr;
    }
  }
  ~TQuietEvents() {
    size_t i = 0;
    for (auto* E : Events()) *E = FSaved[i++];
    FDataSet.OnPostWrite = FSavedWrite.first;
    FDataSet.OnDeleteWrite = FSavedWrite.second;
    for (int f = 0; f < FDataSet.Fields().Count() && static_cast<size_t>(f) < FFields.size(); ++f) {
      FDataSet.Fields()[f]->OnChange = FFields[static_cast<size_t>(f)].first;
      FDataSet.Fields()[f]->OnValidate = FFields[static_cast<size_t>(f)].second;
    }
  }
  TQuietEvents(const TQuietEvents&) = delete;
  TQuietEvents& operator=(const TQuietEvents&) = delete;

 private:
  std::vector<TDataSetNotifyEvent*> Events() {
    TDataSet& D = FDataSet;
    return {&D.OnNewRecord, &D.BeforeInsert, &D.AfterInsert, &D.BeforeEdit,   &D.AfterEdit,  &D.BeforePost,
            &D.AfterPost,   &D.BeforeDelete, &D.AfterDelete, &D.BeforeCancel, &D.AfterCancel};
  }
  TDataSet& FDataSet;
  std::vector<TDataSetNotifyEvent> FSaved;
  std::pair<TDataSetWriteEvent, TDataSetWriteEvent> FSavedWrite;
  std::vector<std::pair<TField::TFieldNotifyEvent, TField::TFieldNotifyEvent>> FFields;
};

}  // namespace

void TdmVNT::BindLifeCycle(TTradeKind K) {
  TVODTable& T = FKinds[K].Header;
  T.OnNewRecord = [this, K](TDataSet* D) { HeaderNewRecord(K, D); };
  T.BeforeInsert = [this, K](TDataSet* D) { HeaderBeforeInsert(K, D); };
  T.BeforeEdit = [this, K](TDataSet* D) { HeaderBeforeEdit(K, D); };
  T.AfterInsert = [this, K](TDataSet* D) { HeaderAfterInsertOrEdit(K, D); };
  T.AfterEdit = [this, K](TDataSet* D) { HeaderAfterInsertOrEdit(K, D); };
  T.BeforePost = [this, K](TDataSet* D) { HeaderBeforePost(K, D); };
  T.OnPostWrite = [this, K](TDataSet*, const std::function<void()>& Write) { HeaderSave(K, Write); };
  T.AfterPost = [this, K](TDataSet* D) { HeaderAfterPost(K, D); };
  T.AfterCancel = [this, K](TDataSet* D) { HeaderAfterCancel(K, D); };
  T.BeforeClose = [this, K](TDataSet* D) { HeaderBeforeClose(K, D); };
  T.AfterOpen = [this, K](TDataSet* D) { HeaderAfterOpen(K, D); };
  T.OnDeleteWrite = [this, K](TDataSet*, const std::function<void()>& Write) { HeaderDelete(K, Write); };
  T.BeforeDelete = [this, K](TDataSet* D) { HeaderBeforeDelete(K, D); };
}

void TdmVNT::ClearEditMemory() {
  PrevMCode.clear();
  TempBillNo.clear();
  OldInvoiceBal = OldDeposit = OldForDeposit = 0;
}

void TdmVNT::HeaderNewRecord(TTradeKind K, TDataSet* D) {
  // Only offered while the document is typed; the save takes it for good
  // (TakeOfferedSqNo). Inside a caller's transaction it is taken at once.
  D->FieldByName(QStringLiteral("SqNo"))->SetAsString(FMain.NewSqNo(*D));
  SetIfPresent(D, "STATUS", Variant(std::u16string(u"P")));
  SetIfPresent(D, "CURCODE", Variant(CompanyText("CURCODE").toStdU16String()));
  SetIfPresent(D, "CURRATE", Variant(1.0));
  SetIfPresent(D, "TERMS", Variant(int32_t{0}));
  for (const char* Name : kZeroes) {
    // Left empty on these kinds.
    const QString N = QString::fromLatin1(Name);
    if (K == tkDn && N.compare(QLatin1String("TaxableAmt"), Qt::CaseInsensitive) == 0) continue;
    if (K == tkDn && N.compare(QLatin1String("ForTaxableAmt"), Qt::CaseInsensitive) == 0) continue;
    if (K == tkSa && N.compare(QLatin1String("MaterialAmt"), Qt::CaseInsensitive) == 0) continue;
    if (K == tkSa && N.compare(QLatin1String("ForMaterialAmt"), Qt::CaseInsensitive) == 0) continue;
    if (TField* F = D->FindField(N); F != nullptr && F->FieldKind() == fkData) F->SetAsFloat(0);
  }
  SetIfPresent(D, "Taxable", Variant(false));
  SetIfPresent(D, "PRINTED", Variant(false));
  if (IsOrder(K)) SetIfPresent(D, "Completed", Variant(false));
  if (K == tkSa) {
    TempBillNo.clear();
    OldInvoiceBal = 0;
  } else if (K != tkQuot && !IsOrder(K)) {
    ClearEditMemory();
  }
}

void TdmVNT::HeaderBeforeInsert(TTradeKind K, TDataSet*) {
  FItemNo = 1;
  if (K == tkSi) OFItemNo = 0;
  if (IsOrder(K)) {
    FOnOrderAtEdit.clear();
    FMain.OpenBillNoTable();
    if (!FMain.taBillNo.IsEmpty()) {
      FMain.EmptyTempTable(QStringLiteral("BillNo"));
      FMain.taBillNo.Refresh();
    }
  }
  if (IsReturn(K) && !BulkMode() && taItem.Active()) FMain.EmptyTempTable(QStringLiteral("subitems"));
}

void TdmVNT::HeaderBeforeEdit(TTradeKind K, TDataSet* D) {
  TVODTable& Lines = FKinds[K].Lines;
  const bool Refresh = (K == tkQuot || K == tkSo || K == tkPo || K == tkSi) && !ImportingData;
  if (Refresh && Lines.Active() && !Lines.CachingUpdates()) Lines.Refresh();
  if (K == tkSr && !BulkMode() && taItem.Active()) FMain.EmptyTempTable(QStringLiteral("subitems"));
  if (PartyPosting(K)) {
    PrevMCode = D->FieldByName(QStringLiteral("MCode"))->AsString();
    TempBillNo = D->FieldByName(QStringLiteral("BillNo"))->AsString();
    OldInvoiceBal = Value(D, "Balance");
    OldDeposit = Value(D, "DEPOSIT");
    OldForDeposit = Value(D, "FORDEPOSIT");
  }
  // The next line number follows the highest one, whatever gaps lie
  // below; the quotation's lines are found by its document number.
  {
    Tdm::TQueryLoan Query(FMain, FMain.quItemNo);
    const QString LineTable = QString::fromLatin1(TradeKind(K).Code) + QStringLiteral("Item");
    if (K == tkQuot) {
      Query->SetSQLText(QStringLiteral("Select Max(ItemNo) from QuotItem where BillNo = :BillNo;"));
      Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(D->FieldByName(QStringLiteral("BillNo"))->AsString());
    } else {
      Query->SetSQLText(QStringLiteral("Select Max(ItemNo) from ") + LineTable +
                        QStringLiteral(" where SQNo = :SqNo;"));
      Query->ParamByName(QStringLiteral("SqNo"))->SetAsString(D->FieldByName(QStringLiteral("SqNo"))->AsString());
    }
    Query->Open();
    const TField* Max = Query->Fields()[0];
    FItemNo = Max->IsNull() ? 1 : static_cast<int>(Max->AsFloat()) + 1;
  }
  if (IsOrder(K)) RememberOrderQuantities(K);
  if (K == tkVr && !BulkMode() && taItem.Active()) FMain.EmptyTempTable(QStringLiteral("subitems"));
}

std::vector<Variant> TdmVNT::LineLinkValues(TTradeKind K) const {
  const TVODTable& Lines = FKinds[K].Lines;
  const TVODTable& Header = FKinds[K].Header;
  std::vector<Variant> Values;
  for (const QString& Name : Lines.MasterFields().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    Values.push_back(Header.FieldByName(Name.trimmed())->AsVariant());
  return Values;
}

void TdmVNT::HeaderAfterInsertOrEdit(TTradeKind K, TDataSet*) {
  FStockTypes = {};
  TVODTable& Lines = FKinds[K].Lines;
  FLinesApplied = false;
  if (Lines.Active() && !Lines.CachingUpdates()) {
    FLinesCacheKey = LineLinkValues(K);
    FLinesCacheFollowed = !FKinds[K].Header.ControlsDisabled() && Lines.MasterSource() == &FKinds[K].HeaderSource;
    Lines.BeginCachedUpdates();
  } else {
    FLinesCacheFollowed = false;
  }
}

bool TdmVNT::FindParty(const QString& MCode, double& CurBal, double& CreditLimit) {
  // Read again and found by key, as the balance posting finds it: a query
  // made for each save cost more than the rest of the checks together.
  TVODTable& Client = FMain.taClientSearch;
  if (!Client.Active())
    Client.Open();
  else
    Client.Refresh();
  if (Client.IndexFieldNames() != u"MCode") Client.SetIndexFieldNames(QStringLiteral("MCode"));
  if (!Client.FindKey({Variant(MCode.toStdU16String())})) return false;
  CurBal = Value(&Client, "CURBAL");
  CreditLimit = Value(&Client, "CREDITLTD");
  return true;
}

void TdmVNT::HeaderBeforePost(TTradeKind K, TDataSet* D) {
  FRevisionStamped = false;
  if (HasPeriod(K)) {
    TField* Period = D->FieldByName(QStringLiteral("AcPeriod"));
    if (Period->IsNull() || Period->AsString().isEmpty())
      Period->SetAsString(FMain.GetPeriod(D->FieldByName(QStringLiteral("BillDate"))->AsDateTime()));
  }
  const double Rate = Value(D, "CURRATE");
  // A document-currency amount of 0 gives exactly 0 whatever the rate.
  auto Convert = [&](const char* For, const char* Local) {
    TField* F = D->FindField(QString::fromLatin1(For));
    if (F == nullptr) return;
    if (F->IsNull()) F->SetAsFloat(0);
    const double Amount = F->AsFloat();
    SetAmount(D->FieldByName(QString::fromLatin1(Local)), Amount != 0 ? RoundMoney(Amount * Rate) : 0.0);
  };
  auto NullToZero = [&](const char* Name) {
    if (TField* F = D->FindField(QString::fromLatin1(Name)); F != nullptr && F->IsNull()) F->SetAsFloat(0);
  };
  if (K == tkDn) {
    for (const char* Name : {"FORDEPOSIT", "FORDISCAMT1", "FORDISCAMT2"})
      for (const auto& [For, Local] : kAmountPairs)
        if (QLatin1String(For) == QLatin1String(Name)) Convert(For, Local);
    for (const char* Name : {"FORTOTALCOST", "TOTALCOST", "TotalQty", "TotalPkg"}) NullToZero(Name);
  } else if (K == tkSa) {
    NullToZero("TotalQty");
  } else {
    for (const auto& [For, Local] : kAmountPairs) Convert(For, Local);
  }
  if (K == tkQuot || K == tkSo || K == tkSi || K == tkSr || K == tkDn) {
    NullToZero("FORTOTALCOST");
    NullToZero("TOTALCOST");
    if (Value(D, "TOTALCOST") != 0)
      SetAmount(D->FieldByName(QStringLiteral("TOTALCOST")), RoundMoney(Value(D, "FORTOTALCOST") * Rate));
  }
  if (K == tkSi || K == tkSr) Convert("FORSALESCOMAMT", "SALESCOMAMT");
  if (BulkMode()) return;

  if (K == tkVi || K == tkSi) {
    // The party is found again by its key, as stored now: one deleted by
    // another terminal since it was chosen refuses the save.
    const QString MCode = D->FieldByName(QStringLiteral("MCode"))->AsString();
    double CurBal = 0, CreditLimit = 0;
    if (!FindParty(MCode, CurBal, CreditLimit))
      throw Exception(
          FMain.Texts()
              .GetText(K == tkVi ? QStringLiteral("InvaildVendorCode") : QStringLiteral("InvaildClientCode"))
              .toStdU16String());
    if (CreditLimit != 0) {
      const double Excess = Value(D, "Balance") - OldInvoiceBal + CurBal - CreditLimit;
      if (Excess > 0) {
        const QString Shown =
            CompanyText("CURCODE") + QString::fromStdU16String(FormatFloat(u"#,0.00", RoundMoney(Excess)));
        if (FTexts.MessageDlg(QStringLiteral("OverLtd"), mtInformation, {mbYes, mbNo}, {Shown}) != mrYes) Abort();
      }
    }
  }
  if (D->State() == dsEdit) {
    TField* Revision = D->FieldByName(QStringLiteral("Revision"));
    FRevisionBefore = Revision->IsNull() ? 0.0 : Revision->AsFloat();
    FRevisionStamped = true;
    Revision->SetAsFloat(FRevisionBefore + 1);
  }
  SetIfPresent(D, "ModifiedBy", Variant(UserId.toStdU16String()));
  SetIfPresent(D, "ModifiedDate", Variant(Now()));
}

void TdmVNT::WithJournalsLinked(TTradeKind K, const std::function<void()>& Work) {
  TDataSource& Header = FKinds[K].HeaderSource;
  struct TSaved {
    TVODTable* Table;
    TDataSource* Source;
    QString Fields;
    bool Active;
  };
  std::vector<TSaved> Saved;
  for (TVODTable* T : {&FMain.taJnl, &FMain.taStockJnl}) {
    TDataSource* Was = T->MasterSource();
    if (Was == &Header && T->Active()) continue;
    Saved.push_back({T, Was, T->MasterFields(), T->Active()});
    // An open table takes a new master's range only when opened again.
    if (T->Active()) T->Close();
    T->SetMasterFields(QStringLiteral("SqNo"));
    T->SetMasterSource(&Header);
    T->Open();
  }
  auto Restore = [&Saved] {
    for (const TSaved& S : Saved) {
      try {
        if (!S.Active) S.Table->Close();
        S.Table->SetMasterSource(S.Source);
        S.Table->SetMasterFields(S.Fields);
      } catch (...) {
        // The work's own outcome is what the caller hears of.
      }
    }
  };
  try {
    Work();
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

void TdmVNT::HeaderSave(TTradeKind K, const std::function<void()>& Write) {
  TVODTable& Header = FKinds[K].Header;
  TVODTable& Lines = FKinds[K].Lines;
  FLinesApplied = false;
  // The held line changes are written into the table and stay held until
  // the transaction has committed: a save that rolls back still holds the
  // lines as typed, so saving again writes the same lines.
  bool Cached = Lines.Active() && Lines.CachingUpdates();
  bool TookSqNo = false;
  try {
    TOwnTransaction Transaction(FMain.dbKRV);
    // The sequence number commits or rolls back with the document: one
    // commit per save.
    TookSqNo = TakeOfferedSqNo(K);
    if (NumberAtSave) NumberAtSave(K);
    Cached = Lines.Active() && Lines.CachingUpdates();
    Write();
    if (Cached) Lines.WriteCachedUpdates();
    switch (K) {
      case tkQuot:
        if (!InsertingItemLine) Run(Routines.SaveLastPrice, K);
        break;
      case tkSo:
      case tkPo:
        if (!BulkMode()) Run(Routines.SaveLastPrice, K);
        ReconcileOrderQuantities(K);
        break;
      case tkSi:
      case tkSr:
      case tkVi:
      case tkVr: {
        WithJournalsLinked(K, [&] {
          Run(Routines.PostJnl, K);
          Run(Routines.PostStockJnl, K);
          Run(Routines.PostInvUnpay, K);
        });
        // Invoices add their balance to the party, returns take it off.
        const double Sign = IsReturn(K) ? -1.0 : 1.0;
        FMain.UpdateClientBal(Header.FieldByName(QStringLiteral("MCode"))->AsString(), PrevMCode,
                              Sign * Value(&Header, "Balance"), Sign * OldInvoiceBal);
        if (!InsertingItemLine && UpdateSPoCompleted) ResetOrderCompletion(K);
        break;
      }
      case tkSa:
        WithJournalsLinked(K, [&] {
          Run(Routines.PostJnl, K);
          Run(Routines.PostStockJnl, K);
        });
        break;
      case tkDn:
        // Nothing is posted; the lines were applied above.
        break;
    }
    Transaction.Commit();
  } catch (...) {
    // Everything was rolled back (or is the outer caller's to roll back):
    // the header keeps what was typed, stamped once on the next try.
    if (FRevisionStamped && Header.State() == dsEdit) {
      try {
        Header.FieldByName(QStringLiteral("Revision"))->SetAsFloat(FRevisionBefore);
      } catch (...) {
      }
    }
    FRevisionStamped = false;
    // The number taken went with the rollback: it is only offered again,
    // and the next try takes it (or the next free one) afresh.
    if (TookSqNo && Header.State() == dsInsert)
      FMain.ProposeSqNoAgain(Header, Header.FieldByName(QStringLiteral("SqNo"))->AsString());
    throw;
  }
  FRevisionStamped = false;
  // The save has committed: whatever fails from here on must not leave the
  // header in insert or edit, where the next try would post the document
  // a second time. Ending the cache reads the lines again; the cache ends
  // even when that read fails, and the lines are then read afresh after
  // the post (HeaderAfterPost), which reports a failure that persists.
  if (Cached && Lines.CachingUpdates()) {
    try {
      Lines.CommitCachedUpdates();
      FLinesApplied = true;
    } catch (...) {
      FLinesApplied = false;
    }
  }
}

bool TdmVNT::TakeOfferedSqNo(TTradeKind K) {
  TVODTable& Header = FKinds[K].Header;
  if (Header.State() != dsInsert) return false;
  const QString Offered = Header.FieldByName(QStringLiteral("SqNo"))->AsString();
  const QString Taken = FMain.TakeProposedSqNo(Header, Offered);
  if (Taken.isEmpty()) return false;
  if (Taken != Offered) {
    try {
      MoveNewDocument(K, Taken);
    } catch (...) {
      // The header may already show the number taken; whichever it shows
      // is offered again after the rollback.
      FMain.ProposeSqNoAgain(Header, Header.FieldByName(QStringLiteral("SqNo"))->AsString());
      throw;
    }
  }
  return true;
}

void TdmVNT::MoveNewDocument(TTradeKind K, const QString& To) {
  TVODTable& Header = FKinds[K].Header;
  TVODTable& Lines = FKinds[K].Lines;
  // A held line's key is not edited in place: the held insert would reach
  // the table under the old number, where the other program's lines now
  // stand, and meet their keys at every try. The held lines are read out,
  // dropped and held again under the new number; a new document has only
  // new lines.
  const bool Cached = Lines.Active() && Lines.CachingUpdates();
  if (Cached) {
    // Lines under the number taken would be another document's: refused
    // before anything typed is let go.
    Tdm::TQueryLoan Query(FMain, FMain.quSearch);
    Query->Close();
    Query->SetSQLText(QStringLiteral("Select Count(*) from ") + QString::fromLatin1(TradeKind(K).LineTable) +
                      QStringLiteral(" where SqNo = :SqNo;"));
    Query->ParamByName(QStringLiteral("SqNo"))->SetAsString(To);
    Query->Open();
    const bool Taken = Query->Fields()[0]->AsFloat() != 0;
    Query->Close();
    if (Taken) throw Exception(u"Lines are already stored under the sequence number " + To.toStdU16String() + u".");
  }
  std::vector<std::vector<std::pair<QString, Variant>>> Rows;
  if (Cached) {
    if (Lines.State() == dsEdit || Lines.State() == dsInsert) Lines.Post();
    TControlsDisabler Still(Lines);
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
      std::vector<std::pair<QString, Variant>> Row;
      for (int i = 0; i < Lines.Fields().Count(); ++i) {
        TField* F = Lines.Fields()[i];
        if (F->FieldKind() == fkData) Row.emplace_back(F->FieldName(), F->AsVariant());
      }
      Rows.push_back(std::move(Row));
    }
    Lines.CancelCachedUpdates();
  }
  {
    FlagScope Bulk(ImportingData, true);
    Header.FieldByName(QStringLiteral("SqNo"))->SetAsString(To);
  }
  if (!Cached) return;
  auto HoldAgain = [&] {
    if (!Lines.CachingUpdates()) Lines.BeginCachedUpdates();
    FLinesCacheKey = LineLinkValues(K);
    TQuietEvents Quiet(Lines);
    TControlsDisabler Still(Lines);
    for (const auto& Row : Rows) {
      Lines.Append();
      for (const auto& [Name, Value] : Row) Lines.FieldByName(Name)->SetAsVariant(Value);
      Lines.FieldByName(QStringLiteral("SqNo"))->SetAsString(To);
      Lines.Post();
    }
    Lines.First();
  };
  try {
    // The detail range follows the new number.
    Lines.Close();
    Lines.Open();
    HoldAgain();
  } catch (...) {
    // What was typed stays on screen, held under the number taken, for
    // the next try; the save itself fails.
    try {
      if (Lines.State() == dsInsert) Lines.Cancel();
      if (!Lines.Active()) Lines.Open();
      if (Lines.CachingUpdates()) Lines.CancelCachedUpdates();
      HoldAgain();
    } catch (...) {
    }
    throw;
  }
}

void TdmVNT::ResetOrderCompletion(TTradeKind K) {
  const bool Purchase = K == tkVi || K == tkVr;
  const QString Order = Purchase ? QStringLiteral("Po") : QStringLiteral("So");
  const QString Link = Purchase ? QStringLiteral("PONo") : QStringLiteral("SONo");
  const QString LineTable = QString::fromLatin1(TradeKind(K).Code) + QStringLiteral("Item");
  const QString Open =
      QStringLiteral("(Select distinct BillNo from ") + Order + QStringLiteral("Item where ShipedQty<Qty)");
  const QString Named = QStringLiteral(" and BillNo in (Select ") + Link + QStringLiteral(" from ") + LineTable +
                        QStringLiteral(" where BillNo=:BillNo);");
  const QString BillNo = FKinds[K].Header.FieldByName(QStringLiteral("BillNo"))->AsString();
  Tdm::TQueryLoan Query(FMain, FMain.quSearch);
  for (const QString& Sql :
       {QStringLiteral("Update ") + Order + QStringLiteral(" Set Completed =False where BillNo in  ") + Open + Named,
        QStringLiteral("Update ") + Order + QStringLiteral(" Set Completed =True where BillNo not in  ") + Open +
            Named}) {
    Query->Close();
    Query->SetSQLText(Sql);
    Query->ParamByName(QStringLiteral("BillNo"))->SetAsString(BillNo);
    Query->ExecSQL();
  }
}

// The lines of the header's current record read again. Reopened rather
// than refreshed: the detail range set while the header was being
// inserted, or while a cache stood in for the table, is set afresh from
// the record the header now stands on.
static void ReloadLines(TVODTable& Lines) {
  if (!Lines.Active() || Lines.CachingUpdates()) return;
  Lines.Close();
  Lines.Open();
}

void TdmVNT::HeaderAfterPost(TTradeKind K, TDataSet*) {
  TVODTable& Lines = FKinds[K].Lines;
  // The cache's end read the rows of the range the lines had when it
  // began; while the header stands on that record they are its rows, and
  // reopening the table would only read them again.
  const bool Current = FLinesApplied && FLinesCacheFollowed && Lines.Active() && !Lines.CachingUpdates() &&
                       !FKinds[K].Header.ControlsDisabled() && Lines.MasterSource() == &FKinds[K].HeaderSource &&
                       LineLinkValues(K) == FLinesCacheKey;
  FLinesApplied = FLinesCacheFollowed = false;
  if (Current)
    Lines.First();
  else
    ReloadLines(Lines);
  // The in-memory tables are no part of the transaction: they are emptied
  // only now that the save has committed, so a save that rolled back
  // computes the same differences when it is tried again.
  if (IsOrder(K) && FMain.taBillNo.Active()) {
    FMain.EmptyTempTable(QStringLiteral("BillNo"));
    FMain.taBillNo.Refresh();
  }
  if ((K == tkVi || (IsReturn(K) && !BulkMode())) && taItem.Active() && !taItem.IsEmpty())
    FMain.EmptyTempTable(QStringLiteral("subitems"));
  if (PartyPosting(K)) {
    UpdateSPoCompleted = false;
    ClearEditMemory();
  }
  PrevStockNo.clear();
}

void TdmVNT::HeaderAfterCancel(TTradeKind K, TDataSet*) {
  TVODTable& Lines = FKinds[K].Lines;
  if (IsOrder(K) && FMain.taBillNo.Active()) {
    FMain.EmptyTempTable(QStringLiteral("BillNo"));
    FMain.taBillNo.Refresh();
  }
  if (Lines.CachingUpdates()) Lines.CancelCachedUpdates();
  const bool Refresh = K == tkPo || (K == tkSo || K == tkSr ? !ImportingData : !BulkMode());
  if (Refresh) ReloadLines(Lines);
  if (IsReturn(K) && (K == tkSr ? !ImportingData : !BulkMode()) && taItem.Active())
    FMain.EmptyTempTable(QStringLiteral("subitems"));
  if (K != tkQuot && !IsOrder(K)) ClearEditMemory();
  PrevStockNo.clear();
}

void TdmVNT::HeaderBeforeClose(TTradeKind K, TDataSet*) {
  TVODTable& Lines = FKinds[K].Lines;
  if (Lines.CachingUpdates()) Lines.CancelCachedUpdates();
}

void TdmVNT::HeaderAfterOpen(TTradeKind, TDataSet* D) {
  if (!BulkMode()) D->Last();
}
