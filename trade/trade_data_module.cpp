/*
 * Builds the tables, fields and data sources of the trade documents when the module is created,
 * and takes them down again when it goes. Each kind is set up from its description: tables are
 * bound to the company database, lines are linked to their header, fields are declared, and then
 * the rules are bound to them. The module owns its tables, but the main data module's lists hold
 * plain pointers to them, so setup and Detach must stay in step. The rest finds components by
 * name, keeps track of the open entry windows and closes the tables.
 */
#include "trade/trade_data_module.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

TdmVNT* dmVNT = nullptr;

// Outside any namespace: the resource's registration is a global function.
static QString TradeTextTable() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(trade);
  return QStringLiteral(":/trade/trade_documents.lang");
}

TdmVNT::TdmVNT(Tdm& Main) : FMain(Main), FTexts(TTextTable::Load(TradeTextTable())) {
  // The life cycle and line rules call through these entries, and Run skips an empty one without a
  // word, so they are filled before the rules are bound.
  Routines = RealRoutines();
  try {
    for (const TTradeKindInfo& K : TradeKinds()) SetupKind(K.Kind);
    SetupOthers();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the pointers already handed to FMain
    // are withdrawn here before the member tables are destroyed.
    Detach();
    throw;
  }
  // The first module created keeps the global pointer; a second one alive beside it leaves it
  // alone, and the destructor clears it only for its holder.
  if (dmVNT == nullptr) dmVNT = this;
}

TdmVNT::~TdmVNT() {
  try {
    CloseAll();
  } catch (...) {
    // Going away: a table that will not close goes with its session.
  }
  // Runs even when closing failed, since the tables die with this object. It reaches into FMain,
  // so the Tdm must outlive this module.
  Detach();
  if (dmVNT == this) dmVNT = nullptr;
}

// Matches by address only, so it also works after a setup that stopped halfway. A table newly
// added to one of FMain's lists must be recognised by Mine too.
void TdmVNT::Detach() noexcept {
  auto Mine = [this](TDataSet* D) {
    for (TKindComponents& C : FKinds)
      if (D == &C.Header || D == &C.Lines || D == &C.Search) return true;
    return D == &taClientLookup || D == &taShipTo || D == &taLastPrice || D == &taItem;
  };
  std::erase_if(FMain.OtherDataSets, Mine);
  std::erase_if(FMain.QtyMaskFields, [&](const auto& P) { return Mine(P.first); });
  std::erase_if(FMain.UnitPriceMaskFields, [&](const auto& P) { return Mine(P.first); });
}

void TdmVNT::DeclareFields(TVODTable& Table, const std::vector<TTradeFieldSpec>& Specs) {
  for (const TTradeFieldSpec& S : Specs) {
    std::unique_ptr<TField> F = CreateFieldForType(S.Type, S.Size);
    F->SetFieldName(S.Name);
    F->SetDisplayFormat(S.DisplayFormat);
    F->SetEditFormat(S.EditFormat);
    switch (S.Source) {
      case TTradeFieldSource::Stored: break;
      case TTradeFieldSource::Calculated: F->SetFieldKind(fkCalculated); break;
      case TTradeFieldSource::ClientLookup:
      case TTradeFieldSource::StockLookup: {
        const bool Client = S.Source == TTradeFieldSource::ClientLookup;
        F->SetFieldKind(fkLookup);
        // KeyField belongs to the table being declared; its value is sought in MCode or StockCode
        // of the main module's table, and ResultField is read from the row found.
        F->SetLookupDataSet(Client ? &FMain.taClient : &FMain.taStock);
        F->SetKeyFields(S.KeyField);
        F->SetLookupKeyFields(Client ? QStringLiteral("MCode") : QStringLiteral("StockCode"));
        F->SetLookupResultField(S.ResultField);
        break;
      }
    }
    // The table takes ownership and F is empty afterwards, so every property has to be set above
    // this line.
    Table.AddField(std::move(F));
  }
}

void TdmVNT::SetupKind(TTradeKind K) {
  const TTradeKindInfo& Info = TradeKind(K);
  TKindComponents& C = FKinds[K];
  auto Bind = [&](TVODTable& T, const char* Name, const char* Table) {
    T.Name = QString::fromLatin1(Name);
    T.SetSessionName(FMain.dbKRV.SessionName());
    T.SetDatabaseName(FMain.dbKRV.DatabaseName());
    T.SetTableName(QString::fromLatin1(Table));
    FMain.OtherDataSets.push_back(&T);
  };
  Bind(C.Header, Info.Header, Info.HeaderTable);
  Bind(C.Lines, Info.Lines, Info.LineTable);
  // A second cursor on the header's table: moving through Search leaves Header, and the lines
  // linked to it, where they are.
  Bind(C.Search, Info.Search, Info.HeaderTable);
  // The last header is the highest document number.
  C.Header.SetIndexFieldNames(QStringLiteral("BillNo"));
  C.Search.SetIndexFieldNames(QStringLiteral("BillNo"));
  C.HeaderSource.Name = QString::fromLatin1(Info.HeaderSource);
  C.HeaderSource.SetDataSet(&C.Header);
  // Without auto-edit, typing in a bound control does not put the header into edit; code has to
  // call for it.
  C.HeaderSource.SetAutoEdit(false);
  C.LineSource.Name = QString::fromLatin1(Info.LineSource);
  C.LineSource.SetDataSet(&C.Lines);
  C.LineSource.SetAutoEdit(false);
  // Lines come in line-number order: the renumbering of an inserted line
  // and the copies rely on it.
  const std::vector<TTradeFieldSpec> LineSpecs = LineFieldSpecs(K);
  // The first two specs must be the link to the header and the line number, in that order, as both
  // the index and the master link are taken from their positions.
  C.Lines.SetIndexFieldNames(LineSpecs[0].Name + u';' + LineSpecs[1].Name);
  C.Lines.SetMasterSource(&C.HeaderSource);
  C.Lines.SetMasterFields(LineSpecs[0].Name);

  DeclareFields(C.Header, HeaderFieldSpecs(K));
  DeclareFields(C.Lines, LineSpecs);
  DeclareFields(C.Search, HeaderFieldSpecs(K, true));

  // The preferences' masks reach the quantities and the document-currency
  // prices of the quotation, order and sales-invoice lines.
  if (K == tkQuot || K == tkSo || K == tkPo || K == tkSi) {
    FMain.QtyMaskFields.emplace_back(&C.Lines, QStringLiteral("Qty"));
    // Only price fields the kind's lines really have are listed, so this must come after
    // DeclareFields.
    for (const char* Price : {"ForUnitPrice", "ForCostPrice"})
      if (C.Lines.FindField(QString::fromLatin1(Price)))
        FMain.UnitPriceMaskFields.emplace_back(&C.Lines, QString::fromLatin1(Price));
  }
  BindRules(K);
  BindLifeCycle(K);
  BindLineRules(K);
}

void TdmVNT::SetupOthers() {
  auto Bind = [&](TVODTable& T, const char* Name, TVODDatabase& Db, const char* Table) {
    T.Name = QString::fromLatin1(Name);
    T.SetSessionName(Db.SessionName());
    T.SetDatabaseName(Db.DatabaseName());
    T.SetTableName(QString::fromLatin1(Table));
    FMain.OtherDataSets.push_back(&T);
  };
  Bind(taClientLookup, "taClientLookup", FMain.dbKRV, "client");
  Bind(taShipTo, "taShipTo", FMain.dbKRV, "client");
  for (TVODTable* T : {&taClientLookup, &taShipTo}) {
    T->SetIndexName(QStringLiteral("PrimaryKey"));
    // Both tables read "client" but follow different fields of the quotation. With MCode A and
    // ShipTo B, taClientLookup shows client A while taShipTo shows client B.
    T->SetMasterSource(&dsQuot);
  }
  taClientLookup.SetMasterFields(QStringLiteral("MCode"));
  taShipTo.SetMasterFields(QStringLiteral("ShipTo"));
  dsClientLookup.Name = QStringLiteral("dsClientLookup");
  dsClientLookup.SetDataSet(&taClientLookup);
  dsClientLookup.SetAutoEdit(false);
  dsShipTo.Name = QStringLiteral("dsShipTo");
  dsShipTo.SetDataSet(&taShipTo);
  dsShipTo.SetAutoEdit(false);

  Bind(taLastPrice, "taLastPrice", FMain.dbKRV, "lastprice");
  taLastPrice.SetIndexFieldNames(QStringLiteral("MCODE;STOCKCODE"));
  DeclareFields(taLastPrice, LastPriceFieldSpecs());
  dsLastPrice.Name = QStringLiteral("dsLastPrice");
  dsLastPrice.SetDataSet(&taLastPrice);
  dsLastPrice.SetAutoEdit(false);
  taLastPrice.OnNewRecord = [this](TDataSet* D) { taLastPriceNewRecord(D); };
  taLastPrice.BeforePost = [this](TDataSet* D) { taLastPriceBeforePost(D); };
  FMain.QtyMaskFields.emplace_back(&taLastPrice, QStringLiteral("QTY"));
  FMain.UnitPriceMaskFields.emplace_back(&taLastPrice, QStringLiteral("UNITPRICE"));
  FMain.UnitPriceMaskFields.emplace_back(&taLastPrice, QStringLiteral("FORUNITPRICE"));

  // Lives in the in-memory database, which is why this Bind takes the database as an argument.
  Bind(taItem, "taItem", FMain.MemDB, "subitems");
}

// ---- Look-up by name

TDataSet* TdmVNT::FindDataSet(const QString& Name) {
  for (TKindComponents& C : FKinds)
    for (TVODTable* T : {&C.Header, &C.Lines, &C.Search})
      if (T->Name.compare(Name, Qt::CaseInsensitive) == 0) return T;
  for (TVODTable* T : {&taClientLookup, &taShipTo, &taLastPrice, &taItem})
    if (T->Name.compare(Name, Qt::CaseInsensitive) == 0) return T;
  return nullptr;
}

TDataSource* TdmVNT::FindDataSource(const QString& Name) {
  for (TKindComponents& C : FKinds)
    for (TDataSource* S : {&C.HeaderSource, &C.LineSource})
      if (S->Name.compare(Name, Qt::CaseInsensitive) == 0) return S;
  for (TDataSource* S : {&dsClientLookup, &dsShipTo, &dsLastPrice})
    if (S->Name.compare(Name, Qt::CaseInsensitive) == 0) return S;
  return nullptr;
}

TField* TdmVNT::FindFieldComponent(const QString& Name) {
  // "taViItemTotal" is the header's ItemTotal, "taViItemQty" a line's Qty:
  // the longest table name that has the rest as a field wins.
  TField* Found = nullptr;
  qsizetype Longest = 0;
  auto Try = [&](TDataSet* D) {
    const qsizetype N = D->Name.size();
    // Skips a table whose name is no longer than the best match so far, and also one without a
    // name, as Longest starts at 0.
    if (N <= Longest || !Name.startsWith(D->Name, Qt::CaseInsensitive)) return;
    // The match counts only if the field exists. For "taViItemTotal", taVi leaves "ItemTotal" and
    // taViItem leaves "Total"; if the lines have no Total, the header's field stands.
    if (TField* F = D->FindField(Name.mid(N))) {
      Found = F;
      Longest = N;
    }
  };
  for (TKindComponents& C : FKinds)
    for (TVODTable* T : {&C.Header, &C.Lines, &C.Search}) Try(T);
  Try(&taLastPrice);
  return Found;
}

// ---- Entry windows

void TdmVNT::RegisterEntryForm(TTradeKind K, TTradeEntryForm* Form) {
  if (TradeKind(K).EntryForm) FForms[K] = Form;
}

void TdmVNT::UnregisterEntryForm(TTradeKind K, TTradeEntryForm* Form) {
  // A window closing late must not remove another that has registered for the same kind since.
  if (FForms[K] == Form) FForms[K] = nullptr;
}

bool TdmVNT::EntryFormShowing(TTradeKind K) const { return FForms[K] != nullptr && FForms[K]->Showing(); }

// ---- Tables

void TdmVNT::CloseAll() {
  bool Failed = false;
  std::string Message;
  auto Close = [&](TDataSet& D) {
    try {
      D.Close();
    } catch (const std::exception& E) {
      // The first failure's text is the one reported. Failed is kept apart from Message because an
      // error may carry an empty text.
      if (!Failed) Message = E.what();
      Failed = true;
    }
  };
  // Details before their masters.
  Close(taClientLookup);
  Close(taShipTo);
  for (TKindComponents& C : FKinds) {
    Close(C.Lines);
    Close(C.Search);
    Close(C.Header);
  }
  Close(taLastPrice);
  Close(taItem);
  if (Failed) throw Exception(QString::fromStdString(Message).toStdU16String());
}

// ---- Shared by the rules

bool TdmVNT::Editable(TTradeKind K) const {
  // False while the header is merely browsed or is closed.
  const TDataSetState S = FKinds[K].Header.State();
  return S == dsEdit || S == dsInsert;
}

TField* TdmVNT::HeaderField(TTradeKind K, const char* Name) const {
  return FKinds[K].Header.FieldByName(QString::fromLatin1(Name));
}
