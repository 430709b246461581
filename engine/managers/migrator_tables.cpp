/*
 * Fills Configuration tables from the module behind the session's migrator, with either its
 * parameters or the names of one kind of object. Both loaders hand their work to one helper, which
 * looks the migrator up by name, opens its module and closes it afterwards if it was closed
 * before. Rows are set column by column in one reused buffer and inserted one at a time into the
 * target table manager.
 */
#include "engine/managers/migrator_tables.h"

#include <functional>
#include <memory>

#include "engine/catalog/columns.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

namespace {

// One buffer serves a whole fill: Clear, set columns by name, Insert. It refers to the table
// manager, so it must not outlive it.
class TNewRow {
 public:
  explicit TNewRow(TVODTableManager& Target)
      : FTarget(Target),
        FSlot(Target.CreateNewRow()),
        FValues(*Target.GetRowsetManager(), Target.Table().Columns(), false) {
    // FValues gets a raw pointer to the slot; FSlot is declared before it and so is destroyed
    // after it.
    FValues.SetRow(FSlot.get());
  }
  void Clear() { FValues.Clear(); }
  TVODValue& operator[](const char16_t* Column) {
    // Column must name a column of the target table, as the lookup's result is used at once.
    return *FValues.Items(static_cast<TVODColumn*>(FTarget.Table().Columns().FindByName(Column, true))->Position());
  }
  void Insert() {
    int32_t Number = 0, Version = 0, Counter = 0;
    FTarget.Insert(FValues, Number, Version, Counter);
  }

 private:
  TVODTableManager& FTarget;
  std::unique_ptr<TVODRowsetRow> FSlot;
  TVODRowsetRowValues FValues;
};

// Runs Work with the module of the session's migrator open; nothing without
// one. A migrator dropped since SET MIGRATOR shows no rows either.
void WithMigrator(TVODLocalSessionManager& Session, const std::function<void(TVODMigrator&)>& Work) {
  if (Session.Migrator().empty()) return;
  auto* Migrator = static_cast<TVODMigrator*>(Session.Config()->Migrators()->FindByName(Session.Migrator(), false));
  if (Migrator == nullptr || Migrator->Module() == nullptr) return;
  // Read before OpenModule changes the handle; it decides both whether values are handed over and
  // whether the module is closed.
  const bool WasOpen = Migrator->ModuleHandle() != 0;
  Migrator->OpenModule();
  RunFinally(
      [&] {
        // A module that was already open keeps the parameters it has.
        if (!WasOpen && Migrator->ParamValues().Count() > 0) Migrator->SetParams();
        Work(*Migrator);
      },
      [&] {
        if (!WasOpen) Migrator->CloseModule();
      });
}

const char16_t* ModeName(int32_t Mode) {
  switch (Mode) {
    case 1: return u"In";
    case 2: return u"Out";
    case 3: return u"InOut";
    default: return u"Unknown";
  }
}

}  // namespace

void LoadMigratorParamsTable(TVODLocalSessionManager& Session, TVODTableManager& Target) {
  WithMigrator(Session, [&](TVODMigrator& Migrator) {
    // A list of its own: the migrator's list holds what the session set.
    TVODParamValues Params(Session.CharacterSet());
    Migrator.Module()->CallGetParams(Migrator.ModuleHandle(), Params);
    TNewRow Row(Target);
    for (int32_t i = 0; i < Params.Count(); ++i) {
      TVODParamValue& P = *Params.Params(i);
      // Columns a type does not fill must be null: without this, a decimal after a CHAR(30) would
      // still show length 30.
      Row.Clear();
      Row[u"Name"].SetAsString(P.Name());
      Row[u"Mode"].SetAsString(ModeName(P.ParamType()));
      Row[u"Type"].SetAsString(DataTypeName(P.DataType(), P.SubType()));
      // The type decides which of Collation, Length, Precision and Scale are set; a date matches
      // no branch and leaves all four null.
      const int32_t Type = P.DataType();
      if (Type == kTypeChar) {
        Row[u"Collation"].SetAsString(Session.GetCollationName(P.Collation()));
        Row[u"Length"].SetAsInteger(P.DeclaredLength());
      } else if (Type == kTypeByte) {
        Row[u"Length"].SetAsInteger(P.DeclaredLength());
      } else if (IsClob(Type, P.SubType())) {
        Row[u"Collation"].SetAsString(Session.GetCollationName(P.Collation()));
      } else if (IsInteger(Type)) {
        Row[u"Scale"].SetAsInteger(P.Scale());
      } else if (Type == kTypeFloat) {
        Row[u"Precision"].SetAsInteger(16);
      } else if (Type == kTypeDecimal) {
        // The precision is fixed and only the scale comes from the parameter: a decimal of scale 2
        // shows 19 and 2.
        Row[u"Precision"].SetAsInteger(19);
        Row[u"Scale"].SetAsInteger(P.Scale());
      }
      // A null value leaves the column null, which differs from an empty default.
      if (!P.Null()) Row[u"DefaultValue"].SetAsString(P.AsString());
      Row.Insert();
    }
  });
}

void LoadMigratorNamesTable(TVODLocalSessionManager& Session, TVODMigratorList List, TVODTableManager& Target) {
  WithMigrator(Session, [&](TVODMigrator& Migrator) {
    TVODStringsList Names;
    switch (List) {
      case TVODMigratorList::Tables: Migrator.GetTableNames(Names); break;
      case TVODMigratorList::Views: Migrator.GetViewNames(Names); break;
      case TVODMigratorList::Functions: Migrator.GetFunctionNames(Names); break;
      case TVODMigratorList::Procedures: Migrator.GetProcedureNames(Names); break;
    }
    TNewRow Row(Target);
    for (int32_t i = 0; i < Names.Count(); ++i) {
      Row.Clear();
      Row[u"Name"].SetAsString(Names.Strings(i));
      Row.Insert();
    }
  });
}
