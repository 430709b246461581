#pragma once

// What a data provider asks of a dataset it reads from and resolves
// changes into: the smallest set of operations the engine's datasets
// answer. It stands in for the platform's provider-support interface;
// nothing in the program resolves through it, and a dataset that is asked
// for something it cannot do answers with the defaults below.
//
// A resolver drives it like this: for every changed record of a delta, in
// a transaction (PSStartTransaction / PSEndTransaction), it offers the
// change to PSUpdateRecord; when the dataset did not apply it, the
// resolver writes its own SQL (quoting names with PSGetQuoteChar, keyed on
// PSGetKeyFields, against PSGetTableName) and runs it through
// PSExecuteStatement. A failure goes through PSGetUpdateException, which
// makes the update error the resolver reports.

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "platform/data/db_error.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"

class TDataSet;

// The change a delta record carries.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
// What became of one change: failed (the resolver goes on as it would
// without a handler), stop the whole apply, leave the record, try again,
// or done.
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// A change that could not be applied: the message, the error code of the
// source that refused it (0 when it gave none) and the code of the error
// reported before it in the same apply (0 for the first).
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(const QString& Message, const QString& Context, int32_t ErrorCode, int32_t PreviousError)
      : EDatabaseError(Message), FContext(Context), FErrorCode(ErrorCode), FPreviousError(PreviousError) {}

  const QString& Context() const { return FContext; }
  int32_t ErrorCode() const { return FErrorCode; }
  int32_t PreviousError() const { return FPreviousError; }

 private:
  QString FContext;
  int32_t FErrorCode;
  int32_t FPreviousError;
};

class TProviderSupport {
 public:
  virtual ~TProviderSupport() = default;

  // Quotes a name in the SQL the resolver writes.
  virtual QString PSGetQuoteChar() { return QStringLiteral("\""); }
  // The source speaks SQL for its own records (the resolver may then write
  // set-based statements).
  virtual bool PSIsSQLBased() { return false; }
  // PSExecuteStatement runs SQL at all.
  virtual bool PSIsSQLSupported() { return false; }

  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  // Commits (true) or rolls back what PSStartTransaction began.
  virtual void PSEndTransaction(bool Commit) { (void)Commit; }

  // Runs one statement with Params (values matched to the statement's
  // ":Name" markers by name); the rows it affected. With ResultSet, a
  // statement that returns rows leaves them there as an open dataset the
  // caller owns.
  virtual int32_t PSExecuteStatement(const QString& SQL, TParams* Params,
                                     std::unique_ptr<TDataSet>* ResultSet = nullptr);
  // Runs the dataset's own command (a query's statement, a script).
  virtual void PSExecute();

  // The order the records come in, as an index definition the caller owns
  // (null: none known).
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // The fields that identify a record, ";"-separated (empty: none known).
  virtual QString PSGetKeyFields() { return QString(); }
  // The table the records are written back to (empty: none).
  virtual QString PSGetTableName() { return QString(); }
  // The dataset's own parameters (null: it has none).
  virtual TParams* PSGetParams() { return nullptr; }
  // Parameters from the provider's client.
  virtual void PSSetParams(const TParams& Params) { (void)Params; }
  virtual void PSSetCommandText(const QString& CommandText) { (void)CommandText; }

  // The update error a failure becomes; Previous is the last one reported
  // in the same apply, or null.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception& E, const EUpdateError* Previous);
  // Makes the dataset read its source afresh before the provider reads it
  // again.
  virtual void PSReset() {}
  // Offers one change of Delta's current record; true when the dataset
  // applied it, false when the resolver must.
  virtual bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    (void)UpdateKind;
    (void)Delta;
    return false;
  }

  // Adds a parameter to one of the provider's parameter lists (and to a
  // query's own while its text is scanned).
  virtual TParam* AddParam(const QString& Name, TParamType ParamType, TParams& Params);
};

// The table a statement reads or writes, as written in its text with
// quotes taken off ("Information.Tables", "My Items"); empty when it
// names none or more than one (a join, a sub-query).
QString GetTableNameFromSQL(const QString& SQL);

// The order a SELECT's ORDER BY clause gives, as an index definition over
// DataSet's fields (a position counts from 1 in Fields); null when there
// is no such clause, or it orders by something that is not a field.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const QString& SQL, const TDataSet& DataSet);
