#pragma once

// The query component: one SQL statement run through a statement handle of
// the session that DatabaseName names.
//
// A statement that returns rows opens the query as a dataset over the
// handle's result cursor (the handle owns that cursor; closing the query
// gives it back); any other statement runs through ExecSQL, which reports
// the rows affected. Parameters are written ":Name" (or ':"a name"') in the
// SQL text; the engine sees positional "?" markers and binds the n-th
// marker to the n-th item of Params, so a name used twice is two
// parameters.
//
// The prepared handle is kept across close and open: only a change of SQL,
// DatabaseName, SessionName, RequestSensitive or RequestPlan, UnPrepare,
// CloseDataSet or the release of the last reason to hold the database
// unprepares.
//
// With a DataSource, parameters not given a value take the values of the
// master's fields of the same names, and the query runs again whenever the
// master moves to another record.
//
// Errors: engine failures are EVODError; a statement stopped through the
// progress event makes ExecSQL raise the framework's silent abort, with
// RowsAffected -1 (it is -1 from the start of every run and stays so when
// a run fails or is stopped). Misuse is the framework's EDatabaseError.
// Threads: one, the caller's.

#include <cstdint>
#include <functional>
#include <memory>

#include <QStringList>

#include "engine/components/table.h"
#include "engine/foundation/sql_scan.h"
#include "platform/data/data_source.h"
#include "platform/data/params.h"

class TVODStatementManager;
class TVODQuery;

using TVODQueryProgressEvent = std::function<void(TVODQuery* Sender, int32_t PercentDone, bool& Continue)>;
using TVODQueryMessageEvent = std::function<void(TVODQuery* Sender, const QString& Message)>;
using TVODQueryNotifyEvent = std::function<void(TVODQuery* Sender)>;

// The detail link of a query to its master's data source.
class TVODQueryDataLink : public TDetailDataLink {
 public:
  explicit TVODQueryDataLink(TVODQuery* AQuery) : FQuery(AQuery) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TVODQuery* FQuery;
};

class TVODQuery : public TVODDBDataSet {
 public:
  TVODQuery();
  ~TVODQuery() override;

  QString EngineVersion() const;

  // The SQL text as lines. Every change that alters the text (ignoring
  // blanks and line ends at both ends) closes and unprepares the query and
  // scans the text for parameters once.
  const QStringList& SQL() const { return FSQL; }
  void SetSQL(const QStringList& Value);
  // The lines joined by CR LF, as the text is prepared.
  QString SQLText() const;
  // Splits the text into lines.
  void SetSQLText(const QString& Value);
  void AddSQL(const QString& Line);
  void ClearSQL() { SetSQL(QStringList()); }
  // The text as prepared: every parameter marker replaced by "?".
  const QString& Text() const { return FText; }
  TVODSQLStatementType StatementType() const;

  TParams& Params() { return FParams; }
  // The values of Value's parameters go to the parameters of the same
  // names.
  void SetParams(const TParams& Value) { FParams.AssignValues(Value); }
  int32_t ParamCount() const { return FParams.Count(); }
  TParam* ParamByName(const QString& Value) { return FParams.ParamByName(Value); }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  TVODStatementManager* StatementHandle() const { return FStatementHandle; }

  // Runs the statement; a statement that returns rows leaves the query
  // open over them.
  void ExecSQL();

  bool RequestSensitive() const { return FRequestSensitive; }
  void SetRequestSensitive(bool Value);
  bool Constrained() const { return FConstrained; }
  void SetConstrained(bool Value) { FConstrained = Value; }
  bool RequestPlan() const { return FRequestPlan; }
  void SetRequestPlan(bool Value);
  // The prepared statement gave a live result on the source table.
  bool Sensitive() const;

  // Results of the last run.
  const QStringList& Plan() const { return FPlan; }
  int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  bool ExecutionResult() const { return FExecutionResult; }

  TDataSource* DataSource() const { return FDataLink->DataSource(); }
  void SetDataSource(TDataSource* Value);
  TDataSource* GetDataSource() const override { return FDataLink->DataSource(); }
  // For each parameter named after a master field: that field, and this
  // query's field of the same name where there is one.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // These unprepare the query before the base class changes the name.
  void SetDatabaseName(const QString& Value);
  void SetSessionName(const QString& Value);

  bool SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value) override;

  // ----- provider support: the order of the text's ORDER BY clause, the
  // table its text names, its own parameters (a list from the provider
  // replaces them and closes the query), ExecSQL, and a command text that
  // becomes its SQL.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  QString PSGetTableName() override;
  TParams* PSGetParams() override { return &FParams; }
  void PSSetParams(const TParams& Params) override;
  void PSSetCommandText(const QString& CommandText) override;
  void PSExecute() override { ExecSQL(); }
  // ----- end provider support

  TVODQueryProgressEvent OnProgress;
  TVODQueryMessageEvent OnStatusMessage;
  TVODQueryMessageEvent OnLogMessage;
  TVODQueryNotifyEvent BeforePrepare;
  TVODQueryNotifyEvent AfterPrepare;
  TVODQueryNotifyEvent BeforeUnPrepare;
  TVODQueryNotifyEvent AfterUnPrepare;

 protected:
  friend class TVODQueryDataLink;

  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const QString& Message);
  virtual void DoLogMessage(const QString& Message);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();

  TVODCursor* CreateCursor() override;
  void DestroyCursor() override;
  void CloseDataSet() override;
  // A query run again mostly gives the same columns: its fields are kept.
  bool KeepsDefaultFields() const override { return true; }

 private:
  // The SQL lines changed (or may have): scan them again when the text
  // differs from the last one scanned.
  void SQLChanged();
  void ScanParams(bool MakeParams);
  void SetPreparedState(bool Value);
  // Runs the prepared statement; its cursor, or null.
  TVODCursor* ExecuteStatement();
  // The master moved or came and went: run again with its new values.
  void RefreshFromMaster();

  TVODStatementManager* FStatementHandle = nullptr;
  QStringList FPlan;
  QStringList FSQL;
  QString FOldSQL;
  bool FRequestPlan = false;
  bool FPrepared = false;
  TParams FParams;
  QString FText;
  std::unique_ptr<TVODQueryDataLink> FDataLink;
  bool FRequestSensitive = false;
  bool FConstrained = false;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FExecutionResult = false;
  bool FParamCheck = true;
  bool FDestroying = false;
};
