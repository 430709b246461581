/*
 * Turns a client's procedure request into a handler call: parameters are copied in, the handler
 * works on that copy, and outputs are copied back once it returns.
 */
#include "engine/components/server_procedure.h"

#include "engine/components/param_convert.h"

TVODServerProcedure::TVODServerProcedure(TVODServerProcedureRequest& Request)
    : FRequest(Request), FName(Request.ProcedureName()) {
  ParamsFromValues(FParams, Request.ParamValues());
}

void RunServerProcedure(TVODServerProcedureRequest& Request, const TVODServerProcedureEvent& Handler) {
  if (!Handler) return;
  TVODServerProcedure Procedure(Request);
  Handler(Procedure);
  // Not reached when the handler raises, so the request then gets no outputs.
  CopyOutputParamValues(Procedure.Params(), Request.ParamValues());
}
