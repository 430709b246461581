#pragma once

// Everything the two creating scripts create beyond the 43 shared tables:
// the company tables that belong to the main data module (users and rights,
// numbering, ledger balances and periods, control accounts, stock journal,
// preferences, till set-up, stock by location), the secondary indexes the
// program's datasets select, and the three tables of the company catalog.

#include <string>
#include <vector>

#include "core/company/company_tables.h"

// A plain (not unique) index; text columns are ordered by the "UNI" collation.
struct TCompanyIndex {
  std::u16string Table;  // created name of its table
  std::u16string Name;
  std::vector<std::u16string> Columns;
};

// The company tables that no table-creating procedure makes, keyed inside
// their statements, in script order.
const std::vector<TCompanyTableLayout>& MainDataModuleTables();

// The secondary indexes of the company database, in script order.
const std::vector<TCompanyIndex>& CompanyIndexes();

// `mcom`, `Function` and the template chart `Acchart` of the company catalog.
const std::vector<TCompanyTableLayout>& CatalogTables();

// The CREATE INDEX statement of Index on Table (whose columns tell which
// of the indexed columns take the collation). Throws std::invalid_argument
// when a column is not in Table.
TSqlLines CreateIndexStatement(const TCompanyIndex& Index, const TCompanyTableLayout& Table);
