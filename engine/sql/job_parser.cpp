// CREATE JOB and ALTER JOB with the schedule grammar the job scheduler reads.

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/sql/statement_parser.h"

namespace {

// The day and month keywords as the engine spells them in the tree.
constexpr std::u16string_view kDays[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::u16string_view kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::u16string_view kOrdinals[] = {u"FIRST", u"SECOND", u"THIRD", u"FOURTH", u"LAST"};

template <size_t N>
int32_t IndexOfKeyword(const TVODExprParser& Parser, const std::u16string_view (&Words)[N]) {
  for (size_t I = 0; I < N; ++I) {
    if (Parser.IsKeyword(Words[I])) return static_cast<int32_t>(I);
  }
  return -1;
}

std::u16string DoubleQuotedName(const std::u16string& Name) {
  std::u16string Result = u"\"";
  for (char16_t C : Name) {
    Result += C;
    if (C == u'"') Result += C;
  }
  return Result + u"\"";
}

}  // namespace

void TVODStatementParser::ParseJob(TVODExprToken& Statement, TVODParseOptions Options) {
  TVODExprTokenPtr Job = ParseObjectName(ttJOB);
  ReadKeyword(u"RUN");
  ReadKeyword(u"AS");
  TVODExprTokenPtr User = ParseObjectName(ttUSER);
  ReadKeyword(u"FROM");
  TVODExprTokenPtr From = Primary();
  ReadKeyword(u"TO");
  TVODExprTokenPtr To = Primary();
  Statement.SetNumArguments(job_slot::Count);
  Statement.SetArgument(job_slot::RunAs, std::move(User));
  Statement.SetArgument(job_slot::FromDate, std::move(From));
  Statement.SetArgument(job_slot::ToDate, std::move(To));
  Statement.SetArgument(job_slot::Schedule, ParseSchedule(Statement));
  ReadKeyword(u"BETWEEN");
  Statement.SetArgument(job_slot::StartTime, Primary());
  ReadKeyword(u"AND");
  Statement.SetArgument(job_slot::EndTime, Primary());
  Statement.SetArgument(job_slot::Category, OptionalPrimary(u"CATEGORY"));

  Job->SetArgument(routine_slot::Params, NewToken(ttCLAUSE));
  StartLiteral();
  Job->SetArgument(routine_slot::Body, ParseBlock(Options + poAllowDatabaseUse + poRequireNamedBlock, u""));
  // The text the job object keeps and parses again when it is loaded.
  Statement.TokenConstant = u"JOB " + DoubleQuotedName(Job->Name) + u"\r\n" + EndLiteral();
  Statement.SetArgument(job_slot::Job, std::move(Job));

  Statement.SetArgument(job_slot::Description, OptionalPrimary(u"DESCRIPTION"));
  Statement.SetArgument(job_slot::Version, OptionalPrimary(u"VERSION"));
  Statement.SetArgument(job_slot::Attributes, OptionalPrimary(u"ATTRIBUTES"));
}

// Fills the schedule slots (interval to months) of the statement and
// returns the kind clause.
TVODExprTokenPtr TVODStatementParser::ParseSchedule(TVODExprToken& Statement) {
  TVODExprTokenPtr Kind = NewToken(ttCLAUSE);
  auto SetKind = [&Kind](int32_t Code) { Kind->TokenID = Code; };
  auto OptionalDays = [&]() {
    if (SkipKeyword(u"ON")) Statement.SetArgument(job_slot::Days, ParseDayList());
  };
  if (SkipKeyword(u"ONCE")) {
    SetKind(kJobOnce);
  } else if (SkipKeyword(u"DAILY")) {
    SetKind(kJobDaily);
    OptionalDays();
  } else if (SkipKeyword(u"WEEKLY")) {
    SetKind(kJobWeekly);
    ReadKeyword(u"ON");
    Statement.SetArgument(job_slot::Days, ParseDayList());
  } else if (SkipKeyword(u"MONTHLY")) {
    SetKind(kJobMonthly);
    ReadKeyword(u"ON");
    if (SkipKeyword(u"DAY")) {
      Statement.SetArgument(job_slot::DayNumber, Primary());
    } else {
      TVODExprTokenPtr Ordinal = NewTypedConstant(kTypeInteger, u"");
      const int32_t Index = IndexOfKeyword(*this, kOrdinals);
      if (Index >= 0) {
        Ordinal->TokenConstant = std::u16string(1, static_cast<char16_t>(u'1' + Index));
        NextToken();
      }
      Ordinal->AddArgument(ParseSingleDay());
      Statement.SetArgument(job_slot::Ordinal, std::move(Ordinal));
    }
    ReadKeyword(u"OF");
    Statement.SetArgument(job_slot::Months, ParseMonthList());
  } else if (SkipKeyword(u"EVERY")) {
    Statement.SetArgument(job_slot::Interval, Primary());
    if (SkipKeyword(u"MINUTES")) {
      SetKind(kJobEveryMinutes);
      OptionalDays();
    } else if (SkipKeyword(u"HOURS")) {
      SetKind(kJobEveryHours);
      OptionalDays();
    } else if (SkipKeyword(u"DAYS")) {
      SetKind(kJobEveryDays);
    } else if (SkipKeyword(u"WEEKS")) {
      SetKind(kJobEveryWeeks);
      ReadKeyword(u"ON");
      Statement.SetArgument(job_slot::Days, ParseDayList());
    } else {
      ExpectedItem(u"DAYS, WEEKS");
    }
  } else if (SkipKeyword(u"HOURLY")) {
    SetKind(kJobHourly);
    OptionalDays();
  } else if (SkipKeyword(u"AT")) {
    ReadKeyword(u"SERVER");
    ReadKeyword(u"START");
    SetKind(kJobAtServerStart);
  } else {
    ExpectedItem(u"ONCE, HOURLY, DAILY, WEEKLY, MONTHLY, EVERY, AT SERVER START");
  }
  return Kind;
}

TVODExprTokenPtr TVODStatementParser::ParseDayList() {
  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  List->SetNumArguments(7);
  do {
    const int32_t Day = IndexOfKeyword(*this, kDays);
    if (Day < 0) Refuse(u"at least one day must be specified");
    if (List->Argument(Day) != nullptr) Refuse(u"duplicate day specified");
    List->SetArgument(Day, NewTypedConstant(0, std::u16string(kDays[Day])));
    NextToken();
  } while (SkipToken(u','));
  return List;
}

TVODExprTokenPtr TVODStatementParser::ParseMonthList() {
  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  List->SetNumArguments(12);
  do {
    const int32_t Month = IndexOfKeyword(*this, kMonths);
    if (Month < 0) Refuse(u"at least one month must be specified");
    if (List->Argument(Month) != nullptr) Refuse(u"duplicate month specified");
    List->SetArgument(Month, NewTypedConstant(0, std::u16string(kMonths[Month])));
    NextToken();
  } while (SkipToken(u','));
  return List;
}

TVODExprTokenPtr TVODStatementParser::ParseSingleDay() {
  const int32_t Day = IndexOfKeyword(*this, kDays);
  if (Day < 0) Refuse(u"a day must be specified");
  TVODExprTokenPtr Node = NewTypedConstant(kTypeInteger, std::u16string(1, static_cast<char16_t>(u'1' + Day)));
  NextToken();
  return Node;
}
