// Handlers of the configuration statements: CREATE, ALTER, DROP and RENAME
// of databases, users, roles, jobs, stores, modules, text filters, word
// generators and migrators; GRANT and REVOKE of privileges on databases and
// stores and of roles; ENABLE, DISABLE and RESET of jobs; the server-session
// statements.
//
// Each handler evaluates the statement's arguments, calls one operation of
// the session manager and answers null. A failure is logged under the
// statement's function code and raised again unchanged; the session
// operation has cancelled its configuration update by then.

#include <functional>

#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/users.h"
#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/vod_config.h"
#include "engine/execution/config_statements.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/catalog_changes.h"
#include "engine/managers/local_session_manager.h"
#include "engine/sql/statement_parser.h"

namespace {

using TKind = TVODLocalSessionManager::TVODConfigKind;

TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// Function codes under which a failing statement is logged: create,
// alter, drop, rename.
struct Codes {
  // The order matters because KindOf fills the struct from plain lists: {60, 61, 62, 63} means
  // create 60, alter 61, drop 62, rename 63.
  int32_t Create, Alter, Drop, Rename;
};

// One run of a handler: the evaluator for the arguments, the session for
// the operation.
class Run {
 public:
  Run(TVODLocalExprEvaluator& Evaluator, TVODLocalSessionManager& Session) : E(Evaluator), S(Session) {}

  // The result stays in the token and the pointer is borrowed from it. Each call evaluates the
  // token again. Unlike Text and Integer, it needs a token that is present.
  TVODValue* Value(TVODExprToken* Token) {
    E.EvaluateToken(Token);
    return Token->Value();
  }
  // A clause that was not written becomes an empty text, so the Fill functions can set a property
  // without testing for the clause first.
  std::u16string Text(TVODExprToken* Token) { return Token != nullptr ? Value(Token)->AsString() : std::u16string(); }
  // The default covers two cases, a clause that is absent and one whose value is null.
  int32_t Integer(TVODExprToken* Token, int32_t Default) {
    if (Token == nullptr) return Default;
    TVODValue* V = Value(Token);
    return V->Null() ? Default : V->AsInteger();
  }
  // A name token (object names are not expressions).
  static const std::u16string& Name(TVODExprToken* Token) { return Token->Name; }

  // Logs a failure of Work under Code and raises it again.
  template <typename Fn>
  void Logged(int32_t Code, Fn&& Work) {
    // Work contains the handlers' own catch blocks, so an update is cancelled before the failure
    // is logged here. The bare throw passes on the original exception object with its type intact,
    // and the caller sees the same error as without logging.
    try {
      Work();
    } catch (const std::exception& Error) {
      S.LogException(Error, Code);
      throw;
    }
  }

  TVODLocalExprEvaluator& E;
  TVODLocalSessionManager& S;
};

// ----- definitions filled from a statement (CREATE and ALTER alike)

void FillDatabase(Run& R, TVODExprToken* T, TVODDatabaseContainer& Database) {
  TVODExprToken* Path = Arg(T, database_def_slot::Path);
  // Without a path the database lives in memory.
  Database.SetInMemory(Path == nullptr);
  // Flag and path are set in both cases. An ALTER fills a copy of the existing definition, so a
  // statement without a path has to clear the old one as well as set the flag.
  Database.SetPath(Path != nullptr ? R.Text(Path) : std::u16string());
  if (TVODExprToken* Encrypted = Arg(T, database_def_slot::EncryptedCatalog)) Database.SetEncryptedCatalog(R.Value(Encrypted)->AsBoolean());
  else Database.SetEncryptedCatalog(false);
  Database.SetDescription(R.Text(Arg(T, database_def_slot::Description)));
  Database.SetAttributes(R.Text(Arg(T, database_def_slot::Attributes)));
}

// Properties are replaced, not merged: a clause that is missing stores an empty text over the
// earlier value. The name is not touched, as the session operation was given it when the object
// was begun.
void FillUser(Run& R, TVODExprToken* T, TVODUser& User) {
  User.SetPassword(R.Text(Arg(T, user_def_slot::Password)));
  User.SetDescription(R.Text(Arg(T, user_def_slot::Description)));
  User.SetAttributes(R.Text(Arg(T, user_def_slot::Attributes)));
}

void FillRole(Run& R, TVODExprToken* T, TVODRole& Role) {
  Role.SetDescription(R.Text(Arg(T, role_def_slot::Description)));
  Role.SetAttributes(R.Text(Arg(T, role_def_slot::Attributes)));
}

// Clears the whole schedule first and then sets the parts its kind uses. ALTER fills the job that
// already exists, so without the clearing a job changed from weekly to monthly would keep its old
// days.
void FillJob(Run& R, TVODExprToken* T, TVODJob& Job) {
  TVODConfig& Config = *R.S.Config();
  // The job's definition is the text held in the statement token itself, not something put
  // together from the arguments.
  Job.Definition().SetExpression(T->TokenConstant);
  // The user is looked up with the flag for a name that must exist, and the job keeps a pointer to
  // the configuration's own user object. The RunAs argument has to be present, because Name reads
  // it directly.
  Job.SetRunUser(static_cast<TVODUser*>(Config.Users().FindByName(Run::Name(Arg(T, job_slot::RunAs)), true)));
  Job.SetStartDate(R.Value(Arg(T, job_slot::FromDate))->AsDate());
  Job.SetEndDate(R.Value(Arg(T, job_slot::ToDate))->AsDate());
  Job.SetInterval(0);
  for (int32_t Day = 1; Day <= 7; ++Day) Job.SetDays(Day, false);
  for (int32_t Month = 1; Month <= 12; ++Month) Job.SetMonths(Month, false);
  Job.SetDayNumber(0);
  Job.SetDayOfWeek(0);
  Job.SetDayOfMonth(0);
  // The schedule kind is carried by the token's ID. With no schedule clause the job runs once,
  // which falls to the default branch below and leaves days, months and interval cleared.
  const int32_t Kind = Arg(T, job_slot::Schedule) != nullptr ? Arg(T, job_slot::Schedule)->TokenID : kJobOnce;
  // The list has one slot per day, and a filled slot means selected: a list with only slots 1 and
  // 3 filled selects days 2 and 4. No list at all selects all seven.
  auto Days = [&] {
    TVODExprToken* List = Arg(T, job_slot::Days);
    for (int32_t Day = 1; Day <= 7; ++Day) Job.SetDays(Day, List == nullptr || Arg(List, Day - 1) != nullptr);
  };
  // Works as Days does, over twelve slots. It is called for monthly jobs alone.
  auto Months = [&] {
    TVODExprToken* List = Arg(T, job_slot::Months);
    for (int32_t Month = 1; Month <= 12; ++Month)
      Job.SetMonths(Month, List == nullptr || Arg(List, Month - 1) != nullptr);
  };
  // A constant the parser left empty (no ordinal) stands for 0.
  auto Constant = [&](TVODExprToken* Token) {
    // The text is tested before evaluation, so an empty constant is not evaluated as a number at
    // all.
    return Token == nullptr || Token->TokenConstant.empty() ? 0 : R.Integer(Token, 0);
  };
  switch (Kind) {
    case kJobDaily:
    case kJobWeekly:
    case kJobHourly:
      Days();
      break;
    case kJobMonthly:
      // A monthly job is given either by day number or by an ordinal with a weekday. The number is
      // tested first, and the form not used stays at the 0 set above.
      if (Arg(T, job_slot::DayNumber) != nullptr) {
        Job.SetDayNumber(R.Integer(Arg(T, job_slot::DayNumber), 0));
      } else if (TVODExprToken* Ordinal = Arg(T, job_slot::Ordinal)) {
        // The ordinal goes into DayOfMonth and the weekday, its first argument, into DayOfWeek.
        // Code reading a monthly job has to take the two together.
        Job.SetDayOfMonth(Constant(Ordinal));
        Job.SetDayOfWeek(Constant(Arg(Ordinal, 0)));
      }
      Months();
      break;
    case kJobEveryDays:
      // Counting in days leaves the weekday flags cleared, while the week, hour and minute
      // intervals below also take a list of days.
      Job.SetInterval(R.Integer(Arg(T, job_slot::Interval), 0));
      break;
    case kJobEveryWeeks:
    case kJobEveryHours:
    case kJobEveryMinutes:
      Job.SetInterval(R.Integer(Arg(T, job_slot::Interval), 0));
      Days();
      break;
    default:
      break;
  }
  Job.SetRunType(Kind);
  // Start and end time are evaluated without a test for null, as are the two dates above, so the
  // tree must supply all four even when the statement leaves them out.
  Job.SetStartTime(R.Value(Arg(T, job_slot::StartTime))->AsTime());
  Job.SetEndTime(R.Value(Arg(T, job_slot::EndTime))->AsTime());
  Job.SetRunCategory(R.Text(Arg(T, job_slot::Category)));
  Job.SetDescription(R.Text(Arg(T, job_slot::Description)));
  // The version is set only when the clause is there. An ALTER without it keeps the job's earlier
  // version, whereas description, category and attributes are overwritten.
  if (TVODExprToken* Version = Arg(T, job_slot::Version)) Job.SetUserVersion(R.Value(Version)->AsCurrency());
  Job.SetAttributes(R.Text(Arg(T, job_slot::Attributes)));
}

void FillStore(Run& R, TVODExprToken* T, TVODStore& Store) {
  const TVODEngineManagerSettings& Settings = R.S.Settings();
  // The path alone decides the kind of store: with one it is type 1 on disk, without one it is
  // type 2, reached through a connection. In the first case the connection settings below are not
  // touched.
  if (TVODExprToken* Path = Arg(T, store_slot::Path)) {
    Store.SetStoreType(1);
    Store.SetInMemory(false);
    Store.SetPath(R.Text(Path));
  } else {
    Store.SetStoreType(2);
    // Address and host name exclude each other. The address wins if given, and the other is
    // emptied so that an altered store doesn't keep both.
    if (Arg(T, store_slot::Address) != nullptr) {
      Store.SetAddress(R.Text(Arg(T, store_slot::Address)));
      Store.SetHostName(u"");
    } else {
      Store.SetHostName(R.Text(Arg(T, store_slot::Host)));
      Store.SetAddress(u"");
    }
    // Port and service follow the same rule: setting one clears the other, with 0 standing for no
    // port.
    if (Arg(T, store_slot::Port) != nullptr) {
      Store.SetPort(R.Integer(Arg(T, store_slot::Port), 0));
      Store.SetService(u"");
    } else {
      Store.SetService(R.Text(Arg(T, store_slot::Service)));
      Store.SetPort(0);
    }
    // The defaults are the engine settings' values, not texts built in.
    Store.SetSignature(Arg(T, store_slot::Signature) != nullptr ? R.Text(Arg(T, store_slot::Signature)) : Settings.Signature());
    // The presence of the clause is the whole answer; its token is not evaluated.
    Store.SetEncrypted(Arg(T, store_slot::Encrypted) != nullptr);
    Store.SetEncryptionPassword(Arg(T, store_slot::EncryptionPassword) != nullptr ? R.Text(Arg(T, store_slot::EncryptionPassword)) : Settings.EncryptionPassword());
    // The fallback values, 6 for compression and 180 for the timeout, apply both to a missing
    // clause and to a null value.
    Store.SetCompression(R.Integer(Arg(T, store_slot::Compression), 6));
    Store.SetTimeout(R.Integer(Arg(T, store_slot::Timeout), 180));
    if (Arg(T, store_slot::Ping) != nullptr) {
      Store.SetPing(true);
      // The interval has a floor of 30: a clause of 10 is stored as 30, one of 45 stays 45, and a
      // null value gives 30.
      Store.SetPingInterval(std::max(R.Integer(Arg(T, store_slot::Ping), 30), 30));
    } else {
      Store.SetPing(false);
      Store.SetPingInterval(60);
    }
    // User and remote store are names, read straight from their tokens. Both must therefore be
    // present in a statement without a path.
    Store.SetUserName(Run::Name(Arg(T, store_slot::User)));
    Store.SetPassword(R.Text(Arg(T, store_slot::Password)));
    Store.SetRemoteStore(Run::Name(Arg(T, store_slot::RemoteStore)));
  }
  Store.SetDescription(R.Text(Arg(T, store_slot::Description)));
  Store.SetAttributes(R.Text(Arg(T, store_slot::Attributes)));
}

void FillModule(Run& R, TVODExprToken* T, TVODModule& Module) {
  Module.SetPath(R.Text(Arg(T, module_def_slot::Path)));
  Module.SetDescription(R.Text(Arg(T, module_def_slot::Description)));
  // Read after SetPath so that the type is judged for the file just named. Types 0 and 10 stand
  // for an invalid and a missing module; raising here makes the caller cancel the update, on
  // CREATE and ALTER alike.
  const int32_t Type = Module.ModuleType();
  if (Type == 0)
    R.S.RaiseModuleError(Module, FormatEngineText(u"The module %s is not a valid ZodadudAV module", {Module.Path()}));
  if (Type == 10) R.S.RaiseModuleError(Module, FormatEngineText(u"The module %s does not exist", {Module.Path()}));
}

TVODModule* ModuleNamed(Run& R, TVODExprToken* Token, int32_t Type) {
  auto* Module = static_cast<TVODModule*>(R.S.Config()->Modules()->FindByName(Run::Name(Token), true));
  // The callers pass 200 for text filters, 300 for word generators and 400 for migrators. The
  // check comes before the pointer is bound, and the module itself stays with the configuration.
  Module->CheckModuleType(Type);
  return Module;
}

// Module clients: on CREATE the module binds them; ALTER only describes.
void FillModuleClient(Run& R, TVODExprToken* T, TKind Kind, TVODConfigObject& Object, bool Create) {
  switch (Kind) {
    case TKind::ckTextFilter: {
      auto& Filter = static_cast<TVODTextFilter&>(Object);
      // The type and module of a filter are fixed at creation. An ALTER goes past this block, and
      // neither slot is read.
      if (Create) {
        Filter.SetFilterType(R.Text(Arg(T, text_filter_slot::Type)));
        Filter.SetModule(ModuleNamed(R, Arg(T, text_filter_slot::Module), 200));
      }
      Filter.SetDescription(R.Text(Arg(T, text_filter_slot::Description)));
      break;
    }
    case TKind::ckWordGenerator: {
      auto& Generator = static_cast<TVODWordGenerator&>(Object);
      if (Create) Generator.SetModule(ModuleNamed(R, Arg(T, module_object_slot::Module), 300));
      Generator.SetDescription(R.Text(Arg(T, module_object_slot::Description)));
      break;
    }
    // Takes migrators, and would take anything else as one too. The cast is right only because
    // Fill has dealt with the four other kinds before calling here.
    default: {
      auto& Migrator = static_cast<TVODMigrator&>(Object);
      if (Create) Migrator.SetModule(ModuleNamed(R, Arg(T, module_object_slot::Module), 400));
      Migrator.SetDescription(R.Text(Arg(T, module_object_slot::Description)));
      break;
    }
  }
}

// ----- per kind

bool KindOf(int32_t ObjectKind, TKind& Kind, Codes& C) {
  // Translates the parser's object kind into the session's kind and its log codes. Databases are
  // absent because ConfigStatement handles them earlier. On false both outputs are left as they
  // were.
  switch (ObjectKind) {
    case object_kind::User:
      Kind = TKind::ckUser, C = {60, 61, 62, 63};
      return true;
    case object_kind::Role:
      Kind = TKind::ckRole, C = {70, 71, 72, 73};
      return true;
    case object_kind::Job:
      // The codes of jobs are not consecutive: rename is 95, not 93. Enabling, disabling and
      // resetting follow with 96 to 98 in ConfigStatement.
      Kind = TKind::ckJob, C = {90, 91, 92, 95};
      return true;
    case object_kind::Store:
      Kind = TKind::ckStore, C = {420, 421, 422, 423};
      return true;
    case object_kind::Module:
      Kind = TKind::ckModule, C = {20, 21, 22, 23};
      return true;
    case object_kind::TextFilter:
      Kind = TKind::ckTextFilter, C = {100, 101, 102, 103};
      return true;
    case object_kind::WordGenerator:
      Kind = TKind::ckWordGenerator, C = {110, 111, 112, 113};
      return true;
    case object_kind::Migrator:
      Kind = TKind::ckMigrator, C = {114, 115, 116, 117};
      return true;
    default:
      return false;
  }
}

// Kind must match the real type of Object, since the casts are unchecked. Both come from the same
// Begin call in CreateOrAlterObject. Create matters only to the module clients.
void Fill(Run& R, TVODExprToken* T, TKind Kind, TVODConfigObject& Object, bool Create) {
  switch (Kind) {
    case TKind::ckUser:
      FillUser(R, T, static_cast<TVODUser&>(Object));
      break;
    case TKind::ckRole:
      FillRole(R, T, static_cast<TVODRole&>(Object));
      break;
    case TKind::ckJob:
      FillJob(R, T, static_cast<TVODJob&>(Object));
      break;
    case TKind::ckStore:
      FillStore(R, T, static_cast<TVODStore&>(Object));
      break;
    case TKind::ckModule:
      FillModule(R, T, static_cast<TVODModule&>(Object));
      break;
    default:
      FillModuleClient(R, T, Kind, Object, Create);
      break;
  }
}

void CreateOrAlterDatabase(Run& R, TVODExprToken* T, bool Create) {
  const std::u16string& Name = Run::Name(Arg(T, database_def_slot::Database));
  TVODLocalSessionManager& S = R.S;
  if (Create) {
    R.Logged(30, [&] {
      // Begin opens an update that must be closed by exactly one of Cancel and End. End stands
      // outside the try block, so a failure inside End does not lead to a Cancel on top.
      TVODDatabaseContainer* Database = S.BeginCreateDatabase(Name);
      try {
        FillDatabase(R, T, *Database);
      } catch (...) {
        S.CancelCreateDatabase(Database);
        throw;
      }
      S.EndCreateDatabase(Database);
    });
    return;
  }
  R.Logged(31, [&] {
    // Altering works with two objects: Existing stays unchanged while the statement is evaluated
    // into a separate definition, and only EndAlterDatabase receives both. An argument that fails
    // to evaluate therefore leaves the existing definition as it was.
    TVODDatabaseContainer* Existing = S.BeginAlterDatabase(Name);
    std::unique_ptr<TVODDatabaseContainer> Definition;
    try {
      // A full copy, references included, filled as the statement says and
      // never saved on its own.
      auto& Databases = *static_cast<TVODDatabaseContainers*>(S.Config()->Databases());
      // GetNewObject returns an owner of the base type, so ownership is released, cast down and
      // taken up again in one expression.
      Definition.reset(static_cast<TVODDatabaseContainer*>(Databases.GetNewObject(S.CurrentUser()).release()));
      Definition->Assign(*Existing, true);
      Definition->SetTemporary(true);
      FillDatabase(R, T, *Definition);
    } catch (...) {
      // Only the begun update needs cancelling by hand; the partly filled copy is freed by its
      // unique_ptr.
      S.CancelAlterDatabase(Existing);
      throw;
    }
    S.EndAlterDatabase(Existing, std::move(Definition));
  });
}

// The slot of a CREATE or ALTER statement that names the object.
int32_t NameSlot(TKind Kind) {
  // Each kind keeps its name in a slot of its own layout. Word generators and migrators share one
  // layout and so the default.
  switch (Kind) {
    case TKind::ckUser: return user_def_slot::User;
    case TKind::ckRole: return role_def_slot::Role;
    case TKind::ckJob: return job_slot::Job;
    case TKind::ckStore: return store_slot::Store;
    case TKind::ckModule: return module_def_slot::Module;
    case TKind::ckTextFilter: return text_filter_slot::TextFilter;
    default: return module_object_slot::Name;
  }
}

void CreateOrAlterObject(Run& R, TVODExprToken* T, TKind Kind, const Codes& C, bool Create) {
  const std::u16string& Name = Run::Name(Arg(T, NameSlot(Kind)));
  TVODLocalSessionManager& S = R.S;
  R.Logged(Create ? C.Create : C.Alter, [&] {
    // Unlike a database, the object that Begin returns is filled directly, with no second copy.
    // Undoing a partly applied ALTER therefore rests on CancelAlterObject.
    TVODConfigObject* Object = Create ? S.BeginCreateObject(Kind, Name) : S.BeginAlterObject(Kind, Name);
    try {
      // A module is unloaded before Fill gives it the new path and asks for its type, so the type
      // is not read with the earlier file still loaded.
      if (!Create && Kind == TKind::ckModule) static_cast<TVODModule*>(Object)->UnloadModule();
      Fill(R, T, Kind, *Object, Create);
    } catch (...) {
      if (Create) S.CancelCreateObject(Kind, Object);
      else S.CancelAlterObject(Kind, Object);
      throw;
    }
    if (Create) S.EndCreateObject(Kind, Object);
    else S.EndAlterObject(Kind, Object);
  });
}

// Looks for the session manager first at the current database manager and then at the evaluator's
// session. A dynamic_cast of a null pointer gives null, so a missing manager or session simply
// counts as no target. Null is returned if neither fits.
TVODLocalSessionManager* TargetOf(TVODLocalExprEvaluator& Evaluator) {
  if (TVODEvaluatorContext* Context = Evaluator.Context()) {
    if (auto* Target = dynamic_cast<TVODConfigStatementTarget*>(Context->CurrentDatabaseManager))
      return &Target->ConfigSessionManager();
  }
  if (auto* Target = dynamic_cast<TVODConfigStatementTarget*>(Evaluator.Session))
    return &Target->ConfigSessionManager();
  return nullptr;
}

}  // namespace

void TVODLocalExprEvaluator::FillConfigStatementTables() {
  const TVODStatementEvaluator Handler = &TVODLocalExprEvaluator::ConfigStatement;
  for (int32_t Kind : {object_kind::Database, object_kind::User, object_kind::Role, object_kind::Job,
                       object_kind::Store, object_kind::Module, object_kind::TextFilter, object_kind::WordGenerator,
                       object_kind::Migrator}) {
    // Object kinds count from 1 and the table from 0, hence Kind - 1. One handler fills all these
    // places and works out the verb again from the token.
    for (size_t Verb = 0; Verb < 4; ++Verb) FDDLTables[Verb][static_cast<size_t>(Kind - 1)] = Handler;
  }
  // ENABLE, DISABLE and RESET of jobs; RESET SERVER SESSION STATISTICS.
  for (size_t Verb : {4u, 5u, 6u}) FDDLTables[Verb][static_cast<size_t>(object_kind::Job - 1)] = Handler;
  FDDLTables[6][static_cast<size_t>(object_kind::SessionStatistics - 1)] = Handler;
  // These statements have no object kind to index by, so they sit in a table counted from toALTER.
  // The listed operators must not come before toALTER in the enumeration, or the index would be
  // negative.
  for (TVODTokenOperator Op :
       {toGRANTPRIVILEGES, toREVOKEPRIVILEGES, toGRANTROLES, toREVOKEROLES, toDISCONNECTSESSION, toREMOVESESSION})
    FStatementsTable[Op - toALTER] = Handler;
}

// Serves every configuration statement registered above. The switch returns for grants, session
// and job statements; whatever leaves it is CREATE, ALTER, DROP or RENAME, told apart by object
// kind below. The result is null throughout, as these statements yield no value.
TVODExprToken* TVODLocalExprEvaluator::ConfigStatement(TVODExprToken* Token) {
  TVODLocalSessionManager* Session = TargetOf(*this);
  // RaiseNotExecutable has to leave by an exception, because the next line dereferences the
  // session.
  if (Session == nullptr) RaiseNotExecutable(Token);
  Run R(*this, *Session);
  TVODLocalSessionManager& S = *Session;
  const TVODTokenOperator Op = Token->TokenOperator;
  const int32_t ObjectKind = Token->TokenID;

  switch (Op) {
    case toGRANTROLES:
    case toREVOKEROLES: {
      const bool Grant = Op == toGRANTROLES;
      R.Logged(Grant ? 82 : 83, [&] {
        TVODExprToken* Roles = Arg(Token, 0);
        TVODExprToken* Users = Arg(Token, 1);
        // Makes one call for each pair of role and user: two roles and three users give six calls.
        // The first failure ends the loops, with the earlier calls already carried out.
        for (int32_t i = 0; i < Roles->NumArguments(); ++i)
          for (int32_t j = 0; j < Users->NumArguments(); ++j) {
            if (Grant) S.GrantRole(Run::Name(Users->Argument(j)), Run::Name(Roles->Argument(i)));
            else S.RevokeRole(Run::Name(Users->Argument(j)), Run::Name(Roles->Argument(i)));
          }
      });
      return nullptr;
    }
    case toGRANTPRIVILEGES:
    case toREVOKEPRIVILEGES: {
      const bool Grant = Op == toGRANTPRIVILEGES;
      R.Logged(Grant ? 80 : 81, [&] {
        TVODExprToken* Privileges = Arg(Token, 0);
        TVODExprToken* Object = Arg(Token, 1);
        TVODExprToken* Grantees = Arg(Token, 2);
        // -1 means that the object is not of this group. Databases and stores set ObjectType and
        // go to the session; tables, views and routines set CatalogType and go to the current
        // database.
        int32_t ObjectType = -1;
        if (Object->TokenType == ttDATABASE) ObjectType = 0;
        else if (Object->TokenType == ttSTORE) ObjectType = 1;
        // Privileges on tables, views and routines are the current
        // database's; the numbers are its object kinds.
        int32_t CatalogType = -1;
        if (Object->TokenType == ttTABLE) CatalogType = 0;
        else if (Object->TokenType == ttVIEW) CatalogType = 1;
        else if (Object->TokenType == ttPROCEDURE) CatalogType = 2;
        else if (Object->TokenType == ttFUNCTION) CatalogType = 3;
        // Raised inside Logged, so a grant on an unsupported kind of object is entered in the log
        // as well.
        if (ObjectType < 0 && CatalogType < 0) RaiseNotExecutable(Token);
        // The current database is asked for only when the privilege concerns one of its objects.
        // Grants on databases and stores thus work without one.
        TVODCatalogChanges* Db = CatalogType >= 0 ? &CatalogChangesFor(Token) : nullptr;
        // Privilege by privilege, each for every grantee; a failure stops
        // the statement and the grants already made stay.
        for (int32_t i = 0; i < Privileges->NumArguments(); ++i) {
          // Resolved once per privilege, before its grantees, so an unknown name fails before any
          // grantee receives that privilege.
          const int32_t Number = GetPrivilegeNumber(Run::Name(Privileges->Argument(i)));
          for (int32_t j = 0; j < Grantees->NumArguments(); ++j) {
            const std::u16string& Grantee = Run::Name(Grantees->Argument(j));
            if (Db != nullptr) {
              if (Grant) Db->GrantObjectPrivilege(Grantee, Run::Name(Object), CatalogType, Number);
              else Db->RevokeObjectPrivilege(Grantee, Run::Name(Object), CatalogType, Number);
            } else if (Grant) {
              S.GrantPrivilege(Grantee, Run::Name(Object), Number, ObjectType);
            } else {
              S.RevokePrivilege(Grantee, Run::Name(Object), Number, ObjectType);
            }
          }
        }
      });
      return nullptr;
    }
    case toDISCONNECTSESSION:
    case toREMOVESESSION: {
      // Only the server's session managers give these a meaning.
      const int32_t Number = R.Integer(Arg(Token, 0), 0);
      // Both calls run outside Logged, so a failure passes up without an entry made here. A
      // missing or null number arrives as 0.
      if (Op == toDISCONNECTSESSION) S.DisconnectServerSession(Number);
      else S.RemoveServerSession(Number);
      return nullptr;
    }
    case toENABLE:
    case toDISABLE: {
      const bool Enable = Op == toENABLE;
      R.Logged(Enable ? 96 : 97, [&] {
        TVODExprToken* Name = Arg(Token, 0);
        // Without a name the statement applies to all jobs. Either way the jobs table is reset
        // afterwards, within the same logged step, and a failed change does not get that far.
        if (Name != nullptr) {
          if (Enable) S.EnableJob(Run::Name(Name));
          else S.DisableJob(Run::Name(Name));
        } else if (Enable) {
          S.EnableJobs();
        } else {
          S.DisableJobs();
        }
        S.ResetJobsTable();
      });
      return nullptr;
    }
    case toRESET:
      if (ObjectKind == object_kind::SessionStatistics) {
        // The number names a server session but is not used further: the
        // statistics cleared are this session's own.
        R.Integer(Arg(Token, 0), 0);
        S.ClearStatisticsLocked();
        return nullptr;
      }
      // A job name is required here: unlike ENABLE and DISABLE, there is no form without one.
      R.Logged(98, [&] { S.ResetJob(Run::Name(Arg(Token, 0))); });
      return nullptr;
    default:
      break;
  }

  const bool Create = Op == toCREATE;
  if (ObjectKind == object_kind::Database) {
    if (Op == toCREATE || Op == toALTER) {
      CreateOrAlterDatabase(R, Token, Create);
    } else if (Op == toDROP) {
      // The second argument counts by its presence alone and is passed on as a flag. DropObject
      // below is called the same way.
      R.Logged(32, [&] { S.DropDatabase(Run::Name(Arg(Token, 0)), Arg(Token, 1) != nullptr); });
    } else {
      // Whatever is not CREATE, ALTER or DROP is taken as a rename, with the old name first and
      // the new one second. The code is 35, out of line with 30 to 32.
      R.Logged(35, [&] { S.RenameDatabase(Run::Name(Arg(Token, 0)), Run::Name(Arg(Token, 1))); });
    }
    return nullptr;
  }
  TKind Kind = TKind::ckUser;
  Codes C{};
  // The starting values of Kind and C are placeholders: KindOf either replaces both or returns
  // false, and then this statement is refused before they are used.
  if (!KindOf(ObjectKind, Kind, C)) RaiseNotExecutable(Token);
  if (Op == toCREATE || Op == toALTER) {
    CreateOrAlterObject(R, Token, Kind, C, Create);
  } else if (Op == toDROP) {
    R.Logged(C.Drop, [&] { S.DropObject(Kind, Run::Name(Arg(Token, 0)), Arg(Token, 1) != nullptr); });
  } else {
    R.Logged(C.Rename, [&] { S.RenameObject(Kind, Run::Name(Arg(Token, 0)), Run::Name(Arg(Token, 1))); });
  }
  return nullptr;
}
