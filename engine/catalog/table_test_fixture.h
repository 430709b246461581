/*
 * Gives tests a configuration, a catalog and short helpers for making tables and their parts. A
 * test calls NewTable, fills the table through AddColumn, AddConstraint with Keep, and AddIndex,
 * and hands it to AddToSchema. The helpers return raw pointers into the collections that own the
 * parts, except AddConstraint, whose result belongs to the caller.
 */
#pragma once

// A configuration with one catalog and helpers that build tables the way
// CREATE TABLE does: system column first, then the columns, constraints
// and the system primary key, then the table joins the default schema.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/schemas.h"

class TableFixture : public ::testing::Test {
 protected:
  TableFixture() {
    // Gives the same collation name whatever number is asked for.
    Config.OnGetInformationCollationName = [](int32_t) { return std::u16string(u"UNI"); };
  }

  TVODSchema& Schema() { return *Catalog.DefaultSchema(); }

  std::unique_ptr<TVODBaseTable> NewTable(const std::u16string& Name) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Tables().GetNewObject();
    // Ownership moves to a pointer of the concrete type; release keeps Member from deleting the
    // table as well.
    auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Table->SetName(Name);
    Table->CreateSystemColumns();
    return Table;
  }

  static TVODColumn* AddColumn(TVODVirtualTable& Table, const std::u16string& Name, int32_t DataType,
                               int32_t Length = 0, int32_t SubType = 0) {
    std::unique_ptr<TVODConfigObject> Member = Table.Columns().GetNewObject();
    auto* Column = static_cast<TVODColumn*>(Member.get());
    Column->SetName(Name);
    Column->SetDataType(DataType);
    // Zero for subtype or length leaves what the new column started with. The subtype is set after
    // the data type it refines.
    if (SubType != 0) Column->SetSubType(SubType);
    if (Length > 0) Column->SetLength(Length);
    return static_cast<TVODColumn*>(Table.Columns().Add(std::move(Member)));
  }

  // The constraint is not yet in the table, so a test can set more on it first. It must then go to
  // Keep once, or it leaks.
  static TVODConstraint* AddConstraint(TVODBaseTable& Table, const std::u16string& Name, int32_t Type,
                                       std::initializer_list<TVODColumn*> Columns) {
    std::unique_ptr<TVODConfigObject> Member = Table.Constraints().GetNewObject();
    auto* Constraint = static_cast<TVODConstraint*>(Member.get());
    Constraint->SetName(Name);
    Constraint->SetConstraintType(Type);
    for (TVODColumn* Column : Columns) {
      std::unique_ptr<TVODConfigObject> Part = Constraint->ConstraintColumns()->GetNewObject();
      static_cast<TVODConstraintColumn*>(Part.get())->SetColumn(Column);
      Constraint->ConstraintColumns()->Add(std::move(Part));
    }
    // The caller takes it (Keep adds it to the table).
    return static_cast<TVODConstraint*>(Member.release());
  }

  // Takes ownership at once; the argument must not be passed in again.
  static TVODConstraint* Keep(TVODBaseTable& Table, TVODConstraint* Constraint) {
    std::unique_ptr<TVODConfigObject> Owned(Constraint);
    return static_cast<TVODConstraint*>(Table.Constraints().Add(std::move(Owned)));
  }

  static TVODIndex* AddIndex(TVODVirtualTable& Table, const std::u16string& Name, int32_t Type,
                             std::initializer_list<TVODColumn*> Columns) {
    std::unique_ptr<TVODConfigObject> Member = Table.Indexes().GetNewObject();
    auto* Index = static_cast<TVODIndex*>(Member.get());
    Index->SetName(Name);
    Index->SetIndexType(Type);
    for (TVODColumn* Column : Columns) {
      std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
      static_cast<TVODIndexColumn*>(Part.get())->SetSourceColumn(Column);
      Index->IndexColumns().Add(std::move(Part));
    }
    // Added only when its columns are complete, so the table receives a finished index.
    return static_cast<TVODIndex*>(Table.Indexes().Add(std::move(Member)));
  }

  TVODBaseTable* AddToSchema(std::unique_ptr<TVODBaseTable> Table) {
    // Runs while the table is still outside the schema, so it joins with its primary key settled.
    // The caller's pointer is empty afterwards; use the returned one.
    Table->CheckForPrimaryKeyConstraint();
    return static_cast<TVODBaseTable*>(Schema().Tables().Add(std::move(Table)));
  }

  // Declared before Catalog, which keeps to this address: members are built in this order and
  // destroyed in reverse, so the configuration outlives the catalog.
  TVODConfig Config{catalog_test::FastSettings()};
  TVODCatalog Catalog{&Config};
};
