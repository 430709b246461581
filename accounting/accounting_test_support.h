#pragma once

// A company with its books set up (core/books/ledger_test_support.h) and the
// accounting data module on it, its voucher table open, the work tables
// made and the journal linked to the voucher as the voucher window has
// them; with helpers that save vouchers and read what they posted.

#include <QDate>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "core/books/ledger_test_support.h"
#include "core/base/shared_routines.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/scope_guard.h"
#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"

namespace kld_test {

struct TLine {
  const char* AcCode;
  double Dr = 0;
  double Cr = 0;
  const char* Remark1 = "";
  const char* ChequeNo = "";
};

// What an entry window answers the data module.
class FakeEntryForm : public TKldEntryForm {
 public:
  explicit FakeEntryForm(bool Showing) : FShowing(Showing) {}
  bool Showing() const override { return FShowing; }
  void FocusControl(const QString& Name) override { Focused = Name; }
  QString Focused;

 private:
  bool FShowing;
};

inline TDateTime Date(const QString& Iso) {
  const QDate D = QDate::fromString(Iso, Qt::ISODate);
  return EncodeDate(D.year(), D.month(), D.day());
}

class VoucherCompany : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override { SetUpModule(nullptr); }
  // The company and the module as SetUp makes them; with Faults, the
  // company's files go through the file layer's fault seam.
  void SetUpModule(TVODFaultFileManager* Faults) {
    ledger_test::LedgerCompany::SetUp();
    // Making the kept company on a first run clears the user.
    UserId = QStringLiteral("ADMIN");
    if (Faults != nullptr) Reopen([Faults](Tdm& D) { D.VODSessionKRV.DatabaseFiles = Faults; });
    OpenModule();
  }
  void TearDown() override {
    Kld.reset();
    ledger_test::LedgerCompany::TearDown();
  }
  void OpenModule() {
    Kld = std::make_unique<TdmKLD>(*Dm);
    Kld->taTV.Open();
    Kld->OpenTVItemTable();
    Kld->LinkJournal();
    Dm->taUNo.Open();
  }

  QString SystemNo(const char* Field) {
    QString Value;
    ledger_check::ReadRows(*Dm, "SELECT * FROM SystemNo",
                           [&](TDataSet& Q) { Value = Q.FieldByName(QString::fromLatin1(Field))->AsString(); });
    return Value;
  }
  void Locate(const QString& JnlNo) {
    Kld->taTV.Refresh();
    ASSERT_TRUE(Kld->taTV.Locate("JNLNO", Variant(JnlNo.toStdU16String()), {})) << JnlNo.toStdString();
  }
  void AddLines(const std::vector<TLine>& Lines) {
    for (const TLine& L : Lines) {
      Kld->taTVItem.Append();
      Kld->taTVItem.FieldByName("AcCode")->SetAsString(QString::fromLatin1(L.AcCode));
      Kld->taTVItem.FieldByName("Dr")->SetAsFloat(L.Dr);
      Kld->taTVItem.FieldByName("Cr")->SetAsFloat(L.Cr);
      if (*L.Remark1) Kld->taTVItem.FieldByName("Remark1")->SetAsString(QString::fromUtf8(L.Remark1));
      if (*L.ChequeNo) Kld->taTVItem.FieldByName("ChequeNo")->SetAsString(QString::fromUtf8(L.ChequeNo));
      Kld->taTVItem.Post();
    }
  }
  // A new voucher of that number, dated Day, with these lines; answers its
  // sequence number.
  QString SaveVoucher(const QString& JnlNo, const std::vector<TLine>& Lines, const char* Day = "2018-02-10") {
    Kld->taTV.Append();
    Kld->taTV.FieldByName("JNLNO")->SetAsString(JnlNo);
    Kld->taTV.FieldByName("JNLDATE")->SetAsDateTime(Date(QString::fromLatin1(Day)));
    const QString SqNo = Kld->taTV.FieldByName("SQNO")->AsString();
    AddLines(Lines);
    Kld->PostTV();
    return SqNo;
  }
  // "ItemNo AcCode Dr Cr" of each journal row of a voucher, in order.
  std::vector<std::string> Rows(const QString& SqNo) {
    std::vector<std::string> Out;
    ledger_check::ReadRows(*Dm, ("SELECT * FROM Jnl WHERE SqNo = '" + SqNo + "' ORDER BY ItemNo").toUtf8().constData(),
                           [&](TDataSet& Q) {
                             Out.push_back(QStringLiteral("%1 %2 %3 %4")
                                               .arg(Q.FieldByName("ItemNo")->AsFloat())
                                               .arg(Q.FieldByName("AcCode")->AsString())
                                               .arg(Q.FieldByName("Dr")->AsFloat())
                                               .arg(Q.FieldByName("Cr")->AsFloat())
                                               .toStdString());
                           });
    return Out;
  }
  double CurBal(const char* AcCode) {
    double Value = 0;
    ledger_check::ReadRows(*Dm, (std::string("SELECT CurBal FROM AcChart WHERE AcCode = '") + AcCode + "'").c_str(),
                           [&](TDataSet& Q) { Value = Q.FieldByName("CurBal")->AsFloat(); });
    return Value;
  }
  // Every voucher's journal rows carry its number, period, "GL" and "TV".
  void ExpectVouchersWhole() {
    ExpectBooksBalance();
    const int Strays = Dm->ExecSQL(
        Dm->dbKRV,
        "SELECT j.SqNo FROM Jnl j, tv t WHERE j.SqNo = t.SQNO AND (j.VType <> 'GL' OR j.Source <> 'TV' OR "
        "j.ACPeriod <> t.ACPERIOD OR j.JnlNo <> t.JNLNO)");
    EXPECT_EQ(Strays, 0);
    const int Orphans =
        Dm->ExecSQL(Dm->dbKRV, "SELECT SqNo FROM Jnl WHERE Source = 'TV' AND SqNo NOT IN (SELECT SQNO FROM tv)");
    EXPECT_EQ(Orphans, 0);
  }

  std::unique_ptr<TdmKLD> Kld;
};

}  // namespace kld_test
