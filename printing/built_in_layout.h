#pragma once

// Small builders for the dialogs' built-in layouts: components placed in
// millimetres, labels that take their caption from the dialog's text table
// by key, so a built-in layout prints in the interface language.

#include <QString>
#include <initializer_list>

#include "platform/report/pipeline.h"
#include "platform/report/report_layout.h"

class TDataSet;

namespace built_in {

// Money as every report prints it (negative in parentheses), quantities,
// rates and exchange rates.
inline const QString kMoney = QStringLiteral("#,0.00;(#,0.00)");
inline const QString kQty = QStringLiteral("#,0;-#,0");
inline const QString kRate = QStringLiteral("0.00 %");
inline const QString kExchange = QStringLiteral("#,0.0000");

inline TReportFont Font(double Size = 8, bool Bold = false) {
  TReportFont F;
  // One font with Latin, Traditional and Simplified glyphs.
  F.Name = QStringLiteral("WenQuanYi Micro Hei");
  F.Size = Size;
  F.Bold = Bold;
  return F;
}

template <class C>
C* Put(TReportBand& Band, const QString& Name, double Left, double Top, double Width, double Height = 4.5) {
  C* Comp = Band.Add<C>(Name);
  Comp->Left = Left;
  Comp->Top = Top;
  Comp->Width = Width;
  Comp->Height = Height;
  Comp->Font = Font();
  return Comp;
}

// A label whose text is the key's in the dialog's table.
inline TReportLabel* Caption(TReportBand& Band, const QString& Name, const QString& Key, double Left, double Top,
                             double Width, TTextAlign Align = TTextAlign::Left) {
  auto* L = Put<TReportLabel>(Band, Name, Left, Top, Width);
  L->CaptionKey = Key;
  L->Alignment = Align;
  return L;
}

inline TReportLabel* Fixed(TReportBand& Band, const QString& Name, const QString& Text, double Left, double Top,
                           double Width) {
  auto* L = Put<TReportLabel>(Band, Name, Left, Top, Width);
  L->Caption = Text;
  return L;
}

inline TReportDBText* Field(TReportBand& Band, const QString& Name, const QString& Pipeline, const QString& FieldName,
                            double Left, double Top, double Width, const QString& Format = {},
                            TTextAlign Align = TTextAlign::Left) {
  auto* T = Put<TReportDBText>(Band, Name, Left, Top, Width);
  T->DataPipeline = Pipeline;
  T->DataField = FieldName;
  T->DisplayFormat = Format;
  T->Alignment = Align;
  return T;
}

inline TReportDBText* Amount(TReportBand& Band, const QString& Name, const QString& Pipeline, const QString& FieldName,
                             double Left, double Top, double Width, const QString& Format = kMoney) {
  return Field(Band, Name, Pipeline, FieldName, Left, Top, Width, Format, TTextAlign::Right);
}

inline TReportDBCalc* Sum(TReportBand& Band, const QString& Name, const QString& Pipeline, const QString& FieldName,
                          double Left, double Top, double Width, const QString& Format = kMoney,
                          const QString& ResetGroup = {}) {
  auto* C = Put<TReportDBCalc>(Band, Name, Left, Top, Width);
  C->DataPipeline = Pipeline;
  C->DataField = FieldName;
  C->DisplayFormat = Format;
  C->ResetGroup = ResetGroup;
  C->Alignment = TTextAlign::Right;
  return C;
}

inline TReportLine* Rule(TReportBand& Band, const QString& Name, double Left, double Top, double Width) {
  auto* L = Band.Add<TReportLine>(Name);
  L->Left = Left;
  L->Top = Top;
  L->Width = Width;
  L->Height = 1;
  return L;
}

// A column of a built-in layout: its head (a key of the dialog's table)
// and the field under it. A format makes it a right-aligned number.
struct TCol {
  const char* Name;
  const char* Key;  // null: no head
  const char* Pipe;
  const char* Field;  // null: no field
  double Left, Width;
  const char* Format = nullptr;
  bool BlankZero = false;
};

inline void Heads(TReportBand& Band, std::initializer_list<TCol> Cols, double Top) {
  for (const TCol& C : Cols)
    if (C.Key != nullptr)
      Caption(Band, QStringLiteral("ppLabelHead") + QLatin1String(C.Name), QString::fromLatin1(C.Key), C.Left, Top,
              C.Width, C.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
}

inline void Cells(TReportBand& Band, std::initializer_list<TCol> Cols, double Top) {
  for (const TCol& C : Cols) {
    if (C.Field == nullptr) continue;
    const QString Format = C.Format != nullptr ? QString::fromLatin1(C.Format) : QString();
    auto* T = Field(Band, QStringLiteral("ppDBText") + QLatin1String(C.Name), QString::fromLatin1(C.Pipe),
                    QString::fromLatin1(C.Field), C.Left, Top, C.Width, Format,
                    C.Format != nullptr ? TTextAlign::Right : TTextAlign::Left);
    T->BlankWhenZero = C.BlankZero;
  }
}

inline TReportVariable* Variable(TReportBand& Band, const QString& Name, double Left, double Top, double Width,
                                 const QString& Format = kMoney) {
  auto* V = Put<TReportVariable>(Band, Name, Left, Top, Width);
  V->DisplayFormat = Format;
  V->Alignment = TTextAlign::Right;
  return V;
}

// After a layout is loaded, its first link matches codes exactly: case
// and byte order, as the codes are stored.
inline void CaseSensitiveFirstLink(TReportPipeline& P) {
  if (P.Links.empty()) return;
  P.Links[0].CaseSensitive = true;
  P.Links[0].Collation = ctASCII;
}

// The page header every till report opens with: company name, title (the
// dialog's caption key), "Print Range:" and the range label.
void TillPageHeader(TReportBand& Band, const QString& TitleKey, double Width);
// "Printed at:" with the print date and time, and "Page:" with the number.
void PrintedAtFooter(TReportBand& Band, double Top, bool WithPage);

// A number field's value as the reports' calculated fields read it, a null
// counting as nought; the field must be there.
double Num(TDataSet* D, const char* Name);
// The same for a field a table may lack, which then reads as nought.
double NumIfAny(TDataSet* D, const char* Name);

}  // namespace built_in
