/*
 * Fills a trade document's header from the client record of the party chosen for it, customer or
 * vendor alike. PartyRule finds the party, copies its defaults, then settles tax rates, discount,
 * currency, terms, price level and due date; some later steps read header fields that earlier ones
 * wrote. CurRateFromTable gives the header the rate of its currency, and CompanyText supplies both
 * with the company's own settings.
 */
#include <utility>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "trade/trade_data_module.h"

namespace {

double Num(const TField* F) { return F->AsFloat(); }

}  // namespace

// An unknown code throws before any header field is written. A closed party only warns and
// returns, leaving the header's other fields as they were.
void TdmVNT::PartyRule(TTradeKind K, TField* Sender) {
  if (ImportingData || !Editable(K)) return;
  const TTradeKindInfo& Info = TradeKind(K);
  const QString Code = Sender->AsString();
  TVODTable& Client = FMain.taClient;
  if (!Client.Active()) Client.Open();
  auto ClientField = [&](const char* Name) { return Client.FieldByName(QString::fromLatin1(Name)); };
  // Locate is skipped when the client table already stands on the party.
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
  // A party that pays no tax clears both rates; a taxable one takes the
  // rates of the company's default tax codes, a code the tax table lacks
  // giving no tax, and a rate without a default code stays. Each rate is
  // written through its own rule.
  if (Info.TaxRateRules) {
    // Read back from the header, so Taxable has to be copied before this point.
    const bool Taxable = HeaderField(K, "Taxable")->AsBoolean();
    for (const auto& [Rate, Default] : {std::pair{"TaxRate1", "DEFTAX1"}, std::pair{"TaxRate2", "DEFTAX2"}}) {
      if (!Taxable) {
        HeaderField(K, Rate)->SetAsFloat(0);
        continue;
      }
      // Inside the loop Code is the tax code and hides the party's code, which ApplyDueDate needs
      // further down.
      const QString Code = CompanyText(Default);
      if (Code.isEmpty()) continue;
      TVODTable& Tax = FMain.taTax;
      if (!Tax.Active()) Tax.Open();
      const bool Found = Tax.Locate(QStringLiteral("TaxCode"), Variant(Code.toStdU16String()), {});
      HeaderField(K, Rate)->SetAsFloat(Found ? Tax.FieldByName(QStringLiteral("TaxRate"))->AsFloat() : 0);
    }
  }
  if (K == tkDn) {
    Copy("TELNO", "TELNO");
    Copy("ShipToAdd", "EAdd");
  }
  Copy("Remark", "Reminder");

  const double Rate = Num(ClientField(Info.PurchaseSide ? "PURDISCRATE" : "SALESDISCRATE"));
  // An equal rate is not stored again, so the discount amounts stay as they are. After a change,
  // UpdateDiscountRate runs only if the document has lines.
  if (Rate != Num(HeaderField(K, "DiscRate1"))) {
    HeaderField(K, "DiscRate1")->SetAsFloat(Rate);
    if (!FKinds[K].Lines.IsEmpty()) UpdateDiscountRate(K);
  }
  // A party in the header's currency keeps the rate typed for it.
  const QString Currency = ClientField("CurCode")->AsString();
  if (HeaderField(K, "CurCode")->AsString() != Currency) {
    HeaderField(K, "CurCode")->SetAsString(Currency);
    if (Info.PurchaseSide)
      SetVendorCurRate(K);
    else
      SetClientCurRate(K);
  }
  const int Terms = ClientField("Terms")->AsInteger();
  // A blank Terms is filled even when the party's is 0, so the due date below has a number to work
  // with.
  if (HeaderField(K, "Terms")->IsNull() || HeaderField(K, "Terms")->AsInteger() != Terms)
    HeaderField(K, "Terms")->SetAsInteger(Terms);
  if (Info.PriceLevel) PriceLevel = ClientField("PriceLevel")->AsString().left(1);
  if (Info.PartyDueDate) {
    TField* BillDate = HeaderField(K, "BillDate");
    // Without a bill date the due date is blanked too.
    if (BillDate->IsNull())
      HeaderField(K, "DueDate")->SetAsVariant(BillDate->AsVariant());
    else
      HeaderField(K, "DueDate")
          ->SetAsDateTime(FMain.ApplyDueDate(Code, HeaderField(K, "Terms")->AsInteger(), BillDate->AsDateTime()));
  }
}

// A blank or unlisted code is replaced by the company's currency at rate 1: XYZ becomes HKD at 1
// when the company's CURCODE is HKD.
void TdmVNT::CurRateFromTable(TTradeKind K) {
  TField* Code = HeaderField(K, "CurCode");
  TVODTable& Currency = FMain.taCurrency;
  if (!Currency.Active()) Currency.Open();
  if (!Code->AsString().isEmpty() &&
      Currency.Locate(QStringLiteral("CURCODE"), Variant(Code->AsString().toStdU16String()), {})) {
    HeaderField(K, "CurRate")->SetAsFloat(Currency.FieldByName(QStringLiteral("CURRATE"))->AsFloat());
    return;
  }
  Code->SetAsString(CompanyText("CURCODE"));
  HeaderField(K, "CurRate")->SetAsFloat(1);
}

// Reads the first company row. Without one the result is empty, which PartyRule takes as no
// default tax code.
QString TdmVNT::CompanyText(const char* Name) {
  TVODTable& Company = FMain.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  return Company.IsEmpty() ? QString() : Company.FieldByName(QString::fromLatin1(Name))->AsString();
}
