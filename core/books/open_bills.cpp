// The open-bill ledger's events, the party balances and due dates.

#include "core/books/open_bills.h"

#include <cmath>
#include <ctime>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"

// ---- The rules --------------------------------------------------------------

bool DocumentBillFullPaid(double ForItemTotal, double ForPaid) {
  const double Unpaid = ForItemTotal - ForPaid;
  return Unpaid >= -0.005 && Unpaid <= 0.005;
}

bool OpeningBillFullPaid(double ItemTotal, double Paid) {
  const double Unpaid = ItemTotal - Paid;
  return Unpaid > -0.005 && Unpaid < 0.005;
}

TOpeningBillAmounts OpeningBillAmounts(double CurRate, double ForItemTotal, double ForOPaid, double ForPaid,
                                       double PaidBefore) {
  TOpeningBillAmounts A;
  A.ForPaid = ForPaid + ForOPaid - PaidBefore;
  A.OPaid = RoundMoney(CurRate * ForOPaid);
  A.ItemTotal = RoundMoney(CurRate * ForItemTotal);
  A.Paid = RoundMoney(CurRate * A.ForPaid);
  A.FullPaid = OpeningBillFullPaid(A.ItemTotal, A.Paid);
  return A;
}

bool OpeningBillOverPaid(double ForItemTotal, double ForOPaid) {
  const double Balance = ForItemTotal - ForOPaid;
  return (ForItemTotal > 0 && Balance < 0) || (ForItemTotal < 0 && Balance > 0);
}

TDateTime DueDateByRule(const QString& PayType, int Terms, TDateTime BillDate) {
  const DateParts Parts = DecodeDate(BillDate);
  const int Day = Parts.Day;
  const int Days = DaysInMonth(Parts.Year, Parts.Month);
  const double Date = std::floor(BillDate.Value);
  if (PayType == u"1") return TDateTime(Date + Terms);
  if (PayType == u"2") return TDateTime(Day <= 15 ? Date - Day + 15 + Terms : Date + Days - Day + 15 + Terms);
  if (PayType == u"3") return TDateTime(Date + Days - Day + Terms);
  return BillDate;
}

// ---- The events -------------------------------------------------------------

namespace {

TField* F(const TDataSet* D, const char* Name) { return D->FieldByName(QString::fromLatin1(Name)); }
double Number(const TDataSet* D, const char* Name) { return F(D, Name)->AsFloat(); }

void Zero(TDataSet* D, std::initializer_list<const char*> Names) {
  for (const char* Name : Names) F(D, Name)->SetAsFloat(0);
}

// A field found by name that remembers where it was: the next look-up
// tries that place first, and a dataset whose fields lie otherwise finds it
// by name again. For events that run at every bill a payment or document
// moves, where the scan of the field list by name cost as much as the
// event's own reads and writes.
TField* FieldAt(const TDataSet* D, const QString& Name, int& Hint) {
  const TFields& Fields = D->Fields();
  if (Hint >= 0 && Hint < Fields.Count()) {
    TField* Found = Fields[Hint];
    if (Found->FieldName() == Name) return Found;
  }
  TField* Found = D->FieldByName(Name);
  Hint = Fields.IndexOf(Found);
  return Found;
}

void DefaultDates(TDataSet* D) {
  if (F(D, "BillDate")->IsNull()) F(D, "BillDate")->SetAsDateTime(Today());
  if (F(D, "DueDate")->IsNull()) F(D, "DueDate")->SetAsDateTime(F(D, "BillDate")->AsDateTime());
}

void Stamp(TDataSet* D) {
  if (!ImportingData) F(D, "ModifiedDate")->SetAsDateTime(Now());
}

// A bill that a payment refers to is fixed: "NoEdit" and a silent abort.
void RefuseWhenPaid(Tdm& Dm, const TDataSet* D) {
  Dm.quSearch.Close();
  Dm.quSearch.SetSQLText(QStringLiteral("Select BillNo from InvPaidItem where BillNo=:BillNo"));
  Dm.quSearch.ParamByName(QStringLiteral("BillNo"))->SetAsString(F(D, "BillNo")->AsString());
  Dm.quSearch.Open();
  const bool Paid = !Dm.quSearch.IsEmpty();
  Dm.quSearch.Close();
  if (!Paid) return;
  Dm.Texts().MessageDlg(QStringLiteral("NoEdit"), mtWarning, {mbOK});
  Abort();
}

void Refuse(Tdm& Dm, const char* Key) {
  Dm.Texts().MessageDlg(QString::fromLatin1(Key), mtInformation, {mbOK});
  Abort();
}

// The figures a caller handed over for the post under way (TBillPostScope).
thread_local const TBillPostFigures* KnownFigures = nullptr;

}  // namespace

TBillPostScope::TBillPostScope(const TBillPostFigures& Figures) : Was(KnownFigures) { KnownFigures = &Figures; }

TBillPostScope::~TBillPostScope() { KnownFigures = Was; }

void Tdm::taUnpayInvNewRecord(TDataSet* D) {
  Zero(D, {"DiscRate", "DiscAmt", "SalesComAmt", "ForSalesComAmt", "SalesComRate", "ItemTotal", "ForItemTotal", "OPaid",
           "ForOPaid", "Paid", "ForPaid"});
  F(D, "CurRate")->SetAsFloat(1);
  F(D, "VType")->SetAsString(QStringLiteral("SI"));
  F(D, "Source")->SetAsString(QStringLiteral("SI"));
  F(D, "FullPaid")->SetAsBoolean(false);
  F(D, "Signal")->SetAsInteger(1);
}

void Tdm::taUnpayInvBeforePost(TDataSet* D) {
  // Per thread: the hints are the only state, and a wrong one costs a scan.
  thread_local int BillDateAt = -1, DueDateAt = -1, FullPaidAt = -1, ForItemTotalAt = -1, ForPaidAt = -1,
                   ModifiedAt = -1;
  const TBillPostFigures* const Known = KnownFigures != nullptr && KnownFigures->Bills == D ? KnownFigures : nullptr;
  const bool FieldsKnown = Known != nullptr && Known->BillDate != nullptr;
  TField* const BillDate = FieldsKnown ? Known->BillDate : FieldAt(D, QStringLiteral("BillDate"), BillDateAt);
  TField* const DueDate = FieldsKnown ? Known->DueDate : FieldAt(D, QStringLiteral("DueDate"), DueDateAt);
  if (BillDate->IsNull()) BillDate->SetAsDateTime(Today());
  if (DueDate->IsNull()) DueDate->SetAsDateTime(BillDate->AsDateTime());
  const bool Full = Known != nullptr
                        ? DocumentBillFullPaid(Known->ForItemTotal, Known->ForPaid)
                        : DocumentBillFullPaid(FieldAt(D, QStringLiteral("ForItemTotal"), ForItemTotalAt)->AsFloat(),
                                               FieldAt(D, QStringLiteral("ForPaid"), ForPaidAt)->AsFloat());
  TField* const FullPaid = FieldsKnown ? Known->FullPaid : FieldAt(D, QStringLiteral("FullPaid"), FullPaidAt);
  bool Write = true;
  if (Known != nullptr && DocumentBillFullPaid(Known->ForItemTotal, Known->WasForPaid) == Full) {
    // The move did not cross the total: the mark mostly stands as it is,
    // and a read costs less than the write. A mark that is Null, of another
    // kind or other than the rule gives is written as before. Read typed:
    // the whole value copied into a Variant cost more than the two reads.
    Write = FullPaid->DataType() != TFieldType::ftBoolean || FullPaid->IsNull() || FullPaid->AsBoolean() != Full;
  }
  if (Write) FullPaid->SetAsBoolean(Full);
  if (!ImportingData)
    (FieldsKnown ? Known->ModifiedDate : FieldAt(D, QStringLiteral("ModifiedDate"), ModifiedAt))
        ->SetAsDateTime(Now());
}

void Tdm::taUnpayInvBeforeDelete(TDataSet* D) { DeleteBillNo(F(D, "BillNo")->AsString()); }

void Tdm::taOpeningInvNewRecord(TDataSet* D) {
  Zero(D, {"DiscRate", "DiscAmt", "ItemTotal", "ForItemTotal", "OPaid", "ForOPaid", "Paid", "ForPaid"});
  F(D, "CurRate")->SetAsFloat(1);
  F(D, "VType")->SetAsString(QStringLiteral("OB"));
  F(D, "Source")->SetAsString(QStringLiteral("OB"));
  F(D, "FullPaid")->SetAsBoolean(false);
  if (taClient.Active() && !taClient.IsEmpty()) F(D, "CurCode")->SetAsString(F(&taClient, "CurCode")->AsString());
  F(D, "Signal")->SetAsInteger(OpeningSignal == 1 || OpeningSignal == -1 ? OpeningSignal : 1);
  TempAmt = 0;
}

void Tdm::taOpeningInvBeforeEdit(TDataSet* D) {
  RefuseWhenPaid(*this, D);
  TempAmt = Number(D, "ForOPaid");
}

void Tdm::taOpeningInvBeforeDelete(TDataSet* D) {
  RefuseWhenPaid(*this, D);
  DeleteBillNo(F(D, "BillNo")->AsString());
}

void Tdm::taOpeningInvBeforePost(TDataSet* D) {
  const double ForItemTotal = Number(D, "ForItemTotal");
  const double ForOPaid = Number(D, "ForOPaid");
  const TOpeningBillAmounts A =
      OpeningBillAmounts(Number(D, "CurRate"), ForItemTotal, ForOPaid, Number(D, "ForPaid"), TempAmt);
  F(D, "ForPaid")->SetAsFloat(A.ForPaid);
  // The change of the amount paid before the opening is in ForPaid now; a
  // post refused below and tried again must not add it a second time.
  TempAmt = ForOPaid;
  F(D, "OPaid")->SetAsFloat(A.OPaid);
  F(D, "ItemTotal")->SetAsFloat(A.ItemTotal);
  F(D, "Paid")->SetAsFloat(A.Paid);
  DefaultDates(D);
  F(D, "FullPaid")->SetAsBoolean(A.FullPaid);
  if (F(D, "CurCode")->AsString().isEmpty()) Refuse(*this, "InputCur");
  if (OpeningBillOverPaid(ForItemTotal, ForOPaid)) Refuse(*this, "OverPay");
  const QString Typed = F(D, "BillNo")->AsString();
  if (Typed.isEmpty()) Refuse(*this, "InputNo");
  if (D->State() == dsInsert) {
    const QString Reserved = CheckBillNo(Typed, Typed, QStringLiteral("OB"));
    if (Reserved != Typed) {
      if (Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Typed, Reserved}) != mrYes) {
        DeleteBillNo(Reserved);
        Abort();
      }
      F(D, "BillNo")->SetAsString(Reserved);
    }
  }
  Stamp(D);
}

void Tdm::taOpeningInvCalcFields(TDataSet* D) {
  F(D, "Balance")->SetAsFloat(Number(D, "ForItemTotal") - Number(D, "ForOPaid"));
}

void Tdm::taOpeningInvCurCodeChange(TField* Sender) {
  TDataSet* D = Sender->DataSet();
  if (D->State() != dsEdit && D->State() != dsInsert) return;
  TVODQuery Currency;
  Currency.SetSessionName(dbKRV.SessionName());
  Currency.SetDatabaseName(dbKRV.DatabaseName());
  Currency.SetSQLText(QStringLiteral("SELECT CURRATE FROM Currency WHERE CURCODE = :CurCode"));
  Currency.ParamByName(QStringLiteral("CurCode"))->SetAsString(Sender->AsString());
  Currency.Open();
  if (!Currency.IsEmpty()) {
    const double Rate = F(&Currency, "CURRATE")->AsFloat();
    F(D, "CurRate")->SetAsFloat(Rate);
    if (Number(D, "ForItemTotal") != 0 && Rate != 0)
      F(D, "ForItemTotal")->SetAsFloat(RoundMoney(Number(D, "ItemTotal") / Rate));
  }
  Currency.Close();
}

void Tdm::UpdateClientBal(const QString& MCode, const QString& OldMCode, double Amount, double OldAmt) {
  if (Amount == 0 && OldAmt == 0) return;
  TVODTable& Client = taClientSearch;
  if (!Client.Active())
    Client.Open();
  else
    Client.Refresh();
  if (Client.IndexFieldNames() != u"MCode") Client.SetIndexFieldNames(QStringLiteral("MCode"));
  std::vector<std::pair<QString, double>> Moves;
  if (!OldMCode.isEmpty() && OldMCode != MCode) {
    if (OldAmt != 0) Moves.emplace_back(OldMCode, -OldAmt);
    if (Amount != 0) Moves.emplace_back(MCode, Amount);
  } else {
    Moves.emplace_back(MCode, Amount - OldAmt);
  }
  // Both parties first: a balance must never move for a document whose
  // other party is not there.
  for (const auto& [Code, Delta] : Moves) {
    if (!Client.FindKey({Variant(Code.toStdU16String())}))
      throw Exception(Texts().Format(QStringLiteral("NoRecordFound"), {Code}).toStdU16String());
  }
  for (const auto& [Code, Delta] : Moves) {
    if (Delta == 0) continue;
    Client.FindKey({Variant(Code.toStdU16String())});
    Client.Edit();
    F(&Client, "CURBAL")->SetAsFloat(Number(&Client, "CURBAL") + Delta);
    Client.Post();
  }
}

TDateTime Tdm::ApplyDueDate(const QString& MCode, int Terms, TDateTime BillDate) {
  QString PayType;
  if (taClient.Active() && !taClient.IsEmpty() && F(&taClient, "MCode")->AsString() == MCode) {
    PayType = F(&taClient, "PAYTYPE")->AsString();
  } else {
    TVODQuery Client;
    Client.SetSessionName(dbKRV.SessionName());
    Client.SetDatabaseName(dbKRV.DatabaseName());
    Client.SetSQLText(QStringLiteral("Select MCode, Terms, PayType from Client where MCode=:MCode order by MCode"));
    Client.ParamByName(QStringLiteral("MCode"))->SetAsString(MCode);
    Client.Open();
    const bool Found = !Client.IsEmpty();
    if (Found) PayType = F(&Client, "PayType")->AsString();
    Client.Close();
    if (!Found) {
      MessageDlgText(QStringLiteral("Record ") + MCode + QStringLiteral(" is not found!"), mtCustom, {mbOK});
      return BillDate;
    }
  }
  return DueDateByRule(PayType, Terms, BillDate);
}
