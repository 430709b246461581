#pragma once

// The column layouts of the company database, written once.
//
// The 43 shared tables (masters, trade documents, journals, payments and
// till) are created by the table-creating procedures below. The export runs
// them on its own database and then copies rows into the new tables field by
// field by position, and "createdb.sql" is generated from the very same
// layouts at build time, so a new company and an export can never disagree
// about a column's place, name or type.
//
// Nothing here touches the engine: a procedure hands its statements, line by
// line, to a TTableCreatingQuery, which the caller binds to its database.

#include <string>
#include <string_view>
#include <vector>

// One column as it is written in the CREATE TABLE statement: its name with
// its exact letter case and its type without the collation ("VARCHAR(20)",
// "FLOAT", "CLOB"); every VARCHAR and CLOB column gets COLLATE "UNI".
struct TCompanyColumn {
  std::u16string Name;
  std::u16string Type;
};

// How the primary key reaches the table.
enum class TCompanyKeyForm {
  InStatement,  // last line of the CREATE TABLE statement
  AlterTable,   // a second statement: the key plus one unique constraint
  AlterAlone,   // a second statement with the key only, then a plain index
};

struct TCompanyTableLayout {
  std::u16string TableName;    // the name the program's datasets use ("Contact")
  std::u16string CreatedName;  // the name in the statements, lower case ("contact")
  std::vector<TCompanyColumn> Columns;
  std::vector<std::u16string> Key;  // columns of "PrimaryKey", as the key line spells them
  TCompanyKeyForm KeyForm = TCompanyKeyForm::InStatement;
  // AlterTable: the unique constraint's name and column ("BillNo" on "BillNo").
  // AlterAlone: the plain index's name and column ("JNLNO" on "JNLNO").
  std::u16string SecondName;
  std::u16string SecondColumn;
};

// The lines of one statement; the engine receives them joined by line breaks.
using TSqlLines = std::vector<std::u16string>;

// The eleven table-option lines that close every CREATE TABLE statement.
const std::vector<std::u16string>& TableOptionLines();

// The statements that create a table, in the order they are executed: the
// CREATE TABLE statement, then the key statement of a header table, then a
// header's plain index.
std::vector<TSqlLines> CreateTableStatements(const TCompanyTableLayout& Table);

// Joins a statement's lines with line feeds (the engine reads any line
// break as white space; the scripts are Unix text files).
std::u16string JoinSqlLines(const TSqlLines& Lines);

// The 43 shared tables in the order of their procedures.
const std::vector<TCompanyTableLayout>& CompanyTableLayouts();

// A shared table by its table name or created name, without regard to case;
// nullptr when there is none.
const TCompanyTableLayout* FindCompanyTable(std::u16string_view Name);

// The query a table-creating procedure runs through. The export binds it to
// a query component on its export database; tests record what it is given.
class TTableCreatingQuery {
 public:
  virtual ~TTableCreatingQuery() = default;
  virtual void Close() = 0;  // closes the query when it is open
  virtual void ClearSQL() = 0;
  virtual void AddSQL(const std::u16string& Line) = 0;
  // Runs the SQL text; an engine error propagates to the caller unchanged.
  virtual void ExecSQL() = 0;
};

// Runs the statements of Table through Query: for each one the query is
// closed, its text cleared and refilled, and executed. Neither tests whether
// the table exists nor catches anything: a failing key statement leaves the
// table created without its key, and the error goes to the caller.
void RunCreateTable(const TCompanyTableLayout& Table, TTableCreatingQuery& Query);

// The table-creating procedures, one per shared table.
void CreateContactTable(TTableCreatingQuery& Query);
void CreateAcChartTable(TTableCreatingQuery& Query);
void CreateCurrencyTable(TTableCreatingQuery& Query);
void CreateClientTable(TTableCreatingQuery& Query);
void CreateInvUnpayTable(TTableCreatingQuery& Query);
void CreateStockTable(TTableCreatingQuery& Query);
void CreateUnitTable(TTableCreatingQuery& Query);
void CreateStaffTable(TTableCreatingQuery& Query);
void CreateVipTable(TTableCreatingQuery& Query);
void CreateJobTable(TTableCreatingQuery& Query);
void CreateClassTable(TTableCreatingQuery& Query);
void CreateMethodsTable(TTableCreatingQuery& Query);
void CreateTaxTable(TTableCreatingQuery& Query);
void CreateRemarkTable(TTableCreatingQuery& Query);
void CreateCompanyTable(TTableCreatingQuery& Query);
void CreateLastPriceTable(TTableCreatingQuery& Query);
void CreateSaTable(TTableCreatingQuery& Query);
void CreateSaItemTable(TTableCreatingQuery& Query);
void CreateQuotTable(TTableCreatingQuery& Query);
void CreateQuotItemTable(TTableCreatingQuery& Query);
void CreateSoTable(TTableCreatingQuery& Query);
void CreateSoItemTable(TTableCreatingQuery& Query);
void CreatePoTable(TTableCreatingQuery& Query);
void CreatePoItemTable(TTableCreatingQuery& Query);
void CreateSiTable(TTableCreatingQuery& Query);
void CreateSiItemTable(TTableCreatingQuery& Query);
void CreateSrTable(TTableCreatingQuery& Query);
void CreateSrItemTable(TTableCreatingQuery& Query);
void CreateViTable(TTableCreatingQuery& Query);
void CreateViItemTable(TTableCreatingQuery& Query);
void CreateVrTable(TTableCreatingQuery& Query);
void CreateVrItemTable(TTableCreatingQuery& Query);
void CreateDnTable(TTableCreatingQuery& Query);
void CreateDnItemTable(TTableCreatingQuery& Query);
void CreateTvTable(TTableCreatingQuery& Query);
void CreateJnlTable(TTableCreatingQuery& Query);
void CreateCpTable(TTableCreatingQuery& Query);
void CreateInvPaidItemTable(TTableCreatingQuery& Query);
void CreateVpTable(TTableCreatingQuery& Query);
void CreateCmTable(TTableCreatingQuery& Query);
void CreateCmItemTable(TTableCreatingQuery& Query);
void CreateCmpTable(TTableCreatingQuery& Query);
void CreateCmPaidTable(TTableCreatingQuery& Query);
