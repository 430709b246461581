/*
 * Puts the common header and footer onto till report bands with the header's placement helpers,
 * and reads numeric fields as doubles with null taken as zero. Positions are in millimetres and
 * fixed, so each piece is placed to clear the one before it.
 */
#include "printing/built_in_layout.h"

#include "platform/data/dataset.h"
#include "platform/data/fields.h"

namespace built_in {

void TillPageHeader(TReportBand& Band, const QString& TitleKey, double Width) {
  auto* Company = Field(Band, QStringLiteral("ppDBTextCompany"), QStringLiteral("Company"), QStringLiteral("ENAME"), 0,
                        0, Width, {}, TTextAlign::Center);
  Company->Font = Font(12, true);
  Company->Height = 6;
  // The title starts at 7, clear of the company name that ends at 6, and with its height of 5.5
  // ends at 12.5, above the range row at 14.
  auto* Title = Caption(Band, QStringLiteral("ppLabelTitle"), TitleKey, 0, 7, Width, TTextAlign::Center);
  Title->Font = Font(11, true);
  Title->Height = 5.5;
  Caption(Band, QStringLiteral("ppLabelPrintRangeCaption"), QStringLiteral("rlPrintRange"), 0, 14, 25);
  Fixed(Band, QStringLiteral("ppLabelRange"), QString(), 26, 14, 120);
}

void PrintedAtFooter(TReportBand& Band, double Top, bool WithPage) {
  Caption(Band, QStringLiteral("ppLabelPrintedAt"), QStringLiteral("rlPrintedAt"), 0, Top, 22);
  auto* When = Put<TReportSystemVariable>(Band, QStringLiteral("ppSystemVariablePrinted"), 23, Top, 45);
  When->VarType = vtPrintDateTime;
  When->DisplayFormat = QStringLiteral("yyyy-mm-dd hh:nn");
  if (WithPage) {
    Caption(Band, QStringLiteral("ppLabelPage"), QStringLiteral("rlPage"), 160, Top, 14);
    // The page caption ends at 160 + 14 = 174, so the number starts at 175.
    auto* Page = Put<TReportSystemVariable>(Band, QStringLiteral("ppSystemVariablePage"), 175, Top, 20);
    Page->VarType = vtPageNo;
  }
}

double Num(TDataSet* D, const char* Name) {
  const TField* F = D->FieldByName(QString::fromLatin1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}

double NumIfAny(TDataSet* D, const char* Name) {
  // FindField gives null for a missing field, so this must be tested before IsNull.
  const TField* F = D->FindField(QString::fromLatin1(Name));
  return F == nullptr || F->IsNull() ? 0.0 : F->AsFloat();
}

}  // namespace built_in
