// The lookup lists of "System Files" as a user edits them in their grids:
// New, typing, Enter, Esc, clicks on other rows; the window reopened to
// show that no row was lost or replaced.
#include "core/masters/lookup_files_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include "core/books/ledger_test_support.h"
#include "core/company/company_test_support.h"
#include "core/setup/tax_form.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"

namespace {

class LookupFilesWindow : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    ledger_test::LedgerCompany::SetUp();
    UserId = QStringLiteral("ADMIN");
  }
  int Rows(const QString& Sql) { return Dm->ExecSQL(Dm->dbKRV, Sql); }
  static void Show(TfmSysFiles& W, const char* Page) {
    W.ShowPage(QString::fromLatin1(Page));
    W.show();
    W.activateWindow();
    QApplication::setActiveWindow(&W);
    QApplication::processEvents();
  }
  TScriptedResponder Responder;
};

void ClickCell(TDBGrid* G, int Row, int Column) {
  const QRect R = G->visualRect(G->DataModel()->index(Row, Column));
  const QPoint At = R.center();
  QMouseEvent Press(QEvent::MouseButtonPress, At, G->viewport()->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent Release(QEvent::MouseButtonRelease, At, G->viewport()->mapToGlobal(At), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(G->viewport(), &Press);
  QApplication::sendEvent(G->viewport(), &Release);
  QApplication::processEvents();
}

// Keys go wherever the focus is at each one, as a keyboard's do.
void TypeHere(const QString& Text) {
  for (const QChar C : Text) {
    QWidget* To = QApplication::focusWidget();
    ASSERT_NE(To, nullptr);
    company_test::Type(To, QString(C));
    QApplication::processEvents();
  }
}
void KeyHere(int K) {
  QWidget* To = QApplication::focusWidget();
  ASSERT_NE(To, nullptr);
  company_test::Key(To, K);
  QApplication::processEvents();
}

struct TList {
  const char* Page;
  TDBGrid* TfmSysFiles::*Grid;
  const char* Table;  // in the company database
  const char* Code;   // its code field
  const char* Where;  // the rows of this list in that table
  int Columns;
};

const TList kLists[] = {
    {"tsCurrency", &TfmSysFiles::DBGridCurrency, "Currency", "CURCODE", "1=1", 3},
    {"tsMethods", &TfmSysFiles::DBGridMethods, "Methods", "MCODE", "1=1", 2},
    {"tsClass", &TfmSysFiles::DBGridClass, "Class", "MCODE", "CTYPE='C'", 1},
    {"tsRemark", &TfmSysFiles::DBGridRemark, "Remark", "MCODE", "1=1", 3},
    {"tsCreditStatus", &TfmSysFiles::DBGridCreditStatus, "Class", "MCODE", "CTYPE='S'", 1},
    {"tsShipVia", &TfmSysFiles::DBGridShipVia, "Class", "MCODE", "CTYPE='V'", 1},
    {"tsDistrict", &TfmSysFiles::DBGridDistrict, "Class", "MCODE", "CTYPE='D'", 1},
    {"tsUnit", &TfmSysFiles::DBGridUnit, "Unit", "UNITCODE", "1=1", 1},
};

// New gives the new row the focus, its code cell in edit; the code of a row
// that is saved cannot be typed over; Enter through the row saves it; the
// window reopened has every row, none replaced.
TEST_F(LookupFilesWindow, NewRowsTakeTheTypingAndSavedCodesStay) {
  int N = 0;
  for (const TList& L : kLists) {
    SCOPED_TRACE(L.Page);
    // Four lists share one table and its codes: each list its own.
    const QString First = QStringLiteral("N%1A").arg(++N), Second = QStringLiteral("N%1B").arg(N);
    const QString Table = QString::fromLatin1(L.Table), Code = QString::fromLatin1(L.Code),
                  Where = QString::fromLatin1(L.Where);
    auto Has = [&](const QString& C) {
      return Rows(QStringLiteral("SELECT * FROM %1 WHERE %2 AND %3='%4'").arg(Table, Where, Code, C));
    };
    QString Clicked;
    {
      TfmSysFiles W;
      Show(W, L.Page);
      TDBGrid* G = W.*L.Grid;
      W.BitBtnAdd->setFocus();
      W.BitBtnAdd->click();
      QApplication::processEvents();
      ASSERT_TRUE(G->CellInEdit());
      EXPECT_EQ(G->currentIndex().column(), 0);
      TypeHere(First);
      for (int I = 0; I < L.Columns; ++I) KeyHere(Qt::Key_Return);
      EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
      EXPECT_EQ(Has(First), 1);

      W.BitBtnAdd->click();
      TypeHere(Second);
      for (int I = 0; I < L.Columns; ++I) KeyHere(Qt::Key_Return);
      EXPECT_EQ(Has(Second), 1);
      // A saved row's code is not typed over: the keys change nothing.
      G->setFocus();
      ClickCell(G, 0, 0);
      const QModelIndex Cell = G->DataModel()->index(0, 0);
      Clicked = Cell.data().toString();
      ASSERT_FALSE(Clicked.isEmpty());
      TypeHere(QStringLiteral("ZZ9"));
      EXPECT_FALSE(G->CellInEdit());
      EXPECT_EQ(Cell.data().toString(), Clicked);
      KeyHere(Qt::Key_Escape);
      W.close();
    }
    EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
    EXPECT_EQ(Has(QStringLiteral("ZZ9")), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM %1 WHERE %2 AND (%3 IS NULL OR %3='')").arg(Table, Where, Code)), 0);
    TfmSysFiles Again;
    Show(Again, L.Page);
    for (const QString& C : {First, Second, Clicked}) EXPECT_EQ(Has(C), 1) << C.toStdString();
    Again.close();
    Responder.Clear();
  }
}

// The shop's case: New, then a click on the local currency's row and a new
// currency typed over it. The new row has the focus; a click away from it
// while it has no code is refused with its message, and what is typed then
// goes into the new row: the local currency is not typed over.
TEST_F(LookupFilesWindow, TheLocalCurrencyIsNotTypedOver) {
  {
    TfmSysFiles W;
    Show(W, "tsCurrency");
    ASSERT_EQ(W.wwDBLCLocalCurrency->text(), "HKD");
    W.BitBtnAdd->setFocus();
    W.BitBtnAdd->click();
    QApplication::processEvents();
    EXPECT_TRUE(W.DBGridCurrency->CellInEdit());
    const int Hkd = W.DBGridCurrency->DataModel()->rowCount() - 1;
    ClickCell(W.DBGridCurrency, Hkd, 0);
    EXPECT_EQ(Responder.Keys(), QStringList{"InputCode"});
    EXPECT_EQ(W.DBGridCurrency->currentIndex().row(), 0);
    TypeHere(QStringLiteral("EUR"));
    KeyHere(Qt::Key_Tab);
    TypeHere(QStringLiteral("9"));
    KeyHere(Qt::Key_Tab);
    TypeHere(QStringLiteral("Euro"));
    KeyHere(Qt::Key_Tab);
    W.close();
  }
  EXPECT_EQ(Rows("SELECT * FROM Currency WHERE CURCODE='HKD' AND CURRATE=1"), 1);
  EXPECT_EQ(Rows("SELECT * FROM Currency WHERE CURCODE='EUR' AND CURRATE=9 AND EName='Euro'"), 1);
  EXPECT_EQ(Rows("SELECT * FROM Currency WHERE CURCODE IS NULL OR CURCODE=''"), 0);
  EXPECT_EQ(Rows("SELECT * FROM Company WHERE CURCODE='HKD'"), 1);
  Reopen();
  TfmSysFiles Again;
  Show(Again, "tsCurrency");
  EXPECT_EQ(Again.wwDBLCLocalCurrency->text(), "HKD");
  Again.close();
}

// The local currency's rate is 1, the unit every other rate counts in: a
// rate typed for it is refused with a message naming it and kept in the
// cell to be put right; Esc gives it up. Another currency's rate is typed
// as ever, and 1 typed for the local currency is no change.
TEST_F(LookupFilesWindow, TheLocalCurrencysRateStaysOne) {
  {
    // The first opening makes the local currency's row.
    TfmSysFiles First;
    Show(First, "tsCurrency");
    ASSERT_EQ(First.wwDBLCLocalCurrency->text(), "HKD");
    First.close();
  }
  Rows("INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('USD', 'US Dollar', 7.8)");
  auto RowOf = [](TDBGrid* G, const char* Code) {
    for (int R = 0; R < G->DataModel()->rowCount(); ++R)
      if (G->DataModel()->index(R, 0).data().toString() == QLatin1String(Code)) return R;
    return -1;
  };
  {
    TfmSysFiles W;
    Show(W, "tsCurrency");
    TDBGrid* G = W.DBGridCurrency;
    G->setFocus();
    const struct {
      const char* Code;
      const char* Typed;
      bool Refused;
    } Cases[] = {{"HKD", "2.5", true}, {"USD", "7.5", false}, {"HKD", "1", false}};
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Code) + " " + C.Typed);
      Responder.Clear();
      const int Row = RowOf(G, C.Code);
      ASSERT_GE(Row, 0);
      ClickCell(G, Row, 1);
      KeyHere(Qt::Key_F2);
      if (auto* Line = qobject_cast<QLineEdit*>(QApplication::focusWidget())) Line->selectAll();
      TypeHere(QString::fromLatin1(C.Typed));
      KeyHere(Qt::Key_Return);
      if (C.Refused) {
        ASSERT_EQ(Responder.Messages().size(), 1u);
        EXPECT_TRUE(Responder.Messages()[0].Text.contains("HKD")) << Responder.Messages()[0].Text.toStdString();
        EXPECT_TRUE(G->CellInEdit());
        auto* Line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(Line, nullptr);
        EXPECT_EQ(Line->text(), C.Typed);
        KeyHere(Qt::Key_Escape);
        KeyHere(Qt::Key_Escape);
      } else {
        EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
      }
    }
    W.close();
  }
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Rows("SELECT * FROM Currency WHERE CURCODE='HKD' AND CURRATE=1"), 1);
  EXPECT_EQ(Rows("SELECT * FROM Currency WHERE CURCODE='USD' AND CURRATE=7.5"), 1);
}

// A row the list refuses (a code it has) is given up with Esc, once said;
// Enter on the New button with a row unfinished keeps the window and row.
TEST_F(LookupFilesWindow, EscGivesARefusedRowUpAndEnterLosesNothing) {
  for (const TList& L : kLists) {
    SCOPED_TRACE(L.Page);
    TfmSysFiles W;
    Show(W, L.Page);
    TDBGrid* G = W.*L.Grid;
    const int Before = G->DataModel()->rowCount();
    W.BitBtnAdd->click();
    TypeHere(QStringLiteral("DUP"));
    for (int I = 0; I < L.Columns; ++I) KeyHere(Qt::Key_Return);
    W.BitBtnAdd->click();
    TypeHere(QStringLiteral("DUP"));
    for (int I = 0; I < L.Columns; ++I) KeyHere(Qt::Key_Return);
    EXPECT_EQ(Responder.Keys(), QStringList{"DupKey"});
    for (int I = 0; I < 3 && W.FrontTable()->State() != dsBrowse; ++I) KeyHere(Qt::Key_Escape);
    EXPECT_EQ(W.FrontTable()->State(), dsBrowse);
    EXPECT_EQ(Responder.Keys(), QStringList{"DupKey"});
    EXPECT_TRUE(W.isVisible());
    EXPECT_EQ(G->DataModel()->rowCount(), Before + 1);

    // An unfinished row and Enter on a button.
    W.BitBtnAdd->click();
    TypeHere(QStringLiteral("ENT"));
    W.BitBtnAdd->setFocus();
    KeyHere(Qt::Key_Return);
    EXPECT_TRUE(W.isVisible());
    W.close();
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM %1 WHERE %2 AND %3='ENT'")
                       .arg(QString::fromLatin1(L.Table), QString::fromLatin1(L.Where), QString::fromLatin1(L.Code))),
              1);
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("DELETE FROM %1 WHERE %2 IN ('DUP', 'ENT')")
                               .arg(QString::fromLatin1(L.Table), QString::fromLatin1(L.Code)));
    Responder.Clear();
  }
}

// The tax file is such a list too: a saved tax code is not typed over, and
// a new row added with Insert is saved through Enter and still there when
// the window opens again.
TEST_F(LookupFilesWindow, TheTaxFileKeepsItsSavedCodes) {
  Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('T1', 'VAT', 5)");
  {
    TfmTax W;
    W.show();
    W.activateWindow();
    QApplication::setActiveWindow(&W);
    QApplication::processEvents();
    TDBGrid* G = W.DBGrid1;
    G->setFocus();
    ClickCell(G, 0, 0);
    TypeHere(QStringLiteral("ZZ"));
    EXPECT_FALSE(G->CellInEdit());
    EXPECT_EQ(G->DataModel()->index(0, 0).data().toString(), "T1");
    KeyHere(Qt::Key_Insert);
    ASSERT_EQ(Dm->taTax.State(), dsInsert);
    TypeHere(QStringLiteral("T2"));
    KeyHere(Qt::Key_Return);
    TypeHere(QStringLiteral("3"));
    KeyHere(Qt::Key_Return);
    TypeHere(QStringLiteral("Low"));
    KeyHere(Qt::Key_Return);
    W.close();
  }
  EXPECT_TRUE(Responder.Keys().isEmpty()) << Responder.Keys().join(',').toStdString();
  EXPECT_EQ(Rows("SELECT * FROM Tax WHERE TaxCode='T1' AND TaxRate=5"), 1);
  EXPECT_EQ(Rows("SELECT * FROM Tax WHERE TaxCode='T2' AND TaxRate=3 AND EName='Low'"), 1);
  EXPECT_EQ(Rows("SELECT * FROM Tax WHERE TaxCode LIKE 'ZZ%'"), 0);
  Reopen();
  TfmTax Again;
  EXPECT_EQ(Again.DBGrid1->DataModel()->rowCount(), 2);
  Again.close();
}

}  // namespace
