#include "core/app_globals.h"
#include "core/data_module.h"
#include "core/pstatus.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

double Num(const TField* F) { return F->AsFloat(); }

}  // namespace

void TdmVNT::PartyRule(TTradeKind K, TField* Sender) {
  if (ImportingData || !Editable(K)) return;
  const TTradeKindInfo& Info = TradeKind(K);
  const QString Code = Sender->AsString();
  TVODTable& Client = FMain.taClient;
  if (!Client.Active()) Client.Open();
  auto ClientField = [&](const char* Name) { return Client.FieldByName(QString::fromLatin1(Name)); };
  if (Client.IsEmpty() || ClientField("MCode")->AsString() != Code) {
    if (!Client.Locate(QStringLiteral("MCode"), Variant(Code.toStdU16String()), {})) {
      const QString Key = Info.PurchaseSide ? QStringLiteral("InvaildVendorCode") : QStringLiteral("InvaildClientCode");
      throw Exception(FMain.Texts().GetText(Key).toStdU16String());
    }
  }
  if (ClientField("Close")->AsBoolean()) {
    FMain.Texts().MessageDlg(QStringLiteral("NotActive"), mtWarning, {mbOK});
    if (EntryFormShowing(K)) FForms[K]->FocusControl(QStringLiteral("wwDBLCDlgVendorCode"));
    return;
  }
  auto Copy = [&](const char* Header, const char* FromClient) {
    HeaderField(K, Header)->SetAsVariant(ClientField(FromClient)->AsVariant());
  };
  Copy("Methods", "METHOD");
  Copy(Info.PurchaseSide ? "Staff" : "Salesman", "SALESMAN");
  Copy("Contact", "MAINCONTACT");
  Copy("ShipVia", "ShipVia");
  Copy("Taxable", Info.PurchaseSide ? "VendorTaxable" : "ClientTaxable");
  // A party that pays no tax clears both rates (each through its own rule).
  // A taxable one takes the rates of the company's default tax codes, which
  // needs the main module's tax table; until it has one they stay.
  if (Info.TaxRateRules && !HeaderField(K, "Taxable")->AsBoolean()) {
    HeaderField(K, "TaxRate1")->SetAsFloat(0);
    HeaderField(K, "TaxRate2")->SetAsFloat(0);
  }
  if (K == tkDn) {
    Copy("TELNO", "TELNO");
    Copy("ShipToAdd", "EAdd");
  }
  Copy("Remark", "Reminder");

  const double Rate = Num(ClientField(Info.PurchaseSide ? "PURDISCRATE" : "SALESDISCRATE"));
  if (Rate != Num(HeaderField(K, "DiscRate1"))) {
    HeaderField(K, "DiscRate1")->SetAsFloat(Rate);
    if (!FKinds[K].Lines.IsEmpty()) UpdateDiscountRate(K);
  }
  // The party's currency and its rate need the currency table of the main
  // module; they are copied once it has one.
  const int Terms = ClientField("Terms")->AsInteger();
  if (HeaderField(K, "Terms")->IsNull() || HeaderField(K, "Terms")->AsInteger() != Terms)
    HeaderField(K, "Terms")->SetAsInteger(Terms);
  if (Info.PriceLevel) PriceLevel = ClientField("PriceLevel")->AsString().left(1);
  if (Info.PartyDueDate) {
    TField* BillDate = HeaderField(K, "BillDate");
    if (BillDate->IsNull())
      HeaderField(K, "DueDate")->SetAsVariant(BillDate->AsVariant());
    else
      HeaderField(K, "DueDate")
          ->SetAsDateTime(FMain.ApplyDueDate(Code, HeaderField(K, "Terms")->AsInteger(), BillDate->AsDateTime()));
  }
}
