#pragma once

// What an engine component's OnServerProcedure handler receives, and the
// update object a dataset may apply its cached updates through.

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "platform/data/params.h"
#include "platform/data/provider.h"

class TDataSet;
class TVODParamValues;

// A server's procedure request as the wrapper needs it; the client/server
// layer implements it.
class TVODServerProcedureRequest {
 public:
  virtual ~TVODServerProcedureRequest() = default;
  virtual QString ProcedureName() = 0;
  virtual TVODParamValues& ParamValues() = 0;
  // Each notification goes to the calling client.
  virtual void SendProgress(int32_t PercentDone, bool& Continue) = 0;
  virtual void SendStatusMessage(const QString& StatusMsg) = 0;
  virtual void SendLogMessage(const QString& LogMsg) = 0;
};

class TVODServerProcedure {
 public:
  // Name and parameters from the request.
  explicit TVODServerProcedure(TVODServerProcedureRequest& Request);
  virtual ~TVODServerProcedure() = default;
  TVODServerProcedure(const TVODServerProcedure&) = delete;
  TVODServerProcedure& operator=(const TVODServerProcedure&) = delete;

  const QString& Name() const { return FName; }
  TParams& Params() { return FParams; }
  void SendProgress(int32_t PercentDone, bool& Continue) { FRequest.SendProgress(PercentDone, Continue); }
  void SendStatusMessage(const QString& StatusMsg) { FRequest.SendStatusMessage(StatusMsg); }
  void SendLogMessage(const QString& LogMsg) { FRequest.SendLogMessage(LogMsg); }

 private:
  TVODServerProcedureRequest& FRequest;
  QString FName;
  TParams FParams;
};

using TVODServerProcedureEvent = std::function<void(TVODServerProcedure& ServerProcedure)>;

// Wraps the request, runs the handler (nothing without one) and writes the
// output parameters back into the request.
void RunServerProcedure(TVODServerProcedureRequest& Request, const TVODServerProcedureEvent& Handler);

// The contract a dataset relies on while applying cached updates; nothing
// in the system implements it yet.
class TVODDataSetUpdateObject {
 public:
  virtual ~TVODDataSetUpdateObject() = default;
  virtual TDataSet* GetDataSet() = 0;
  virtual void SetDataSet(TDataSet* DataSet) = 0;
  virtual void Apply(TUpdateKind UpdateKind) = 0;
};
