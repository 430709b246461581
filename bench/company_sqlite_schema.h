#pragma once

// The company tables as SQLite creates them, for the benchmarks that
// measure company work beside SQLite: the same tables, columns by type
// name, keys, unique constraints and indexes.

#include <string>

#include "core/company/company_schema.h"
#include "core/company/company_tables.h"
#include "platform/rtl/text.h"

inline std::string SqliteSchema() {
  std::string Sql;
  auto Add = [&](const TCompanyTableLayout& T) {
    Sql += "CREATE TABLE \"" + ToUtf8(T.CreatedName) + "\" (";
    for (const TCompanyColumn& C : T.Columns) {
      // The type's name only: SQLite has no identity clause.
      const std::string Type = ToUtf8(C.Type);
      Sql += "\"" + ToUtf8(C.Name) + "\" " + Type.substr(0, Type.find(' ')) + ", ";
    }
    Sql += "PRIMARY KEY (";
    for (size_t I = 0; I < T.Key.size(); ++I) Sql += (I ? ", \"" : "\"") + ToUtf8(T.Key[I]) + "\"";
    Sql += "));\n";
    // The unique constraint or plain index the creating script adds after
    // the table.
    if (T.KeyForm == TCompanyKeyForm::AlterTable || T.KeyForm == TCompanyKeyForm::AlterAlone)
      Sql += std::string(T.KeyForm == TCompanyKeyForm::AlterTable ? "CREATE UNIQUE INDEX \"" : "CREATE INDEX \"") +
             ToUtf8(T.CreatedName) + "_" + ToUtf8(T.SecondName) + "\" ON \"" + ToUtf8(T.CreatedName) + "\" (\"" +
             ToUtf8(T.SecondColumn) + "\");\n";
  };
  for (const TCompanyTableLayout& T : CompanyTableLayouts()) Add(T);
  for (const TCompanyTableLayout& T : MainDataModuleTables()) Add(T);
  for (const TCompanyIndex& I : CompanyIndexes()) {
    Sql += "CREATE INDEX \"" + ToUtf8(I.Table) + "_" + ToUtf8(I.Name) + "\" ON \"" + ToUtf8(I.Table) + "\" (";
    for (size_t C = 0; C < I.Columns.size(); ++C) Sql += (C ? ", \"" : "\"") + ToUtf8(I.Columns[C]) + "\"";
    Sql += ");\n";
  }
  return Sql;
}
